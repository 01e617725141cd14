// The Windows side of the platform layer: text and paths as UTF-16, the
// environment, the known folders, the browser and Explorer, random bytes,
// local time and the start lock.
#include <windows.h>
// After windows.h:
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <locale.h>

#include "platform/platform.h"
#include "platform/windows/windows_parts.h"

namespace kivo::platform {
namespace fs = std::filesystem;
using windows::narrow;
using windows::widen;

fs::path pathFromText(std::string_view utf8) { return fs::path(widen(utf8)); }

std::string pathText(const fs::path& path) {
  std::string text = narrow(path.native());
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

std::string nativeText(const fs::path& path) {
  fs::path native = path;
  native.make_preferred();
  return narrow(native.native());
}

bool unsafeFileName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == ':' || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') return true;
  if (name.back() == '.' || name.back() == ' ') return true;
  // A device keeps its meaning with any extension and blanks before it.
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (base == device) return true;
  if (base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '0' && base[3] <= '9')
    return true;
  // COM and LPT with a superscript digit (¹ ² ³), which Windows also takes.
  if (base.size() == 5 && (base.starts_with("COM") || base.starts_with("LPT")) && base[3] == '\xC2' &&
      (base[4] == '\xB9' || base[4] == '\xB2' || base[4] == '\xB3'))
    return true;
  return false;
}

namespace {

std::wstring wideEnv(const wchar_t* name) {
  DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = ::GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  return value;
}

}  // namespace

std::string env(const char* name) { return narrow(wideEnv(widen(name).c_str())); }

std::vector<std::string> commandLineArguments(int, char**) {
  // argv holds the arguments in the ANSI code page, which loses æ, ø and å
  // of any other code page: the UTF-16 command line is read instead.
  std::vector<std::string> out;
  int n = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!args) return out;
  for (int i = 1; i < n; i++) out.push_back(narrow(args[i]));
  ::LocalFree(args);
  return out;
}

void prepareProcess() {
  // A windowed program started from a terminal (cmd, PowerShell) has no
  // standard output of its own: it writes to that terminal instead, so the
  // usage text and the address to open by hand are seen there. A parent
  // that hands it pipes or files (the tests) keeps them.
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if ((err == nullptr || err == INVALID_HANDLE_VALUE) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
    (void)std::freopen("CONOUT$", "w", stdout);
    (void)std::freopen("CONOUT$", "w", stderr);
  }
  // Replies and the log are written as the bytes they are: no CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
  // Errors of the system are for the program to report, not for a dialog.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

void releaseFreeMemory() { _heapmin(); }

void shareOneHeap() {}

double parseDoubleC(const char* text) {
  static _locale_t c = _create_locale(LC_ALL, "C");
  return _strtod_l(text, nullptr, c);
}

fs::path userProfileDir() { return fs::path(wideEnv(L"USERPROFILE")); }

fs::path documentsDir() {
  PWSTR found = nullptr;
  fs::path out;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &found)) && found) out = fs::path(found);
  ::CoTaskMemFree(found);
  return out;
}

fs::path localAppDataDir() { return fs::path(wideEnv(L"LocalAppData")); }

fs::path findAppBrowser() {
  for (const auto& candidate : windows::browserCandidates(wideEnv)) {
    DWORD attrs = ::GetFileAttributesW(candidate.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
  }
  return {};
}

namespace {

// Windows' own folder (C:\Windows) or its System32, where the programs the
// host starts by name are taken from.
fs::path systemFolder(bool system32) {
  wchar_t dir[MAX_PATH];
  UINT n = system32 ? ::GetSystemDirectoryW(dir, MAX_PATH) : ::GetWindowsDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return system32 ? L"C:\\Windows\\System32" : L"C:\\Windows";
  return fs::path(std::wstring(dir, n));
}

}  // namespace

bool openUrlInDefaultBrowser(const std::string& url) {
  return startWatched(windows::defaultBrowserCommand(systemFolder(true), url), std::chrono::seconds(5));
}

void openFolder(const fs::path& folder) { startDetached(windows::explorerCommand(systemFolder(false), folder)); }

bool openFolderWatched(const fs::path& folder) {
  // Explorer ends with status 1 even when it shows the folder: only a start
  // that fails counts as failed.
  return startDetached(windows::explorerCommand(systemFolder(false), folder));
}

bool secureRandom(void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    ULONG part = static_cast<ULONG>(std::min<std::size_t>(n, 1u << 30));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, p, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    p += part;
    n -= part;
  }
  return true;
}

// Files inherit the access list of the folder they are made in; under the
// user's profile that admits the user, the system and administrators only.
void keepFilesPrivate() {}

std::string errorText(int err) {
  wchar_t* text = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(err), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (n > 0 && text) out = narrow(std::wstring_view(text, n));
  if (text) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  if (out.empty()) out = "fejl " + std::to_string(err);
  return out;
}

std::string errorText(const std::error_code& ec) {
  // A Windows error number is asked of the system in UTF-16; any other
  // text the library made is in the ANSI code page and is turned to UTF-8.
  if (ec.category() == std::system_category()) return errorText(ec.value());
  std::string text = ec.message();
  int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return text;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return narrow(wide);
}

std::tm localTime(std::time_t t) {
  std::tm tm {};
  localtime_s(&tm, &t);
  return tm;
}

StartLock::~StartLock() {
  if (handle_ == -1) return;
  HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
}

StartLock lockStart(const fs::path& dataDir, std::chrono::milliseconds wait) {
  // A named mutex per data folder, in this session only. The name holds a
  // hash of the folder's full path in capitals, as Windows compares names.
  std::error_code ec;
  std::wstring full = fs::absolute(dataDir, ec).make_preferred().native();
  if (ec) full = dataDir.native();
  ::CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
  unsigned long long hash = 1469598103934665603ull;
  for (wchar_t c : full) hash = (hash ^ static_cast<unsigned short>(c)) * 1099511628211ull;
  wchar_t name[96];
  std::swprintf(name, 96, L"Local\\KivoRegnskab-start-%016llx", hash);
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
  if (!mutex) return {};
  DWORD got = ::WaitForSingleObject(mutex, static_cast<DWORD>(wait.count()));
  // A holder that ended without releasing leaves it abandoned: ours now.
  if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) return StartLock(reinterpret_cast<std::intptr_t>(mutex));
  ::CloseHandle(mutex);
  return {};
}

}  // namespace kivo::platform
