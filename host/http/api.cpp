#include "http/api.h"

#include <memory>

#include "util/json_reply.h"

namespace kivo {

void replyJSON(httplib::Response& res, const nlohmann::json& value) {
  res.status = 200;
  res.set_content(encodeJson(value), "application/json; charset=utf-8");
}

namespace {

// The message with its first letter a capital: a message starts a sentence
// for the user, whichever part of the host made it ("filen er tom" comes
// from the reader, which also uses it inside other messages). The Danish
// letters æ, ø and å are two bytes in UTF-8 and turn too.
std::string sentence(std::string_view message) {
  std::string out(message);
  if (out.empty()) return out;
  unsigned char c = static_cast<unsigned char>(out[0]);
  if (c >= 'a' && c <= 'z') {
    out[0] = static_cast<char>(c - 'a' + 'A');
  } else if (c == 0xC3 && out.size() > 1) {
    unsigned char d = static_cast<unsigned char>(out[1]);
    if (d == 0xA6 || d == 0xB8 || d == 0xA5) out[1] = static_cast<char>(d - 0x20);  // æ ø å -> Æ Ø Å
  }
  return out;
}

}  // namespace

void replyError(httplib::Response& res, int status, std::string_view message) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  std::string body = sentence(message);
  body += '\n';
  res.set_content(body, "text/plain; charset=utf-8");
}

void replyEmpty(httplib::Response& res) { res.status = 200; }

void replyBytes(httplib::Response& res, std::string bytes, const char* contentType) {
  // httplib takes a provider of length 0 for one of unknown length and
  // would call it for ever; no bytes go as a plain empty body.
  if (bytes.empty()) return res.set_header("Content-Type", contentType);
  auto data = std::make_shared<const std::string>(std::move(bytes));
  res.set_content_provider(data->size(), contentType,
                           [data](size_t offset, size_t length, httplib::DataSink& sink) {
                             sink.write(data->data() + offset, std::min(length, data->size() - offset));
                             return true;
                           });
}

bool tokenMatches(std::string_view presented, std::string_view token) {
  if (presented.size() != token.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < token.size(); i++)
    diff |= static_cast<unsigned char>(presented[i] ^ token[i]);
  return diff == 0;
}

}  // namespace kivo
