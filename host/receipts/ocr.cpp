/*
 * Turns one receipt image into text lines for the client. handleOcr resolves the requested path
 * through safeBilagPath before ocrImage runs the recogniser; splitLines then cleans the captured
 * output, while a failed run becomes a Danish message that is both logged and returned with status
 * 500.
 */
#include "receipts/ocr.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "http/api.h"
#include "platform/platform.h"
#include "receipts/receipt_paths.h"
#include "util/applog.h"
#include "util/utf8_cut.h"

namespace kivo {

namespace {

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string piece;
  auto finish = [&] {
    std::string_view p = piece;
    // The mark goes before trimming, since trim does not count its bytes as blank and would stop
    // there.
    if (p.substr(0, 3) == "\xEF\xBB\xBF") p.remove_prefix(3);
    p = trim(p);
    if (!p.empty()) lines.emplace_back(p);
    piece.clear();
  };
  for (char c : text) {
    // Dropped anywhere, not only before a line feed: "a\rb" gives the single line "ab".
    if (c == '\r') continue;
    if (c == '\n') {
      finish();
      continue;
    }
    piece += c;
  }
  // Stores a last line that has no line feed after it.
  finish();
  return lines;
}

std::expected<std::vector<std::string>, std::string> ocrImage(const std::filesystem::path& image,
                                                              std::chrono::milliseconds limit) {
  platform::CapturedRun run = platform::recogniseText(image, limit);
  if (run.started && !run.timedOut && run.exitCode == 0) return splitLines(run.out);
  std::string_view why = trim(run.err);
  // Declared out here because why may view it until the return.
  std::string own;
  if (why.empty()) {
    if (!run.started) own = run.startError;
    else if (run.timedOut) own = "tiden løb ud efter " + std::to_string(limit.count() / 1000) + " sekunder";
    else own = "afsluttede med kode " + std::to_string(run.exitCode);
    why = own;
  }
  return std::unexpected("tekstgenkendelsen fejlede: " + std::string(cutUtf8(why, 400)));
}

void handleOcr(const ApiRequest& req, httplib::Response& res) {
  auto path = safeBilagPath(req.query("f"));
  if (!path) return replyError(res, 400, "ugyldig fil");
  auto lines = ocrImage(*path);
  if (!lines) {
    logLine("OCR fejl: " + lines.error());
    return replyError(res, 500, lines.error());
  }
  // With no lines found, "linjer" is null, not an empty array.
  nlohmann::json list = nullptr;
  if (!lines->empty()) list = *lines;
  replyJSON(res, {{"linjer", list}});
}

}  // namespace kivo
