// The pieces of the Windows platform layer that need no Windows to be
// judged: text conversion, command lines, environment blocks, the places a
// browser is looked for and the OCR script. The platform's own files use
// them, and the unit tests check them (under Wine).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::platform::windows {

// UTF-8 to UTF-16 and back; invalid input becomes U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// One argument quoted for a command line the way CommandLineToArgvW and the
// C runtime read it back: as it is when it holds no blank, tab, quote or
// newline and is not empty; else in quotes, with a quote and the
// backslashes before it (or before the closing quote) doubled.
std::wstring quoteArgument(std::wstring_view arg);

// The command line of a program and its arguments, each quoted.
std::wstring commandLine(const std::vector<std::wstring>& argv);

// A process's environment block: the inherited entries (a block of
// NUL-terminated "name=value" texts ending in an empty one, or null), with
// name=value added last, so that it wins over an inherited entry of that
// name, which is left out.
std::wstring environmentWith(const wchar_t* inherited, std::wstring_view name, std::wstring_view value);

// Where an Edge or Chrome for the app window is looked for, in order: under
// each of ProgramFiles(x86), ProgramFiles and LocalAppData that is set and
// not empty, Edge's msedge.exe, then Chrome's chrome.exe. `env` gives a
// variable's value, empty when unset.
std::vector<std::filesystem::path> browserCandidates(const std::function<std::wstring(const wchar_t*)>& env);

// The programs that show a URL in the default browser and a folder in
// Explorer, from Windows' own folders (never looked up where a planted
// program of the same name could be found first), with their arguments.
std::vector<std::string> defaultBrowserCommand(const std::filesystem::path& system32, const std::string& url);
std::vector<std::string> explorerCommand(const std::filesystem::path& windowsDir, const std::filesystem::path& folder);

// The program's own OCR script, in PowerShell.
const std::string& ocrScript();

// The OCR script as PowerShell's -EncodedCommand takes it: its UTF-16
// little-endian bytes, without a byte order mark, in standard base64 with
// padding.
std::wstring encodedOcrScript();

// The message of a run of the OCR script whose PowerShell could not start
// because it is not there.
inline constexpr const char* kNoPowerShell =
    "Windows PowerShell findes ikke på denne pc (powershell.exe), så bilaget kan ikke læses. "
    "Slå Windows PowerShell til under Windows-funktioner";

}  // namespace kivo::platform::windows
