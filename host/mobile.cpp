#include "mobile.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "applog.h"
#include "gateway.h"
#include "receipts.h"
#include "static_files.h"

namespace kivo {

namespace {

using Clock = std::chrono::steady_clock;

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// One connection's socket under the receiver's limits. The head of the
// request must arrive whole within its time and size; once the gateway has
// the head (pre-routing), the body phase begins with its own limits.
class LimitedStream final : public httplib::Stream {
 public:
  // The head's deadline is fixed here and no arriving byte moves it, so a sender that trickles its
  // header cannot hold the thread longer than headerTime.
  LimitedStream(int sock, const ReceiverLimits& limits)
      : sock_(sock), limits_(limits), headDeadline_(Clock::now() + limits.headerTime) {}

  // Called from the pre-routing handler. Body bytes that came in together with the head are still
  // in buf_ and are handed out first.
  void startBody() {
    inBody_ = true;
    bodyDeadline_ = Clock::now() + limits_.bodyTime;
  }

  bool is_readable() const override { return wait(POLLIN, readDeadline()) > 0; }
  bool is_writable() const override { return wait(POLLOUT, Clock::now() + limits_.writeIdle) > 0; }

  // Hands out bytes from buf_ and goes to the socket only when it is empty, so one recv can serve
  // many small reads.
  ssize_t read(char* ptr, size_t size) override {
    if (bufAt_ == bufLen_) {
      // Checked before a refill, not after, so the head may pass the limit by less than one
      // buffer. With a limit of 5000, fills of 4096 and 4096 are taken and the third is refused.
      if (!inBody_ && headBytes_ >= limits_.headerBytes) return -1;
      if (wait(POLLIN, readDeadline()) <= 0) return -1;
      ssize_t n;
      do n = ::recv(sock_, buf_, sizeof buf_, 0);
      while (n < 0 && errno == EINTR);
      // 0 means the peer has closed its side and is passed on as it is; the buffer stays empty.
      if (n <= 0) return n;
      bufAt_ = 0;
      bufLen_ = static_cast<size_t>(n);
      if (!inBody_) headBytes_ += bufLen_;
    }
    size_t n = std::min(size, bufLen_ - bufAt_);
    std::memcpy(ptr, buf_ + bufAt_, n);
    bufAt_ += n;
    return static_cast<ssize_t>(n);
  }

  // May send fewer bytes than asked and returns the count sent. Each call gets a fresh writeIdle,
  // so there is no limit on the whole response here.
  ssize_t write(const char* ptr, size_t size) override {
    if (wait(POLLOUT, Clock::now() + limits_.writeIdle) <= 0) return -1;
    ssize_t n;
    do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  Clock::time_point readDeadline() const {
    if (!inBody_) return headDeadline_;
    // The nearer of two ends: with 20 s left for the body and 5 s of idle time the wait is 5 s,
    // with 2 s left it is 2 s.
    return std::min(bodyDeadline_, Clock::now() + limits_.bodyIdle);
  }

  // poll until the deadline: >0 ready, 0 time out, <0 error.
  int wait(short events, Clock::time_point deadline) const {
    for (;;) {
      // Worked out anew in each round, so a signal that interrupts poll does not extend the wait.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return 0;
      pollfd p{sock_, events, 0};
      int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1'000'000)));
      if (r < 0 && errno == EINTR) continue;
      // POLLHUP is not treated as an error: data may still be waiting to be read, and recv reports
      // the end by itself.
      if (r > 0 && (p.revents & (POLLERR | POLLNVAL))) return -1;
      return r;
    }
  }

  void address(bool local, std::string& ip, int& port) const {
    // Large enough for IPv4 and IPv6 alike; the family the system fills in decides how it is read.
    // When the call fails, ip and port keep the caller's values.
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int r = local ? ::getsockname(sock_, reinterpret_cast<sockaddr*>(&ss), &len)
                  : ::getpeername(sock_, reinterpret_cast<sockaddr*>(&ss), &len);
    if (r != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
      port = ntohs(a->sin_port);
    } else if (ss.ss_family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
      port = ntohs(a->sin6_port);
    }
    ip = text;
  }

  int sock_;
  ReceiverLimits limits_;
  Clock::time_point headDeadline_;
  Clock::time_point bodyDeadline_{};
  bool inBody_ = false;
  size_t headBytes_ = 0;
  char buf_[4096];
  size_t bufAt_ = 0, bufLen_ = 0;
};

// Set on the accept thread while a connection over the cap is handed over,
// so that it is closed rather than served.
thread_local bool overCap = false;
// The stream of the request the current thread serves.
thread_local LimitedStream* currentStream = nullptr;

