// The host's sentence for a failed system call on a path: "<what> <path>:
// <the system's text>", in UTF-8 on every system.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace kivo {

inline std::string osError(const char* what, const std::filesystem::path& path, int err) {
  return std::string(what) + " " + platform::pathText(path) + ": " + platform::errorText(err);
}

inline std::string osError(const char* what, const std::filesystem::path& path, const std::error_code& ec) {
  return std::string(what) + " " + platform::pathText(path) + ": " + platform::errorText(ec);
}

}  // namespace kivo
