// The operating system seen from the host: every call that differs between
// platforms goes through here, and nothing else in the host calls a platform
// API for these things. Each function is small and holds no program rules.
#pragma once

#include <chrono>
#include <cstddef>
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

// Fills buf with n bytes from the system's cryptographically secure source.
bool secureRandom(void* buf, std::size_t n);

// From now on, files and folders this process (and what it starts) creates
// are readable by the user only (0600 files, 0700 folders), as a Documents
// folder is on a desktop system.
void keepFilesPrivate();

// Text of a system error number.
std::string errorText(int err);

}  // namespace kivo::platform
