// Text recognition of receipt images: POST /api/ocr runs the platform's
// recogniser on one image and returns its lines for the receipt reader.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
struct Response;
}

namespace kivo {

struct ApiRequest;

// How long one recognition may run before it is killed and counts as failed.
inline constexpr std::chrono::seconds kOcrTimeLimit{90};

// The lines of a text: carriage returns removed, split at line feeds, one
// leading UTF-8 byte order mark dropped from each piece, blanks trimmed at
// both ends, empty pieces dropped; order kept.
std::vector<std::string> splitLines(std::string_view text);

// The recognised lines of the image at the full path, or the message
// "tekstgenkendelsen fejlede: " with the recogniser's error output (trimmed;
// its start error when that is empty; at most 400 bytes, cut on a whole
// UTF-8 character).
std::expected<std::vector<std::string>, std::string> ocrImage(const std::filesystem::path& image,
                                                              std::chrono::milliseconds limit = kOcrTimeLimit);

// POST /api/ocr?f=<receipt path>.
void handleOcr(const ApiRequest& req, httplib::Response& res);

}  // namespace kivo
