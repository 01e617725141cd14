// The auditor package: one ZIP file in the folder "Revisor" of the data
// folder holding the documents the client built and every receipt image it
// names, streamed from the receipt folder.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
struct Response;
}

namespace kivo {

struct ApiRequest;

// The request body's limit: a longer body is refused.
inline constexpr size_t kRevisorBodyLimit = 209'715'200;

// A document to put in the package: its name inside the package and its
// text, written as the UTF-8 bytes it is.
struct revFil {
  std::string_view navn;
  std::string_view indhold;
};

// A receipt image: its receipt path and its name inside the package.
struct revBilag {
  std::string_view fra;
  std::string_view til;
};

// A decoded request. The views point into storage the request owns, so it
// must outlive every use of them.
struct revReq {
  std::string_view navn;
  std::vector<revFil> filer;
  std::vector<revBilag> bilag;
  std::shared_ptr<void> storage;
};

// Decodes the JSON body: an object whose navn is a text and whose filer and
// bilag are lists of objects with text fields. Unknown keys are ignored;
// missing or null lists count as empty, missing or null texts as empty.
// Nothing when the body is not JSON of that shape. capacity works as in
// validDoc: with 64 spare bytes behind the body it is read in place.
std::optional<revReq> parseRevReq(std::string_view body, size_t capacity = 0);

// A name or path made safe as a ZIP entry name or file name: "\" counts as
// "/", in each part every run of characters other than Unicode letters and
// numbers, the blank, ".", "_", "(", ")" and "-" becomes one "_", blanks and
// dots are trimmed from both ends of each part, empty parts are dropped and
// the rest are joined with "/". So nothing can climb out of the root.
std::string revClean(std::string_view name);

// The package's file name (with ".zip") for the wished name: every slash of
// either kind becomes "-" before cleaning, so the package never lands in a
// sub-folder; "Revisorpakke.zip" when nothing is left.
std::string packageFileName(std::string_view navn);

// Turns a receipt path into the full path of its file, or nothing when the
// path is refused.
using ReceiptResolver = std::function<std::optional<std::filesystem::path>(std::string_view)>;

struct PackageResult {
  std::filesystem::path file;  // the written package
  int mangler = 0;             // requested images that are not in it
};

// Writes the package for req into folder (created when missing): a private
// temporary file of its own in that folder, renamed over "<name>.zip" once
// complete, so an earlier package of that name stays whole until then and
// two requests never share a temporary file. Documents come first, in
// order, then the receipt images, each read from its file while the archive
// is written. An image whose path is refused, whose name cleans to nothing,
// whose file cannot be opened or whose name is already taken by another
// entry is left out and counted in mangler; the same file asked for twice is
// put in once. On failure the error text; the temporary file is removed
// unless only the final rename failed.
std::expected<PackageResult, std::string> writePackage(const revReq& req, const std::filesystem::path& folder,
                                                       const ReceiptResolver& resolve);

// POST /api/revisorpakke.
void apiRevisor(const ApiRequest& req, httplib::Response& res);

}  // namespace kivo
