// A temporary data folder for one test, set as the host's data folder and
// removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "util/process_values.h"

class TempDataDir {
 public:
  TempDataDir() {
    // A name nobody else has: created, not merely found free.
    std::random_device random;
    for (;;) {
      path_ = std::filesystem::temp_directory_path() / ("kivo-unit-" + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(path_, ec)) break;
    }
    std::filesystem::create_directories(path_ / "backup");
    kivo::processValues().dataDir = path_;
  }
  ~TempDataDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

  // Each takes a path, or a UTF-8 text of one (as "bilag/æ.jpg", the same on
  // every system).
  void write(const std::filesystem::path& rel, const std::string& bytes) const {
    std::ofstream(path_ / rel, std::ios::binary) << bytes;
  }
  void write(const char* rel, const std::string& bytes) const { write(utf8(rel), bytes); }
  void write(const std::string& rel, const std::string& bytes) const { write(utf8(rel), bytes); }
  std::string read(const std::filesystem::path& rel) const {
    std::ifstream in(path_ / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string read(const char* rel) const { return read(utf8(rel)); }
  std::string read(const std::string& rel) const { return read(utf8(rel)); }
  bool exists(const std::filesystem::path& rel) const { return std::filesystem::exists(path_ / rel); }
  bool exists(const char* rel) const { return exists(utf8(rel)); }
  bool exists(const std::string& rel) const { return exists(utf8(rel)); }

  static std::filesystem::path utf8(std::string_view text) { return kivo::platform::pathFromText(text); }

 private:
  std::filesystem::path path_;
};
