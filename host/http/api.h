// What every API route shares: the request as a route sees it, and the
// conventions of its replies.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// One accepted API request as a route sees it.
struct ApiRequest {
  const httplib::Request& http;
  std::string method;
  std::string path;
  std::string body;                       // cut at the route's limit
  std::optional<std::string> bodyError;   // set when the body could not be read

  // The first value of a query parameter, or the empty text.
  std::string query(const char* key) const { return http.get_param_value(key); }
};

// Status 200 with the value as JSON (see encodeJson).
void replyJSON(httplib::Response& res, const nlohmann::json& value);
// A plain-text error: the message and a line feed, with nosniff.
void replyError(httplib::Response& res, int status, std::string_view message);
// Status 200 with the bytes as they are, handed to the server without a copy.
void replyBytes(httplib::Response& res, std::string bytes, const char* contentType);
// Status 200 and no body.
void replyEmpty(httplib::Response& res);

// True when the presented token equals the access token, compared in
// constant time for tokens of the same length.
bool tokenMatches(std::string_view presented, std::string_view token);

}  // namespace kivo