// One thread per connection up to the cap; a connection beyond it is closed
// on the accept thread without being read.
class CappedQueue final : public httplib::TaskQueue {
 public:
  explicit CappedQueue(int cap) : cap_(cap) {}
  void enqueue(std::function<void()> fn) override {
    // fetch_add returns the count before this connection and takes the place in the same step, so
    // two callers cannot both get the last one. With a cap of 2, the third connection sees 2 and
    // gives its place back.
    if (active_.fetch_add(1) >= cap_) {
      active_.fetch_sub(1);
      overCap = true;
      // Runs on the calling thread, so process_and_close_socket sees overCap there and only closes
      // the socket. The flag must be cleared afterwards, or later connections handled on this
      // thread would be dropped too.
      fn();
      overCap = false;
      return;
    }
    std::thread([this, fn = std::move(fn)] {
      fn();
      active_.fetch_sub(1);
    }).detach();
  }
  // The server is being stopped: wait for the connections under way, which
  // the limits bound, since their threads use this queue.
  void shutdown() override {
    while (active_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

 private:
  int cap_;
  std::atomic<int> active_{0};
};

// The receiver's server: one request per connection, through LimitedStream.
class ReceiverServer final : public httplib::Server {
 public:
  explicit ReceiverServer(const ReceiverLimits& limits) : limits_(limits) {
    // httplib calls this when it starts listening and deletes the queue itself. The cap is copied,
    // so the lambda does not depend on the limits argument.
    new_task_queue = [cap = limits.maxConnections] { return new CappedQueue(cap); };
    // httplib calls this once the head is parsed and before it reads the body, which makes it the
    // point to switch limits. Unhandled lets the normal routing go on.
    set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
      if (currentStream) currentStream->startBody();
      return HandlerResponse::Unhandled;
    });
  }

 private:
  // Takes the place of httplib's own socket handling, so the socket must be closed here on both
  // paths, served or over the cap.
  bool process_and_close_socket(socket_t sock) override {
    bool ok = true;
    if (!overCap) {
      LimitedStream stream(sock, limits_);
      currentStream = &stream;
      bool closed = false;
      // The true asks httplib to close after this request, so a connection is not kept alive and
      // cannot hold its place under the cap between requests.
      ok = process_request(stream, true, closed, nullptr);
      // The stream lives on this function's stack, so the pointer must not outlast it.
      currentStream = nullptr;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }

  ReceiverLimits limits_;
};

// The lock guards the other fields. A non-empty key means that the server is bound and its thread
// started.
struct ReceiverState {
  std::mutex lock;  // the receiver lock
  std::string key;  // empty until started
  int port = 0;
  std::unique_ptr<httplib::Server> server;
};

// Never deleted, because the detached listening thread goes on using the server for as long as the
// process runs.
ReceiverState& receiver() {
  static ReceiverState* state = new ReceiverState;  // lives as long as the process
  return *state;
}

// Writes 12 random bytes as 24 hexadecimal digits, high half first: 0xa7 becomes "a7". An empty
// result means that no random bytes were to be had, and startMobile then gives up.
std::string newPhoneKey() {
  unsigned char bytes[12];
  if (!platform::secureRandom(bytes, sizeof bytes)) return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// A request without the parameter is refused before any comparison.
bool keyMatches(const httplib::Request& req, const std::string& key) {
  return req.has_param("k") && tokenMatches(req.get_param_value("k"), key);
}

// The handlers hold their own copies of the key, since they run long after this call has returned.
// httplib tries patterns in the order they were added, so the ".*" routes must stay last or they
// would hide the others.
void installReceiverRoutes(httplib::Server& server, const std::string& key) {
  auto page = [key](const httplib::Request& req, httplib::Response& res) {
    if (!keyMatches(req, key)) return replyError(res, 403, "Ugyldigt link – scan QR-koden igen.");
    const EmbeddedFile* file = findStaticFile("/mobil.html");
    if (!file) return replyError(res, 404, "404 page not found");
    res.set_header("Cache-Control", "no-store");
    res.status = 200;
    res.set_content(std::string(file->bytes), "text/html; charset=utf-8");
  };
  auto upload = [key](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    // PUT, PATCH and DELETE share this handler and get the same 403 as a wrong key. The check
    // comes before the reader is used, so a refused body is not collected.
    if (req.method != "POST" || !keyMatches(req, key)) return replyError(res, 403, "forbidden");
    std::string body;
    // Reserves at most 8 MiB up front; a larger image makes the string grow as it arrives.
    body.reserve(std::min<size_t>(kImageReadLimit, 8u << 20));
    bool read = reader([&](const char* data, size_t n) {
      // Keeps the first kImageReadLimit bytes and drops the rest. Returning true all the same lets
      // the reader go on to the end of the body, so the phone can still get a reply. With room for
      // 2 more bytes, a chunk of 5 adds 2.
      if (body.size() < kImageReadLimit) body.append(data, std::min(n, kImageReadLimit - body.size()));
      return true;
    });
    if (!read) return replyError(res, 400, "forespørgslen kunne ikke læses");
    auto saved = saveInbox(body, "mobil");
    if (!saved) return replyError(res, 400, saved.error());
    replyJSON(res, {{"ok", true}, {"fil", *saved}});
  };
  auto uploadPlain = [](const httplib::Request&, httplib::Response& res) { replyError(res, 403, "forbidden"); };
  auto notFound = [](const httplib::Request&, httplib::Response& res) { replyError(res, 404, "404 page not found"); };
  auto notFoundReader = [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
    replyError(res, 404, "404 page not found");
  };

  server.Get("/m", page);
  server.Options("/m", page);
  // The form with a ContentReader keeps httplib from loading the body into memory first; the page
  // has no use for it.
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

// The private IPv4 ranges: 172.16.x.x to 172.31.x.x count, 172.32.x.x does not.
bool isPrivate(const std::array<std::uint8_t, 4>& a) {
  return a[0] == 10 || (a[0] == 172 && a[1] >= 16 && a[1] <= 31) || (a[0] == 192 && a[1] == 168);
}

}  // namespace

// Sorts the addresses a phone could probably reach, best guess first. Interfaces that are down,
// loopback, without IPv4 or outside the private ranges are left out; virtual ones only sink, since
// the name is no proof.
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
    // The names are compared in lower case because kVirtual and the tests below are written that
    // way.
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
    // A name can be both physical and virtual: "vEthernet" at 192.168.x.x gets 30 + 5 - 25 = 10.
    // "wlan0" at 192.168.x.x gets 35, "docker0" at 172.17.x.x gets 10 - 25 = -15.
    int score = b[0] == 192 ? 30 : b[0] == 10 ? 20 : 10;
    if (physical) score += 5;
    if (isVirtual) score -= 25;
    char ip[16];
    std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    cands.push_back({ip, score});
  }
  // Stable, so addresses with equal scores keep the order in which the system listed them.
  std::stable_sort(cands.begin(), cands.end(), [](const Cand& x, const Cand& y) { return x.score > y.score; });
  std::vector<std::string> out;
  for (auto& c : cands) out.push_back(std::move(c.ip));
  return out;
}

