#include "http/server_guard.h"

#include <charconv>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace kivo {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

thread_local bool* closeAfterReply = nullptr;

// Every connection gets a thread of its own at once, so no number of slow
// clients can hold a queue shut in front of the app window; the cap on
// open connections bounds the threads. shutdown() waits for them all.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      running_++;
    }
    auto job = [this, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(mutex_);
      if (--running_ == 0) done_.notify_all();
    };
    try {
      std::thread(job).detach();
    } catch (const std::system_error&) {
      // No thread to be had: serve this one connection on the accept
      // thread rather than lose it or end the process.
      job();
    }
  }
  void shutdown() override {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  size_t running_ = 0;
};

using platform::Socket;

int pollFor(Socket sock, bool forWriting, milliseconds limit) { return platform::waitForSocket(sock, forWriting, limit); }

// One connection's socket as httplib reads and writes it. Reads are
// buffered (httplib reads a header byte by byte, and a body in small
// pieces): a header through a small buffer, a body through a large one, so
// a big save arrives in a few dozen reads rather than hundreds. While a header is being
// read, every read is bounded by what is left of the header deadline, so a
// header sent one byte at a time still ends in time.
class GuardedStream : public httplib::Stream {
 public:
  GuardedStream(Socket sock, const ServerLimits& limits) : sock_(sock), limits_(limits) {}

  void startHeader() {
    inHeader_ = true;
    headerBytes_ = 0;
    deadline_ = Clock::now() + limits_.headerDeadline;
  }
  void endHeader() { inHeader_ = false; }

