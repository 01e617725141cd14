// A temporary data folder for one test, set as the host's data folder and
// removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "process_values.h"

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

  void write(const std::filesystem::path& rel, const std::string& bytes) const {
    std::ofstream(path_ / rel, std::ios::binary) << bytes;
  }
  std::string read(const std::filesystem::path& rel) const {
    std::ifstream in(path_ / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool exists(const std::filesystem::path& rel) const { return std::filesystem::exists(path_ / rel); }

 private:
  std::filesystem::path path_;
};
