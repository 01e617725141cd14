/*
 * Looks up web files in the table from embeddedFiles(), tells the Content-Type of a file name by
 * its ending, and condenses the whole table into one version text. That text is the one value kept
 * between calls.
 */
#include "http/static_files.h"

#include <cstdint>
#include <cstdio>

namespace kivo {

const std::string& webVersion() {
  // FNV-1a over every file's name and bytes, worked out once.
  static const std::string version = [] {
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto add = [&](std::string_view s) {
      for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
      // The extra 0xff step marks where a text ends: without it, name "ab" with content "c" would
      // hash the same as "a" with "bc".
      h = (h ^ 0xff) * 0x100000001b3ull;
    };
    for (const auto& f : embeddedFiles()) {
      add(f.name);
      add(f.bytes);
    }
    char out[24];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return std::string(out);
  }();
  return version;
}

const EmbeddedFile* findStaticFile(std::string_view path) {
  if (path.empty() || path[0] != '/') return nullptr;
  // The comparison is exact and case counts: "/app.js" looks for "app.js", and "/App.js" does not
  // find it.
  std::string_view name = path == "/" ? std::string_view("index.html") : path.substr(1);
  for (const auto& f : embeddedFiles())
    if (f.name == name) return &f;
  return nullptr;
}

std::string contentTypeFor(std::string_view name) {
  auto ends = [&](std::string_view ext) {
    return name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".json")) return "application/json; charset=utf-8";
  if (ends(".ico")) return "image/x-icon";
  return "application/octet-stream";
}

}  // namespace kivo
