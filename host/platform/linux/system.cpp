// The Linux side of the platform layer: text and paths, the environment, the
// desktop's folders and programs, random bytes, local time and the start
// lock. Paths are bytes here and taken as UTF-8.
#include <fcntl.h>
#include <locale.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/platform.h"

// Answers the host's questions about a Linux desktop from environment variables, glibc and system
// calls. Folder lookups try their sources in a fixed order, and the first that is set wins.
// Programs all start through spawnQuiet, after which the child is either watched by the caller or
// handed to reapLater, since an ended child stays a zombie until someone waits for it. The start
// lock lives on an open descriptor of the data folder and lasts as long as its StartLock.
extern char** environ;

namespace kivo::platform {
namespace fs = std::filesystem;

fs::path pathFromText(std::string_view utf8) { return fs::path(std::string(utf8)); }

std::string pathText(const fs::path& path) { return path.string(); }

std::string nativeText(const fs::path& path) { return path.string(); }

bool unsafeFileName(std::string_view) { return false; }

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  // With argc 0 there is no program name to skip, and the range must stay empty rather than start
  // past its end.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void prepareProcess() {
  // The server's many threads need not each get a heap of their own.
  mallopt(M_ARENA_MAX, 2);
}

void releaseFreeMemory() { malloc_trim(0); }

void shareOneHeap() { ::mallopt(M_ARENA_MAX, 1); }

double parseDoubleC(const char* text) {
  // Made once, on the first call, and kept for the life of the process. With it "1.5" reads as 1.5
  // even where the process locale writes a decimal comma.
  static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(text, nullptr, c);
}

fs::path userProfileDir() {
  std::string p = env("USERPROFILE");
  if (p.empty()) p = env("HOME");
  return fs::path(p);
}

namespace {

// Expands the one form user-dirs.dirs allows: "$HOME/..." or an absolute path.
std::string expandHome(std::string v) {
  std::string home = env("HOME");
  // With HOME=/home/u, "$HOME/Docs" loses its first 5 characters and becomes "/home/u/Docs".
  if (v.rfind("$HOME", 0) == 0) return home + v.substr(5);
  return v;
}

bool isExecutableFile(const fs::path& p) {
  struct stat st {};
  // Folders often carry the execute bit too, so the regular-file test is needed beside access.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

fs::path onPath(const std::string& name) {
  std::string path = env("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    // The last entry has no colon after it. For "/a:/b" the pieces are 0 to 2 and 3 to 5; start
    // then becomes 6, past the size of 5, and the loop ends.
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty()) {
      fs::path cand = fs::path(dir) / name;
      if (isExecutableFile(cand)) return cand;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

fs::path documentsDir() {
  std::string direct = env("XDG_DOCUMENTS_DIR");
  if (!direct.empty()) return fs::path(expandHome(direct));
  std::string config = env("XDG_CONFIG_HOME");
  fs::path file = config.empty() ? fs::path(env("HOME")) / ".config" / "user-dirs.dirs"
                                 : fs::path(config) / "user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    size_t at = line.find_first_not_of(" \t");
    // The key must be the first thing on the line after blanks, so a line commented out with "#"
    // does not match.
    if (at == std::string::npos || line.compare(at, key.size(), key) != 0) continue;
    std::string v = line.substr(at + key.size());
    while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.pop_back();
    // The quotes go before expandHome runs, because it looks for $HOME at the very start of the
    // text.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.empty()) return {};
    return fs::path(expandHome(v));
  }
  return {};
}

fs::path localAppDataDir() {
  std::string v = env("LocalAppData");
  if (!v.empty()) return fs::path(v);
  v = env("XDG_DATA_HOME");
  if (!v.empty()) return fs::path(v);
  return fs::path(env("HOME")) / ".local" / "share";
}

fs::path findAppBrowser() {
  for (const char* name : {"microsoft-edge", "google-chrome", "chromium", "chromium-browser"}) {
    fs::path p = onPath(name);
    if (!p.empty()) return p;
  }
  return {};
}

namespace {

// Spawns argv without a shell, in a session of its own, with no terminal
// input and its output discarded. The child's id, or -1.
pid_t spawnQuiet(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  // These pointers borrow the strings in argv, which must stay unchanged until the spawn call
  // returns. The null added last marks the end of the list.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own, so the child outlives us and ignores our terminal.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  pid_t pid = 0;
  // posix_spawnp returns the error number itself instead of setting errno, so rc is what tells
  // success.
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

// Reaps the child when it ends so it never lingers as a zombie.
void reapLater(pid_t pid) {
  // The thread takes pid by value, since this function returns long before the child may end.
  // Waiting here blocks nobody else.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

bool startDetached(const std::vector<std::string>& argv) {
  pid_t pid = spawnQuiet(argv);
  if (pid < 0) return false;
  reapLater(pid);
  return true;
}

bool startWatched(const std::vector<std::string>& argv, std::chrono::milliseconds watch) {
  pid_t pid = spawnQuiet(argv);
  if (pid < 0) return false;
  auto end = std::chrono::steady_clock::now() + watch;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    // The child is now reaped and its pid may be reused, so it must not go to reapLater. A child
    // ended by a signal counts as a failure, as does a nonzero exit code.
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The child's state cannot be learned, for instance when it was already reaped elsewhere; it
    // did start, so the answer is true.
    if (done < 0 && errno != EINTR) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Still running when the time is up: the wait moves to a thread of its own so the caller can go
  // on.
  reapLater(pid);
  return true;
}

bool openUrlInDefaultBrowser(const std::string& url) {
  return startWatched({"xdg-open", url}, std::chrono::seconds(5));
}

void openFolder(const fs::path& folder) { startDetached({"xdg-open", nativeText(folder)}); }

bool openFolderWatched(const fs::path& folder) {
  return startWatched({"xdg-open", nativeText(folder)}, std::chrono::seconds(3));
}

bool secureRandom(void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    // getrandom may give fewer bytes than asked. If 256 of 1000 arrive, the next round asks for
    // 744 at p + 256. After a false result the buffer may be partly filled.
    ssize_t got = ::getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

void keepFilesPrivate() { ::umask(077); }

std::string errorText(int err) { return std::strerror(err); }

std::string errorText(const std::error_code& ec) { return ec.message(); }

std::tm localTime(std::time_t t) {
  std::tm tm {};
  // Fills our own tm; plain localtime returns a buffer that all threads share.
  localtime_r(&t, &tm);
  return tm;
}

StartLock::~StartLock() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));  // closing drops the lock
}

// Tries for the lock every 50 ms until the time is up. The descriptor is close-on-exec, so a
// program we start does not inherit it and keep the folder locked after we end.
StartLock lockStart(const fs::path& dataDir, std::chrono::milliseconds wait) {
  // The data folder itself carries the lock, so no file is added to it.
  int fd = ::open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  const auto end = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return StartLock(fd);
    // Only a lock held elsewhere or an interrupted call is worth another try. The clock is read
    // after the attempt, so even a wait of 0 tries once.
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::close(fd);
  return {};
}

}  // namespace kivo::platform
