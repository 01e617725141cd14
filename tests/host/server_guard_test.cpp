// The guarded server against clients that are slow, idle, stalled or many,
// with short limits so each case takes a moment.
#include "server_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_socket.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

kivo::ServerLimits shortLimits() {
  kivo::ServerLimits l;
  l.headerDeadline = 600ms;
  l.idleKeepAlive = 400ms;
  l.readStall = 3000ms;
  l.writeStall = 400ms;
  return l;
}

// A server on 127.0.0.1 with a small reply at /small, a big one at /big and
// an echo of the body's length at /echo, running until the fixture ends.
class Served {
 public:
  explicit Served(kivo::ServerLimits limits) : server(limits) {
    server.Get("/small", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(32 << 20, 'x'), "text/plain");
    });
    server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Served() {
    server.stop();
    thread.join();
  }
  kivo::GuardedServer server;
  int port = 0;
  std::thread thread;
};

using testsock::Fd;

Fd connectTo(int port, int receiveBuffer = 0) {
  Fd fd = testsock::connectTo(port, receiveBuffer);
  EXPECT_NE(fd, testsock::kNone);
  return fd;
}

void sendText(Fd fd, const std::string& s) { ASSERT_EQ(testsock::sendBytes(fd, s.data(), s.size()), long(s.size())); }

// Reads until the peer closes or the limit passes; what came, and whether
// the peer closed.
struct Received {
  std::string bytes;
  bool closed = false;
};
Received readUntilClosed(Fd fd, std::chrono::milliseconds limit) {
  Received r;
  auto end = Clock::now() + limit;
  char buf[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return r;
    if (!testsock::readable(fd, std::chrono::milliseconds(left))) return r;
    long n = testsock::receive(fd, buf, sizeof buf);
    if (n <= 0) {
      r.closed = true;
      return r;
    }
    r.bytes.append(buf, static_cast<size_t>(n));
  }
}

