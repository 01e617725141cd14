// The few values the whole host shares. They are set during start-up, before
// the server accepts requests, and only read afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kivo {

inline constexpr std::string_view kVersion = "2.3.0";
inline constexpr std::string_view kProductTitle = "Kivo Regnskab";

struct ProcessValues {
  std::filesystem::path dataDir;  // the data folder
  std::string token;              // the access token
  std::string localAddress;       // http://127.0.0.1:<port>/?t=<token>
};

ProcessValues& processValues();

inline const std::filesystem::path& dataDir() { return processValues().dataDir; }
inline std::filesystem::path backupDir() { return processValues().dataDir / "backup"; }

}  // namespace kivo
