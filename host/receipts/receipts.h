// Receipt images in the receipt folder: the inbox that photos land in, the
// year folders that booked receipts move to, the discard folder, and the
// routes the journal uses for them. Receipt images are never deleted, only
// moved. These routes take no lock: names are reserved by exclusive create.
#pragma once

#include <expected>
#include <functional>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace httplib {
struct Response;
}

namespace kivo {

struct ApiRequest;

// The largest image the inbox takes: 25 MiB. Bodies are read through one
// byte more, so that a larger one is seen as such and refused.
inline constexpr size_t kMaxImageBytes = 26'214'400;
inline constexpr size_t kImageReadLimit = kMaxImageBytes + 1;

// The inbox: bilagDir()/"indbakke".
std::filesystem::path inboxDir();

// ".jpg" or ".png" as the bytes' content shows (FF D8 and at least 4 bytes;
// "PNG" at bytes 2 to 4 and at least 9 bytes), or the Danish message why the
// body is refused. The size test comes first.
std::expected<std::string, std::string> imageExtension(std::string_view body);

// An inbox file name: source, "_", stamp (YYYY-MM-DD_HHMMSS), then "_<n>"
// when n > 1, then ext.
std::string inboxName(std::string_view source, std::string_view stamp, int n, std::string_view ext);

// Creates dir/<name(n)> exclusively for n = 1, 2, 3 … and returns the first
// path it could create, as an empty file that the caller fills by renaming
// over it. Any failure other than "name taken" is returned as its text.
std::expected<std::filesystem::path, std::string> reserveName(
    const std::filesystem::path& dir, const std::function<std::string(int)>& name);

// Stores the image bytes in the inbox under source ("pc" or "mobil") and the
// local time now; returns its receipt path "indbakke/<name>" or the message
// for the user. body is the request body read through kImageReadLimit.
std::expected<std::string, std::string> saveInbox(std::string_view body, std::string_view source);

// The inbox entries ({fil, tid, str}), newest first; null when there are none.
nlohmann::json listInbox();

// Routes.
void handleBilag(const ApiRequest& req, httplib::Response& res);
void handleUpload(const ApiRequest& req, httplib::Response& res);
void handleBilagSlet(const ApiRequest& req, httplib::Response& res);
void handleBilagVedhaeft(const ApiRequest& req, httplib::Response& res);
void handleMobilIndbakke(const ApiRequest& req, httplib::Response& res);

}  // namespace kivo
