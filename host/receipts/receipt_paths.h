// Where receipt images live, and the check that keeps every receipt path a
// client sends inside that folder. The receipt routes and the auditor package
// both resolve client paths only through safeBilagPath.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The receipt folder: dataDir()/"bilag".
std::filesystem::path bilagDir();

// The full path of receipt path p inside the receipt folder, or nothing when p is refused.
//
// p may use "/" or "\" as separators and carry blanks at both ends. Refused:
// an empty path, an absolute path ("/x", "\\server\share"), a Windows drive
// form ("C:\x", "C:x"), a NUL byte, and any path that after lexical cleaning
// ("." dropped, ".." removing the element before it) is the receipt folder
// itself or lies outside it, or has a part that is no plain file name there
// (platform::unsafeFileName: on Windows a device such as NUL or a file's
// hidden stream). The prefix test is exact and case-sensitive, against the
// cleaned receipt folder followed by "/". Symbolic links are not followed;
// the host itself never makes any inside the receipt folder.
std::optional<std::filesystem::path> safeBilagPath(std::string_view p);

// The lexically cleaned form of a POSIX path text: repeated "/" become one,
// "." elements go, ".." removes the element before it (at the root it stays
// at the root; in a relative path with nothing left to remove it is kept), and
// no trailing "/" remains except for the root. An empty text becomes ".".
std::string cleanPath(std::string_view path);

}  // namespace kivo
