#include "receipts/mobile.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <atomic>
#include <mutex>
#include <thread>

#include "http/api.h"
#include "http/server_guard.h"
#include "http/static_files.h"
#include "receipts/receipts.h"
#include "util/applog.h"
#include "util/random_key.h"

namespace kivo {

namespace {

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

struct ReceiverState {
  std::mutex lock;  // the receiver lock
  std::string key;  // empty until started
  int port = 0;
  std::unique_ptr<httplib::Server> server;
};

ReceiverState& receiver() {
  static ReceiverState* state = new ReceiverState;  // lives as long as the process
  return *state;
}

// The phone key: 24 lower-case hexadecimal digits.
std::string newPhoneKey() { return randomHexKey(12); }

// What the phone page shows for an upload it may not make.
constexpr std::string_view kForaeldetLink =
    "Linket er ikke gyldigt længere – Kivo Regnskab er startet igen siden. "
    "Åbn \"Bilag fra mobil\" på pc'en, og scan den nye QR-kode.";
constexpr std::string_view kKunFraSiden = "Billeder sendes fra siden, som QR-koden åbner.";

bool keyMatches(const httplib::Request& req, const std::string& key) {
  return req.has_param("k") && tokenMatches(req.get_param_value("k"), key);
}

void installReceiverRoutes(httplib::Server& server, const std::string& key) {
  auto page = [key](const httplib::Request& req, httplib::Response& res) {
    closeConnectionAfterReply();  // a body sent along stays unread
    if (!keyMatches(req, key)) return replyError(res, 403, "Ugyldigt link – scan QR-koden igen.");
    const EmbeddedFile* file = findStaticFile("/mobil.html");
    if (!file) return replyError(res, 404, "404 page not found");
    res.set_header("Cache-Control", "no-store");
    res.status = 200;
    res.set_content(std::string(file->bytes), "text/html; charset=utf-8");
  };
  auto upload = [key](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    if (req.method != "POST") {
      closeConnectionAfterReply();
      return replyError(res, 403, kKunFraSiden);
    }
    if (!keyMatches(req, key)) {
      // Most often the page of an earlier start of the program: each start
      // makes a key of its own, and the phone still shows the old page.
      closeConnectionAfterReply();
      return replyError(res, 403, kForaeldetLink);
    }
    std::string body;
    body.reserve(std::min<size_t>(kImageReadLimit, 8u << 20));
    // The server ends a read that stalls; this bounds a body that trickles.
    const auto deadline = std::chrono::steady_clock::now() + kReceiverBodyTime;
    bool late = false;
    if (req.is_multipart_form_data()) {
      // The phone page sends the picture as the body itself. A form's parts
      // are not taken (httplib needs a callback for them, and without one
      // the request ended in a bare 500); they are read away, within the
      // same bounds as a picture, so the refusal reaches the sender.
      size_t seen = 0;
      (void)reader(
          [&](const httplib::MultipartFormData&) { return std::chrono::steady_clock::now() <= deadline; },
          [&](const char*, size_t n) {
            seen += n;
            return seen <= kImageReadLimit && std::chrono::steady_clock::now() <= deadline;
          });
      closeConnectionAfterReply();
      return replyError(res, 400, "forespørgslen kunne ikke læses");
    }
    bool read = reader([&](const char* data, size_t n) {
      if (body.size() < kImageReadLimit) body.append(data, std::min(n, kImageReadLimit - body.size()));
      late = std::chrono::steady_clock::now() > deadline;
      return !late;
    });
    if (!read) {
      closeConnectionAfterReply();
      // A body declared larger than the server takes is refused unread.
      const std::string length = req.get_header_value("Content-Length");
      unsigned long long declared = 0;
      auto parsed = std::from_chars(length.data(), length.data() + length.size(), declared);
      bool tooBig = parsed.ec == std::errc::result_out_of_range || (parsed.ec == std::errc() && declared > kMaxImageBytes);
      return replyError(res, 400, tooBig ? "billedet er for stort"
                                         : late ? "billedet kom for langsomt" : "forespørgslen kunne ikke læses");
    }
    auto saved = saveInbox(body, "mobil");
    if (!saved) return replyError(res, 400, saved.error());
    replyJSON(res, {{"ok", true}, {"fil", *saved}});
  };
  auto uploadPlain = [](const httplib::Request&, httplib::Response& res) {
    closeConnectionAfterReply();
    replyError(res, 403, kKunFraSiden);
  };
  auto notFound = [](const httplib::Request&, httplib::Response& res) {
    closeConnectionAfterReply();
    replyError(res, 404, "404 page not found");
  };
  auto notFoundReader = [notFound](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader&) {
    notFound(req, res);
  };

  server.Get("/m", page);
  server.Options("/m", page);
  server.Post("/m", [page](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader&) { page(q, r); });
  server.Put("/m", [page](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader&) { page(q, r); });
  server.Delete("/m", [page](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader&) { page(q, r); });
  server.Patch("/m", [page](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader&) { page(q, r); });
  server.Post("/m/upload", upload);
  server.Put("/m/upload", upload);
  server.Patch("/m/upload", upload);
  server.Delete("/m/upload", upload);
  server.Get("/m/upload", uploadPlain);
  server.Options("/m/upload", uploadPlain);
  server.Get(".*", notFound);
  server.Options(".*", notFound);
  server.Post(".*", notFoundReader);
  server.Put(".*", notFoundReader);
  server.Patch(".*", notFoundReader);
  server.Delete(".*", notFoundReader);
}

bool isPrivate(const std::array<std::uint8_t, 4>& a) {
  return a[0] == 10 || (a[0] == 172 && a[1] >= 16 && a[1] <= 31) || (a[0] == 192 && a[1] == 168);
}

}  // namespace

std::vector<std::string> rankLanAddresses(const std::vector<platform::InterfaceAddress>& addrs) {
  struct Cand {
    std::string ip;
    int score;
  };
  static constexpr std::string_view kVirtual[] = {
      "vethernet", "virtualbox", "vmware", "hyper-v", "docker", "wsl", "bluetooth", "tailscale", "zerotier",
      "vpn",       "veth",       "br-",    "virbr",   "vboxnet", "wg",  "tun",       "tap",       "lxc",
      "lxd",       "cni",        "flannel", "podman", "zt",
  };
  std::vector<Cand> cands;
  for (const auto& a : addrs) {
    if (!a.up || a.loopback || !a.ipv4 || !isPrivate(*a.ipv4)) continue;
    std::string name = a.name;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    bool isVirtual = std::any_of(std::begin(kVirtual), std::end(kVirtual), [&](std::string_view v) {
      // Short Linux prefixes only count at the start of the name (wg0, tun0,
      // zt…), so that e.g. "ethernet" is not read as virtual.
      if (v == "wg" || v == "tun" || v == "tap" || v == "zt" || v == "cni" || v == "lxc" || v == "lxd")
        return name.rfind(v, 0) == 0;
      return contains(name, v);
    });
    // Linux names Wi-Fi interfaces wl… and wired ones en… or eth….
    bool physical = contains(name, "wi-fi") || contains(name, "wlan") || contains(name, "wireless") ||
                    contains(name, "ethernet") || name.rfind("wl", 0) == 0 || name.rfind("en", 0) == 0 ||
                    name.rfind("eth", 0) == 0;
    const auto& b = *a.ipv4;
    int score = b[0] == 192 ? 30 : b[0] == 10 ? 20 : 10;
    if (physical) score += 5;
    if (isVirtual) score -= 25;
    char ip[16];
    std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    cands.push_back({ip, score});
  }
  std::stable_sort(cands.begin(), cands.end(), [](const Cand& x, const Cand& y) { return x.score > y.score; });
  std::vector<std::string> out;
  for (auto& c : cands) out.push_back(std::move(c.ip));
  return out;
}

ServerLimits receiverLimits() {
  ServerLimits limits;
  limits.headerDeadline = std::chrono::seconds(10);
  limits.idleKeepAlive = std::chrono::seconds(5);
  limits.keepAliveHint = std::chrono::seconds(2);
  limits.readStall = std::chrono::seconds(15);
  limits.writeStall = std::chrono::seconds(15);
  limits.maxHeaderBytes = 64 * 1024;
  limits.maxConnections = 16;
  limits.maxPerClient = 4;
  return limits;
}

std::unique_ptr<httplib::Server> makeReceiver(const std::string& key, const ServerLimits& limits) {
  auto server = std::make_unique<GuardedServer>(limits);
  // No request may make the receiver hold more than one image's worth; a
  // body of exactly one byte more still reaches the route and its message.
  server->set_payload_max_length(kImageReadLimit);
  installReceiverRoutes(*server, key);
  return server;
}

std::vector<std::string> lanIPs() {
  std::string fixed = platform::env("KIVO_LAN_IP");
  if (!fixed.empty()) return {fixed};
  return rankLanAddresses(platform::interfaceAddresses());
}

std::expected<std::vector<std::string>, std::string> startMobile() {
  ReceiverState& st = receiver();
  std::lock_guard guard(st.lock);
  if (st.key.empty()) {
    std::string key = newPhoneKey();
    if (key.empty()) return std::unexpected("kan ikke danne en nøgle til telefonen");
    auto server = makeReceiver(key, receiverLimits());
    int port = 0;
    platform::clearSocketError();
    if (server->bind_to_port("0.0.0.0", kReceiverPort)) {
      port = kReceiverPort;
    } else {
      platform::clearSocketError();
      port = server->bind_to_any_port("0.0.0.0");
    }
    if (port <= 0) {
      int err = platform::lastSocketError();
      return std::unexpected(err ? platform::errorText(err) : std::string("ingen ledig port"));
    }
    httplib::Server* raw = server.get();
    std::thread([raw] { raw->listen_after_bind(); }).detach();
    st.server = std::move(server);
    st.key = key;
    st.port = port;
    logLine("mobil-modtager kører på port " + std::to_string(port));
  }
  std::vector<std::string> urls;
  for (const auto& ip : lanIPs()) {
    char link[512];
    std::snprintf(link, sizeof link, "http://%s:%d/m?k=%s", ip.c_str(), st.port, st.key.c_str());
    urls.push_back(link);
  }
  return urls;
}

void handleMobilStart(const ApiRequest&, httplib::Response& res) {
  auto urls = startMobile();
  if (!urls) return replyError(res, 500, "Kunne ikke starte modtageren: " + urls.error());
  nlohmann::json list = nullptr;
  if (!urls->empty()) list = *urls;
  replyJSON(res, {{"urls", list}});
}

}  // namespace kivo
