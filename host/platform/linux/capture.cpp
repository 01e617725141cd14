// Child processes with captured output, text recognition through tesseract,
// and the network interfaces: the Linux side of these platform calls.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

// Runs other programs and collects what they print, and reads the machine's network addresses.
// Text recognition goes through runCaptured twice: once to list the installed languages, then to
// read the image in the language chosen from that list. The list is kept behind a mutex for the
// life of the process, so later calls go straight to the recognition. Failures travel back inside
// CapturedRun rather than as exceptions. The interface listing shares no state with the rest.
extern char** environ;

namespace kivo::platform {
namespace fs = std::filesystem;

namespace {

// Counted per stream: 64 shifted left by 20 is 67,108,864 bytes for output and as much again for
// errors.
constexpr size_t kCaptureMax = 64u << 20;

// Takes the descriptor by reference and leaves -1 behind, so closing the same variable twice is
// harmless and the read loop can see that a stream has ended.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// Works in three stages under one deadline: spawn the child with two pipes, read until both pipes
// close, then collect its exit status.
CapturedRun runCaptured(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  CapturedRun run;
  if (argv.empty()) {
    run.startError = "intet program angivet";
    return run;
  }
  // Starting at -1 lets the failure path below close all four, whichever of the two pipes was
  // made.
  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends out of other children started meanwhile; a write end held
  // there would delay the end of file. The copies made by dup2 on 1 and 2 lose the flag, so this
  // child keeps those.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    run.startErrno = errno;
    run.startError = errorText(errno);
    closeFd(outPipe[0]), closeFd(outPipe[1]), closeFd(errPipe[0]), closeFd(errPipe[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so that a kill at the time limit reaches whatever it started.
  posix_spawnattr_setpgroup(&attr, 0);
  // The signal mask is inherited across a spawn; an empty one keeps signals blocked in the calling
  // thread from staying blocked in the child.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  // The pointers reach into argv's own strings, which outlive the call; the list must end with a
  // null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // The error number is the return value here, not errno.
  int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent must drop its write ends, or the reads below would never meet the end of file.
  closeFd(outPipe[1]);
  closeFd(errPipe[1]);
  if (rc != 0) {
    run.startErrno = rc;
    run.startError = errorText(rc);
    run.notFound = rc == ENOENT;
    closeFd(outPipe[0]), closeFd(errPipe[0]);
    return run;
  }
  run.started = true;

  const auto deadline = std::chrono::steady_clock::now() + limit;
  int fds[2] = {outPipe[0], errPipe[0]};
  std::string* sinks[2] = {&run.out, &run.err};
  char buf[1 << 16];
  while (fds[0] >= 0 || fds[1] >= 0) {
    // The cast drops fractions, so less than one millisecond left already counts as expired.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timedOut = true;
      break;
    }
    // Only streams still open are polled, so which maps a poll slot back to its stream: with
    // output closed, slot 0 stands for stream 1, the errors.
    pollfd pfd[2];
    nfds_t n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0) continue;
      pfd[n] = {fds[i], POLLIN, 0};
      which[n++] = i;
    }
    // Waits for the time left, but at most a second per round: with 2500 ms left 1000 ms, with 250
    // ms left 250 ms.
    int ready = ::poll(pfd, n, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t k = 0; ready > 0 && k < n; ++k) {
      if (!(pfd[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int i = which[k];
      ssize_t got = ::read(fds[i], buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      // Zero is the end of the stream; a read error ends it too. The loop finishes once both are
      // closed.
      if (got <= 0) {
        closeFd(fds[i]);
        continue;
      }
      // Reading goes on past the cap so that the child never stalls on a full pipe. With
      // 67,108,860 bytes held and 10 read, 4 are kept and 6 dropped.
      if (sinks[i]->size() < kCaptureMax)
        sinks[i]->append(buf, std::min(static_cast<size_t>(got), kCaptureMax - sinks[i]->size()));
    }
  }
  closeFd(fds[0]);
  closeFd(fds[1]);
  // Its output is closed; it may still be running, so the limit holds here too.
  int status = 0;
  bool reaped = false;
  while (!run.timedOut) {
    // Polled without blocking, since a child may close its output and still run on.
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      reaped = done == pid;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      run.timedOut = true;
      break;
    }
    ::usleep(5000);
  }
  // The group's number equals pid because the child was spawned with group 0, so the negative
  // number reaches the whole group.
  if (run.timedOut) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  // A killed child must still be waited for, or it would remain as a zombie.
  if (!reaped) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // A child ended by a signal has no exit code and keeps the default -1.
  if (!run.timedOut && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

namespace {

// The languages tesseract has data for ("osd" is no language), remembered
// once they could be read.
std::optional<std::vector<std::string>> installedLanguages(CapturedRun& failure) {
  static std::mutex mu;
  static std::optional<std::vector<std::string>> known;
  // Held while tesseract runs, so callers arriving together wait for one listing instead of each
  // starting their own.
  std::lock_guard lock(mu);
  if (known) return known;
  CapturedRun run = runCaptured({"tesseract", "--list-langs"}, std::chrono::seconds(30));
  if (!run.started || run.exitCode != 0) {
    // A failed listing is handed to the caller and not remembered, so the next call tries again.
    failure = std::move(run);
    return std::nullopt;
  }
  std::vector<std::string> langs;
  // The list may stand on either stream; the added newline keeps the last line of one from joining
  // the first of the other.
  std::string text = run.out + "\n" + run.err;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // A heading such as "List of available languages (2):" contains blanks and is dropped here,
    // while "dan" passes.
    if (line.empty() || line.find(' ') != std::string::npos || line == "osd") continue;
    langs.push_back(line);
  }
  known = langs;
  return known;
}

}  // namespace

// The limit covers the recognition alone; a first listing has its own 30 seconds.
CapturedRun recogniseText(const fs::path& image, std::chrono::milliseconds limit) {
  CapturedRun failure;
  auto langs = installedLanguages(failure);
  if (!langs) {
    if (!failure.started && failure.notFound)
      failure.startError = "programmet tesseract findes ikke – installér tesseract-ocr og tesseract-ocr-dan";
    return failure;
  }
  std::string lang;
  // The outer loop sets the preference, so an installed list of eng, dan still gives dan. With
  // neither present, the first one listed is used.
  for (const char* want : {"dan", "eng"}) {
    for (const auto& l : *langs)
      if (lang.empty() && l == want) lang = l;
  }
  if (lang.empty() && !langs->empty()) lang = langs->front();
  if (lang.empty()) {
    CapturedRun none;
    none.started = true;
    none.exitCode = 1;
    none.err = "Tesseract har ingen sprogdata til tekstgenkendelse (OCR). Installér tesseract-ocr-dan.";
    return none;
  }
  // A relative path is kept from being read as an option.
  std::string file = image.string();
  if (file.empty() || file.front() != '/') file = "./" + file;
  // A receipt is one column of lines: read as one block (page segmentation
  // mode 6), the labels and their amounts stay on the same line, where the
  // reader looks for them; the default layout splits them into columns.
  CapturedRun run = runCaptured({"tesseract", file, "stdout", "-l", lang, "--psm", "6"}, limit);
  if (!run.started && run.notFound)
    run.startError = "programmet tesseract findes ikke – installér tesseract-ocr og tesseract-ocr-dan";
  return run;
}

std::vector<InterfaceAddress> interfaceAddresses() {
  std::vector<InterfaceAddress> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (!it->ifa_name) continue;
    InterfaceAddress a;
    a.name = it->ifa_name;
    a.up = (it->ifa_flags & IFF_UP) != 0;
    a.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
    if (it->ifa_addr && it->ifa_addr->sa_family == AF_INET) {
      auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
      std::array<std::uint8_t, 4> b;
      std::memcpy(b.data(), &sin->sin_addr.s_addr, 4);
      a.ipv4 = b;
    } else if (it->ifa_addr && it->ifa_addr->sa_family == AF_INET6) {
      auto* sin6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
      if (IN6_IS_ADDR_V4MAPPED(&sin6->sin6_addr)) {
        std::array<std::uint8_t, 4> b;
        std::memcpy(b.data(), sin6->sin6_addr.s6_addr + 12, 4);
        a.ipv4 = b;
      }
    } else if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET6) {
      continue;  // link-layer entries are no network addresses
    }
    out.push_back(std::move(a));
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace kivo::platform
