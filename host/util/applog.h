// The host's log: every line goes to standard error and to "log.txt" in the
// backup folder, as "YYYY/MM/DD HH:MM:SS message". No levels.
#pragma once

#include <filesystem>
#include <string_view>

namespace kivo {

// Largest log file kept at start; a bigger one is emptied first.
inline constexpr std::uintmax_t kLogLimit = 2097152;

// Opens (or creates) the log file in the given backup folder, emptying it
// when it is larger than kLogLimit. When the file cannot be opened, the log
// keeps writing to standard error only.
void setupLog(const std::filesystem::path& backupDir);

// Writes one line with the local date and time in front.
void logLine(std::string_view message);

}  // namespace kivo
