// The JSON text of every API reply: compact, object keys in ascending byte
// order, the characters <, > and & and the separators U+2028 and U+2029
// written as \u escapes, and one line feed at the end.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kivo {

std::string encodeJson(const nlohmann::json& value);

}  // namespace kivo