  // Reads and drops n bytes of the connection; false when they do not come.
  bool skip(size_t n) {
    char drop[4096];
    while (n > 0) {
      ssize_t got = read(drop, std::min(n, sizeof drop));
      if (got <= 0) return false;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  bool hasBuffered() const { return pos_ < len_; }

  bool is_readable() const override { return hasBuffered() || pollFor(sock_, false, readLimit()) > 0; }
  bool is_writable() const override { return pollFor(sock_, true, limits_.writeStall) > 0; }

  ssize_t read(char* ptr, size_t size) override {
    if (size == 0) return 0;
    if (!hasBuffered()) {
      if (pollFor(sock_, false, readLimit()) <= 0) return -1;
      // A header larger than the cap is cut off like a late one.
      if (inHeader_ && limits_.maxHeaderBytes > 0 && headerBytes_ >= limits_.maxHeaderBytes) return -1;
      if (!inHeader_ && buf_.size() < kBodyBuffer) buf_.resize(kBodyBuffer);
      size_t room = inHeader_ ? kHeaderBuffer : buf_.size();
      if (size >= room) return receive(ptr, size);
      ssize_t n = receive(buf_.data(), room);
      if (inHeader_ && n > 0) headerBytes_ += static_cast<size_t>(n);
      if (n <= 0) return n;
      pos_ = 0;
      len_ = static_cast<size_t>(n);
    }
    size_t n = std::min(size, len_ - pos_);
    std::memcpy(ptr, buf_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      bool wouldBlock = false;
      std::ptrdiff_t n = platform::sendSome(sock_, ptr, size, wouldBlock);
      if (n < 0) return -1;
      if (!wouldBlock) return n;
      // Nothing fitted: the client reads no more. Wait for room, but not
      // for ever.
      if (pollFor(sock_, true, limits_.writeStall) <= 0) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    platform::socketAddress(sock_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    platform::socketAddress(sock_, false, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  milliseconds readLimit() const {
    if (!inHeader_) return limits_.readStall;
    auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
    return std::min(left, limits_.readStall);
  }
  ssize_t receive(char* into, size_t size) { return platform::receiveSome(sock_, into, size); }

  Socket sock_;
  const ServerLimits& limits_;
  bool inHeader_ = false;
  size_t headerBytes_ = 0;
  Clock::time_point deadline_{};
  static constexpr size_t kHeaderBuffer = 16 * 1024, kBodyBuffer = 256 * 1024;
  std::vector<char> buf_ = std::vector<char>(kHeaderBuffer);
  size_t pos_ = 0, len_ = 0;
};

// What httplib leaves of a request's body on the connection: it reads the
// body of the methods that carry one (POST, PUT, PATCH, DELETE), and none
// for the others, whatever their header says.
struct Unread {
  size_t bytes = 0;
  bool endless = false;  // no length to skip by (chunks), or too long to read on
};

Unread unreadBodyOf(const httplib::Request& req) {
  Unread u;
  const std::string& m = req.method;
  if (m != "GET" && m != "HEAD" && m != "OPTIONS") return u;
  if (req.has_header("Transfer-Encoding")) {
    u.endless = true;
    return u;
  }
  std::string length = req.get_header_value("Content-Length");
  if (length.empty()) return u;
  auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), u.bytes);
  // No route reads such a body: past a mebibyte the connection is closed
  // rather than read on.
  if (ec != std::errc() || end != length.data() + length.size() || u.bytes > (1u << 20)) u.endless = true;
  return u;
}

std::string peerAddress(Socket sock) {
  std::string ip;
  int port = 0;
  platform::socketAddress(sock, true, ip, port);
  return ip;
}

}  // namespace

GuardedServer::GuardedServer(ServerLimits limits) : limits_(limits) {
  new_task_queue = [] { return new ThreadPerConnection; };
  set_tcp_nodelay(true);
  // httplib puts these on every accepted socket; our stream waits with
  // poll itself, so they only back up the limits.
  auto secs = [](milliseconds m) { return static_cast<time_t>((m.count() + 999) / 1000); };
  set_read_timeout(secs(limits_.readStall), 0);
  set_write_timeout(secs(limits_.writeStall), 0);
  // What the replies announce ("Keep-Alive: timeout=N"); well-behaved
  // clients stop reusing the connection before we close it.
  set_keep_alive_timeout(secs(limits_.keepAliveHint));
  set_keep_alive_max_count(1000000);  // announced as "max"; our loop has no such limit
  // httplib's default adds SO_REUSEPORT, which lets a second program (a
  // second start of ours, on other data) listen on a port we hold and take
  // part of our connections. A port in use must count as taken.
  set_socket_options([](socket_t sock) { platform::prepareListeningSocket(sock); });
}

GuardedServer::~GuardedServer() = default;

bool GuardedServer::bind_to_port(const std::string& host, int port, int socket_flags) {
  if (!httplib::Server::bind_to_port(host, port, socket_flags)) return false;
  platform::listenWide(svr_sock_);
  return true;
}

int GuardedServer::bind_to_any_port(const std::string& host, int socket_flags) {
  int port = httplib::Server::bind_to_any_port(host, socket_flags);
  if (port > 0) platform::listenWide(svr_sock_);
  return port;
}

bool GuardedServer::admit(const std::string& client) {
  if (open_.fetch_add(1) >= limits_.maxConnections) {
    open_.fetch_sub(1);
    return false;
  }
  if (limits_.maxPerClient > 0) {
    std::lock_guard lock(perClientMutex_);
    size_t& n = perClient_[client];
    if (n >= limits_.maxPerClient) {
      if (n == 0) perClient_.erase(client);
      open_.fetch_sub(1);
      return false;
    }
    n++;
  }
  return true;
}

void GuardedServer::release(const std::string& client) {
  if (limits_.maxPerClient > 0) {
    std::lock_guard lock(perClientMutex_);
    auto it = perClient_.find(client);
    if (it != perClient_.end() && --it->second == 0) perClient_.erase(it);
  }
  open_.fetch_sub(1);
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  std::string client = limits_.maxPerClient > 0 ? peerAddress(sock) : std::string();
  if (!admit(client)) {
    platform::closeConnection(sock);
    return false;
  }
  platform::prepareConnection(sock);

  GuardedStream strm(sock, limits_);
  bool ok = true;
  bool closeRequested = false;
  closeAfterReply = &closeRequested;
  while (svr_sock_ != INVALID_SOCKET) {
    // Between requests a connection may wait only a little: an idle
    // connection holds a thread.
    if (!strm.hasBuffered() && pollFor(sock, false, limits_.idleKeepAlive) <= 0) break;
    strm.startHeader();
    bool connectionClosed = false;
    bool headerRead = false;
    Unread unread;
    ok = process_request(strm, false, connectionClosed, [&](httplib::Request& req) {
      headerRead = true;
      strm.endHeader();
      unread = unreadBodyOf(req);
    });
    // A header that was cut off, too slow or malformed got its 400; what
    // follows on the connection cannot be trusted to start a request.
    if (!ok || !headerRead || connectionClosed || closeRequested) break;
    // A body that httplib leaves unread (it reads none for GET, HEAD and
    // OPTIONS) must never be taken for the next request on the connection:
    // it is read and dropped by its length, and a connection whose body has
    // no length is closed.
    if (unread.endless || !strm.skip(unread.bytes)) break;
  }
  closeAfterReply = nullptr;
  platform::closeConnection(sock);
  release(client);
  return ok;
}

void closeConnectionAfterReply() {
  if (closeAfterReply) *closeAfterReply = true;
}

bool isOwnHost(std::string_view host, int port) {
  std::string suffix = ":" + std::to_string(port);
  if (port <= 0 || host.size() <= suffix.size() || !host.ends_with(suffix)) return false;
  std::string_view name = host.substr(0, host.size() - suffix.size());
  if (name == "127.0.0.1") return true;
  if (name.size() != 9) return false;
  for (size_t i = 0; i < name.size(); i++)
    if (std::tolower(static_cast<unsigned char>(name[i])) != "localhost"[i]) return false;
  return true;
}

}  // namespace kivo
