#include "util/json_reply.h"

namespace kivo {

std::string encodeJson(const nlohmann::json& value) {
  // nlohmann keeps object keys in a std::map, so they come out sorted. Text
  // that is not valid UTF-8 (a path, say) is written with U+FFFD in place.
  std::string raw = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size() + 16);
  for (size_t i = 0; i < raw.size(); i++) {
    char c = raw[i];
    // These bytes occur only inside strings, so escaping them everywhere is
    // the same as escaping them in strings.
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' &&
               (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
      out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  out += '\n';
  return out;
}

}  // namespace kivo
