#include "receipts/receipt_paths.h"

#include <algorithm>
#include <vector>

#include "platform/platform.h"
#include "util/process_values.h"

namespace kivo {
namespace fs = std::filesystem;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

fs::path bilagDir() { return dataDir() / "bilag"; }

std::string cleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view el = path.substr(i, j - i);
    i = j + 1;
    if (el.empty() || el == ".") continue;
    if (el == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(el);  // a relative path may climb above its start
      }
      continue;
    }
    parts.push_back(el);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

std::optional<fs::path> safeBilagPath(std::string_view p) {
  while (!p.empty() && isBlank(p.front())) p.remove_prefix(1);
  while (!p.empty() && isBlank(p.back())) p.remove_suffix(1);
  if (p.empty()) return std::nullopt;
  if (p.find('\0') != std::string_view::npos) return std::nullopt;

  std::string rel(p);
  for (char& c : rel) {
    if (c == '\\') c = '/';
  }
  // A leading separator covers POSIX absolute paths and the UNC forms
  // ("\\server\share", "//server/share"); a letter and a colon is a Windows
  // drive, with or without a separator after it.
  if (rel.front() == '/') return std::nullopt;
  if (rel.size() >= 2 && isAsciiLetter(rel[0]) && rel[1] == ':') return std::nullopt;

  const std::string root = cleanPath(platform::pathText(bilagDir()));
  const std::string full = cleanPath(root + "/" + rel);
  const std::string prefix = root == "/" ? root : root + "/";
  if (full.size() <= prefix.size() || full.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  // A name the system reads as something else than a file of that name (on
  // Windows a device such as NUL, or a file's hidden stream) is no receipt.
  for (size_t at = prefix.size(); at <= full.size();) {
    size_t end = std::min(full.find('/', at), full.size());
    if (platform::unsafeFileName(std::string_view(full).substr(at, end - at))) return std::nullopt;
    at = end + 1;
  }
  return platform::pathFromText(full);
}

}  // namespace kivo
