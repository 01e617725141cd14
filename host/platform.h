// The operating system seen from the host: every call that differs between
// platforms goes through here, and nothing else in the host calls a platform
// API for these things. Each function is small and holds no program rules.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

namespace kivo::platform {

// The value of an environment variable, or the empty text when it is unset.
std::string env(const char* name);

// The user's profile folder: USERPROFILE when set, else HOME; empty when
// neither is set.
std::filesystem::path userProfileDir();

// The user's Documents folder as the desktop names it (XDG_DOCUMENTS_DIR from
// the environment or from user-dirs.dirs), or an empty path when none is
// named. The folder need not exist.
std::filesystem::path documentsDir();

// The per-user folder for application data: LocalAppData when set, else
// XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path localAppDataDir();

// The browser that can show the app window in app mode: the first of
// microsoft-edge, google-chrome, chromium and chromium-browser found on PATH
// as a regular executable file; empty when there is none.
std::filesystem::path findAppBrowser();

// Starts argv[0] (looked up on PATH when it has no slash) with the given
// arguments, without a shell, without waiting, with no terminal input and its
// output discarded. Returns true when the program was started.
bool startDetached(const std::vector<std::string>& argv);

// Like startDetached, but watches the program for a moment: false when it
// could not start, or ended with a failure within `watch` (a browser that
// finds no display ends at once). A program still running then, or one that
// ended successfully (it handed the work to one already running), counts as
// started.
bool startWatched(const std::vector<std::string>& argv, std::chrono::milliseconds watch);

// Opens a URL in the user's default browser; false when that visibly failed.
bool openUrlInDefaultBrowser(const std::string& url);

// Shows a folder in the desktop's file manager; failure is ignored.
void openFolder(const std::filesystem::path& folder);

// Shows a folder in the desktop's file manager, for a user who asked for it;
// false when that visibly failed: no opener could be started, or it ended
// with an error within a few seconds (as one that finds no display does).
bool openFolderWatched(const std::filesystem::path& folder);

// Fills buf with n bytes from the system's cryptographically secure source.
bool secureRandom(void* buf, std::size_t n);

// From now on, files and folders this process (and what it starts) creates
// are readable by the user only (0600 files, 0700 folders), as a Documents
// folder is on a desktop system.
void keepFilesPrivate();

// Text of a system error number.
std::string errorText(int err);

// How a child process started by runCaptured ended.
struct CapturedRun {
  bool started = false;      // false: startError says why it could not start
  std::string startError;    // the system's text when it did not start
  int startErrno = 0;        // the error number when it did not start
  bool timedOut = false;     // killed because the time limit passed
  int exitCode = -1;         // the exit code when it ended by itself, else -1
  std::string out, err;      // its standard output and standard error
};

// Starts argv[0] (looked up on PATH when it has no slash) with the given
// arguments, without a shell and with no terminal input, captures its
// standard output and error (each up to 64 MiB; more is read and dropped),
// and waits for it. When limit passes first, the child is killed and
// timedOut is set.
CapturedRun runCaptured(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// Recognises the text in an image file with the platform's text recognition
// and gives its run. On Linux: "tesseract <image> stdout -l <language>", with
// Danish when its language data is installed, else the installed language
// that fits best; with no language data at all the run fails with a Danish
// message on standard error. On Windows: powershell.exe with the program's
// own OCR script as -EncodedCommand and KIVO_OCR_FILE set to the image path,
// with no window.
CapturedRun recogniseText(const std::filesystem::path& image, std::chrono::milliseconds limit);

// One address of a network interface, as the system lists them.
struct InterfaceAddress {
  std::string name;                          // the interface name, such as wlan0
  bool up = false;
  bool loopback = false;
  std::optional<std::array<std::uint8_t, 4>> ipv4;  // the IPv4 form, when it has one
};

// Every address of every network interface, in the system's order; an empty
// list when they cannot be listed.
std::vector<InterfaceAddress> interfaceAddresses();

}  // namespace kivo::platform