// Waits until pred() holds, at most limit; whether it held.
template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = 5s) {
  auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// One request on a fresh connection; the reply, or "" when none came in 2 s.
std::string quickGet(int port) {
  Fd fd = connectTo(port);
  sendText(fd, "GET /small HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  Received r = readUntilClosed(fd, 2s);
  testsock::closeFd(fd);
  return r.bytes;
}

}  // namespace

TEST(GuardedServer, WholeHeaderMustArriveInTime) {
  Served s(shortLimits());
  Fd fd = connectTo(s.port);
  auto start = Clock::now();
  sendText(fd, "GET /small HTTP/1.1\r\n");
  // One header byte every 100 ms: every single read is quick, the whole
  // header is not.
  std::string header = "X-Slow: " + std::string(30, 'a') + "\r\n\r\n";
  bool closed = false;
  for (char c : header) {
    if (testsock::sendBytes(fd, &c, 1) != 1) break;
    Received r = readUntilClosed(fd, 100ms);
    if (r.closed || !r.bytes.empty()) {
      closed = true;
      EXPECT_EQ(r.bytes.find("200 OK"), std::string::npos);
      break;
    }
  }
  auto took = Clock::now() - start;
  testsock::closeFd(fd);
  EXPECT_TRUE(closed);
  EXPECT_LT(took, 1500ms);
  EXPECT_GE(took, 550ms);
}

TEST(GuardedServer, SlowBodyIsNoSlowHeader) {
  Served s(shortLimits());
  Fd fd = connectTo(s.port);
  sendText(fd, "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\nConnection: close\r\n\r\n");
  for (int i = 0; i < 10; i++) {
    std::this_thread::sleep_for(100ms);  // a second in all, past the header deadline
    sendText(fd, "b");
  }
  Received r = readUntilClosed(fd, 3s);
  testsock::closeFd(fd);
  EXPECT_NE(r.bytes.find("200 OK"), std::string::npos) << r.bytes;
  EXPECT_TRUE(r.bytes.ends_with("\r\n\r\n10")) << r.bytes;
}

TEST(GuardedServer, IdleKeepAliveIsClosedSoon) {
  Served s(shortLimits());
  Fd fd = connectTo(s.port);
  sendText(fd, "GET /small HTTP/1.1\r\nHost: x\r\n\r\n");
  auto start = Clock::now();
  Received r = readUntilClosed(fd, 3s);
  testsock::closeFd(fd);
  EXPECT_NE(r.bytes.find("200 OK"), std::string::npos);
  EXPECT_TRUE(r.closed);
  EXPECT_LT(Clock::now() - start, 1500ms);

  // A connection that never sends a request goes the same way.
  fd = connectTo(s.port);
  EXPECT_TRUE(readUntilClosed(fd, 3s).closed);
  testsock::closeFd(fd);
}

TEST(GuardedServer, StalledReaderIsCutOff) {
  Served s(shortLimits());
  Fd fd = connectTo(s.port, 4096);
  sendText(fd, "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
  std::this_thread::sleep_for(1500ms);  // reading nothing, far past the write stall
  Received r = readUntilClosed(fd, 5s);
  testsock::closeFd(fd);
  EXPECT_TRUE(r.closed);
  EXPECT_LT(r.bytes.size(), size_t(32 << 20)) << "the whole reply went out";
  EXPECT_EQ(s.server.openConnections(), 0u);
}

TEST(GuardedServer, ManySlowClientsDoNotDelayOthers) {
  Served s(shortLimits());
  std::vector<Fd> slow;
  // More than any fixed pool would hold: half-sent headers and idle
  // connections.
  for (int i = 0; i < 80; i++) {
    Fd fd = connectTo(s.port);
    if (i % 2) sendText(fd, "GET /small HTTP/1.1\r\nX-Partial: ");
    slow.push_back(fd);
  }
  // All of them taken in, each on a thread of its own.
  EXPECT_TRUE(waitFor([&] { return s.server.openConnections() == slow.size(); })) << s.server.openConnections();
  auto start = Clock::now();
  EXPECT_NE(quickGet(s.port).find("200 OK"), std::string::npos);
  EXPECT_LT(Clock::now() - start, 300ms);
  for (Fd fd : slow) testsock::closeFd(fd);
}

TEST(GuardedServer, CapsConnectionsInAllAndPerClient) {
  for (auto [inAll, perClient] : {std::pair<size_t, size_t>{3, 0}, {10, 3}}) {
    kivo::ServerLimits l = shortLimits();
    l.idleKeepAlive = 3000ms;
    l.maxConnections = inAll;
    l.maxPerClient = perClient;
    Served s(l);
    std::vector<Fd> held;
    for (int i = 0; i < 3; i++) held.push_back(connectTo(s.port));
    EXPECT_TRUE(waitFor([&] { return s.server.openConnections() == 3u; })) << s.server.openConnections();
    // One more is closed at once, unanswered.
    EXPECT_EQ(quickGet(s.port), "") << inAll << "/" << perClient;
    testsock::closeFd(held.back());
    held.pop_back();
    EXPECT_TRUE(waitFor([&] { return s.server.openConnections() == 2u; })) << s.server.openConnections();
    EXPECT_NE(quickGet(s.port).find("200 OK"), std::string::npos) << inAll << "/" << perClient;
    for (Fd fd : held) testsock::closeFd(fd);
  }
}

TEST(GuardedServer, OwnHostOnly) {
  struct Case {
    const char* host;
    int port;
    bool own;
  };
  const Case cases[] = {
      {"127.0.0.1:5000", 5000, true},   {"localhost:5000", 5000, true},    {"LocalHost:5000", 5000, true},
      {"127.0.0.1:5001", 5000, false},  {"127.0.0.1", 5000, false},        {"evil.example:5000", 5000, false},
      {"127.0.0.2:5000", 5000, false},  {"localhost.:5000", 5000, false},  {"", 5000, false},
      {":5000", 5000, false},           {"127.0.0.1:05000", 5000, false},  {"x127.0.0.1:5000", 5000, false},
      {"127.0.0.1:5000", -1, false},    {"[::1]:5000", 5000, false},
  };
  for (const auto& c : cases) EXPECT_EQ(kivo::isOwnHost(c.host, c.port), c.own) << c.host << " " << c.port;
}