// Only builds the server; binding the port and listening are left to the caller.
std::unique_ptr<httplib::Server> makeReceiver(const std::string& key, const ReceiverLimits& limits) {
  auto server = std::make_unique<ReceiverServer>(limits);
  // Bodies beyond the image limit are read and dropped (the route refuses
  // them by size); this only bounds what one request may send at all.
  server->set_payload_max_length(256ull * 1024 * 1024);
  installReceiverRoutes(*server, key);
  return server;
}

// A set KIVO_LAN_IP replaces the search and is used as it stands, without ranking or the private
// range test.
std::vector<std::string> lanIPs() {
  std::string fixed = platform::env("KIVO_LAN_IP");
  if (!fixed.empty()) return {fixed};
  return rankLanAddresses(platform::interfaceAddresses());
}

std::expected<std::vector<std::string>, std::string> startMobile() {
  ReceiverState& st = receiver();
  // Held to the end, so two calls at once start one server and the second finds it running.
  std::lock_guard guard(st.lock);
  if (st.key.empty()) {
    std::string key = newPhoneKey();
    if (key.empty()) return std::unexpected("kan ikke danne en nøgle til telefonen");
    auto server = makeReceiver(key, ReceiverLimits{});
    int port = 0;
    // Cleared before each attempt, so that an error read below comes from the binding and not from
    // earlier work; 0 then leads to the general message.
    errno = 0;
    if (server->bind_to_port("0.0.0.0", kReceiverPort)) {
      port = kReceiverPort;
    } else {
      errno = 0;
      port = server->bind_to_any_port("0.0.0.0");
    }
    if (port <= 0) {
      int err = errno;
      return std::unexpected(err ? platform::errorText(err) : std::string("ingen ledig port"));
    }
    // The raw pointer stays valid when the unique_ptr moves into the state, since the move does
    // not move the server itself.
    httplib::Server* raw = server.get();
    std::thread([raw] { raw->listen_after_bind(); }).detach();
    st.server = std::move(server);
    // Stored only after the port is bound: a failed start leaves the key empty, and the next call
    // tries again with a new one.
    st.key = key;
    st.port = port;
    logLine("mobil-modtager kører på port " + std::to_string(port));
  }
  // Looked up on each call, so after a change of network the links show the new addresses while
  // key and port stay the same.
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
  // Without an address the reply has null for "urls", not an empty list.
  nlohmann::json list = nullptr;
  if (!urls->empty()) list = *urls;
  replyJSON(res, {{"urls", list}});
}

}  // namespace kivo
