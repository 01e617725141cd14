#include "start/instance.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/platform.h"
#include "util/applog.h"
#include "util/files.h"
#include "util/process_values.h"

namespace kivo {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Written as UTF-8 (u8), so the name is the same on every system.
fs::path instancePath() { return dataDir() / fs::path(u8".kører"); }

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  size_t a = s.find_first_not_of(ws);
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(ws);
  return s.substr(a, b - a + 1);
}

// One GET or POST with a time limit; the reply, or nothing when the request
// failed. httplib bounds connect, read and write separately, each by the
// limit, which keeps a dead peer from holding us longer than a moment.
httplib::Result request(const AddressParts& at, const std::string& method, const std::string& path,
                        std::chrono::milliseconds limit) {
  httplib::Client client(at.base);
  client.set_connection_timeout(limit);
  client.set_read_timeout(limit);
  client.set_write_timeout(limit);
  client.set_keep_alive(false);
  std::string target = path + "?t=" + httplib::detail::encode_query_param(at.token);
  if (method == "POST") return client.Post(target, "", "text/plain");
  return client.Get(target);
}

}  // namespace

std::optional<AddressParts> splitAddress(const std::string& address) {
  std::string text = trim(address);
  size_t at = text.find("/?t=");
  if (at == std::string::npos) return std::nullopt;
  return AddressParts{text.substr(0, at), text.substr(at + 4)};
}

void writeInstanceFile(const std::string& address) {
  (void)atomicWrite(instancePath(), address);
}

void removeInstanceFile() {
  std::error_code ec;
  fs::remove(instancePath(), ec);
}

std::optional<std::string> findRunningInstance() {
  auto text = readWhole(instancePath());
  if (!text) return std::nullopt;
  std::string address = trim(*text);
  auto parts = splitAddress(address);
  if (!parts) return std::nullopt;
  auto res = request(*parts, "GET", "/api/ping", 800ms);
  if (!res || res->status != 200) return std::nullopt;
  return address;
}

bool sameVersionRunning(const std::string& address) {
  auto parts = splitAddress(address);
  if (!parts) return false;
  auto info = request(*parts, "GET", "/api/info", 1500ms);
  if (!info) return false;
  std::string running;
  try {
    auto j = nlohmann::json::parse(info->body);
    if (j.is_object() && j.contains("version") && j["version"].is_string())
      running = j["version"].get<std::string>();
  } catch (const std::exception&) {
    running.clear();
  }
  if (running == kVersion) return true;

  logLine("version " + running + " kører – lukker den, så " + std::string(kVersion) + " kan starte");
  for (int attempt = 0; attempt < 8; attempt++) {
    if (!request(*parts, "GET", "/api/ping", 1500ms)) return false;
    (void)request(*parts, "POST", "/api/afslut", 1500ms);
    (void)request(*parts, "POST", "/api/bye", 1500ms);
    for (int poll = 0; poll < 8; poll++) {
      if (!request(*parts, "GET", "/api/ping", 1500ms)) break;
      std::this_thread::sleep_for(1s);
    }
  }
  return false;
}

bool openAppWindow(const std::string& url) {
  fs::path profile = platform::localAppDataDir() / std::string(kProductTitle) / "vindue";
  std::error_code ec;
  fs::create_directories(profile, ec);
  fs::path browser = platform::findAppBrowser();
  if (!browser.empty()) {
    // A browser that cannot show a window (no display) ends at once with a
    // failure; that is no window, and the default browser gets its turn.
    bool started = platform::startWatched({platform::nativeText(browser), "--app=" + url,
                                           "--user-data-dir=" + platform::nativeText(profile), "--no-first-run",
                                           "--no-default-browser-check",
                                           "--disable-features=Translate", "--window-size=1440,900"},
                                          std::chrono::seconds(3));
    if (started) return true;
  }
  return platform::openUrlInDefaultBrowser(url);
}

void sayWindowFailed(const std::string& url) {
  logLine("vinduet kunne ikke åbnes");
  // The address carries the access token: to the terminal only, never the log.
  std::fprintf(stderr,
               "\nKivo Regnskab kunne ikke åbne sit vindue (ingen browser fundet, eller den kunne ikke starte).\n"
               "Åbn denne adresse i en browser på denne maskine:\n\n    %s\n\n"
               "Programmet kører videre, til vinduet har været åbent og er lukket igen.\n\n",
               url.c_str());
  std::fflush(stderr);
}

void endSoonForNewerVersion() {
  std::thread([] {
    std::this_thread::sleep_for(300ms);
    logLine("en nyere version starter – programmet afsluttes");
    std::_Exit(0);
  }).detach();
}

}  // namespace kivo
