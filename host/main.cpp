// Kivo Regnskab's host process: settles the data folder and the log, hands
// over to a running instance or takes over from an older one, serves the web
// client and its API on 127.0.0.1, opens the app window, and ends when the
// window has gone.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include <httplib.h>

#include "gateway.h"
#include "http/server_guard.h"
#include "platform/platform.h"
#include "start/flags.h"
#include "start/heartbeat.h"
#include "start/instance.h"
#include "start/port_memory.h"
#include "util/applog.h"
#include "util/os_error.h"
#include "util/process_values.h"
#include "util/random_key.h"
#include "years/years.h"

namespace fs = std::filesystem;
using namespace kivo;

namespace {

fs::path defaultDataDir() {
  fs::path home = platform::userProfileDir();
  fs::path docs = platform::documentsDir();
  if (docs.empty()) docs = home / "Documents";
  std::error_code ec;
  fs::path base = fs::is_directory(docs, ec) ? docs : home;
  return base / std::string(kProductTitle);
}

// The access token: 32 lower-case hexadecimal digits.
std::string newToken() { return randomHexKey(16); }

// The address without "?t=" and the token, for the log.
std::string addressForLog(const std::string& address) {
  size_t scheme = address.find("://");
  size_t slash = address.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return slash == std::string::npos ? address : address.substr(0, slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepareProcess();

  auto flags = parseFlags(platform::commandLineArguments(argc, argv));
  if (!flags) {
    if (flags.error().help) {
      std::cerr << usageText();
      return 0;
    }
    std::cerr << flags.error().message << "\n" << usageText();
    return 2;
  }

  platform::keepFilesPrivate();
  platform::shareOneHeap();
  ProcessValues& pv = processValues();
  pv.dataDir = flags->datadir.empty() ? defaultDataDir() : platform::pathFromText(flags->datadir);

  std::error_code ec;
  fs::create_directories(backupDir(), ec);
  if (ec || !fs::is_directory(backupDir())) {
    logLine(ec ? osError("kan ikke oprette", backupDir(), ec) : "kan ikke oprette " + platform::pathText(backupDir()) + ": ikke en mappe");
    return 1;
  }
  setupLog(backupDir());

  // Until this start serves the folder (or has handed over), another start
  // for it waits here, so two starts at once do not both serve it.
  platform::StartLock startLock;
  if (!flags->nobrowser) {
    startLock = platform::lockStart(dataDir(), std::chrono::seconds(15));
    if (auto running = findRunningInstance()) {
      if (sameVersionRunning(*running)) {
        if (!openAppWindow(*running)) sayWindowFailed(*running);
        return 0;
      }
    }
  }

  pv.token = flags->token.empty() ? newToken() : flags->token;
  if (pv.token.empty()) {
    logLine("kan ikke danne en adgangsnøgle");
    return 1;
  }

  // From here on this process serves the data folder: what a crash left
  // half written is no data.
  removeStaleTemporaries();

  GuardedServer server;
  // A body is cut at its route's limit; this only bounds what any request
  // may make us buffer before the gateway sees it.
  server.set_payload_max_length(256ull * 1024 * 1024);
  installHandlers(server);

  long long port = flags->port;
  if (port < 0 || port > 65535) {
    logLine("kan ikke lytte på 127.0.0.1:" + std::to_string(port) + ": ugyldig port");
    return 1;
  }
  int bound = 0;
  platform::clearSocketError();
  if (port == 0) {
    // The window's address is the port: the browser keeps its storage per
    // address, so come back where we were when that port is free. A port
    // the user names with -port is a choice for this start only and is not
    // remembered.
    int last = rememberedPort();
    if (last > 0 && server.bind_to_port("127.0.0.1", last)) {
      bound = last;
    } else {
      platform::clearSocketError();
      bound = server.bind_to_any_port("127.0.0.1");
    }
    if (bound > 0 && bound != last) rememberPort(bound);
  } else if (server.bind_to_port("127.0.0.1", static_cast<int>(port))) {
    bound = static_cast<int>(port);
  }
  if (bound <= 0) {
    int err = platform::lastSocketError();
    logLine("kan ikke lytte på 127.0.0.1:" + std::to_string(port) + ": " +
            (err ? platform::errorText(err) : std::string("ukendt fejl")));
    return 1;
  }

  char address[512];
  std::snprintf(address, sizeof address, "http://127.0.0.1:%d/?t=%s", bound, pv.token.c_str());
  pv.localAddress = address;
  writeInstanceFile(pv.localAddress);
  startLock = {};
  startIdleClock();

  if (!flags->nobrowser) {
    startWatchdog();
    std::string url = pv.localAddress;
    std::thread([url] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      if (!openAppWindow(url)) sayWindowFailed(url);
    }).detach();
  }

  logLine(std::string(kProductTitle) + " " + std::string(kVersion) + " kører på " +
          addressForLog(pv.localAddress) + " (data: " + platform::pathText(pv.dataDir) + ")");
  std::cout << pv.localAddress << "\n" << std::flush;

  if (!server.listen_after_bind()) {
    logLine("serveren stoppede uventet");
    return 1;
  }
  logLine("serveren stoppede uventet");
  return 1;
}
