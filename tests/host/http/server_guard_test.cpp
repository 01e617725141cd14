// The guarded server against clients that are slow, idle, stalled or many.
// Each case shortens only the limit it is about and waits for what it
// asserts (a close, a count, a reply), never for a clock: the other limits
// are long, so none of them expires while a slow machine (Wine, a busy CI)
// is still setting the case up.
#include "http/server_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_socket.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Limits that no case reaches unless it shortens one itself.
kivo::ServerLimits longLimits() {
  kivo::ServerLimits l;
  l.headerDeadline = 120s;
  l.idleKeepAlive = 120s;
  l.readStall = 120s;
  l.writeStall = 120s;
  return l;
}

// How long a case waits for what it expects: far more than any shortened
// limit, far less than the long ones.
constexpr std::chrono::milliseconds kPatience = 60s;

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
bool waitFor(Pred pred, std::chrono::milliseconds limit = kPatience) {
  auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// One request on a fresh connection; what came back before the server
// closed it.
Received quickGet(int port) {
  Fd fd = connectTo(port);
  sendText(fd, "GET /small HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  Received r = readUntilClosed(fd, kPatience);
  testsock::closeFd(fd);
  return r;
}

}  // namespace

TEST(GuardedServer, WholeHeaderMustArriveInTime) {
  kivo::ServerLimits l = longLimits();
  l.headerDeadline = 600ms;
  Served s(l);
  Fd fd = connectTo(s.port);
  auto start = Clock::now();
  sendText(fd, "GET /small HTTP/1.1\r\n");
  // One header byte every 100 ms: every single read is quick, the whole
  // header (a minute of it) is not. The server must cut it before its end.
  std::string header = "X-Slow: " + std::string(600, 'a') + "\r\n\r\n";
  bool closed = false;
  for (char c : header) {
    if (testsock::sendBytes(fd, &c, 1) != 1) {
      closed = true;  // the server is gone from the other end already
      break;
    }
    Received r = readUntilClosed(fd, 100ms);
    if (r.closed || !r.bytes.empty()) {
      closed = true;
      EXPECT_EQ(r.bytes.find("200 OK"), std::string::npos);
      break;
    }
  }
  testsock::closeFd(fd);
  EXPECT_TRUE(closed) << "the whole slow header was taken";
  // Cut by the deadline, not before it.
  EXPECT_GE(Clock::now() - start, 550ms);
}

TEST(GuardedServer, SlowBodyIsNoSlowHeader) {
  kivo::ServerLimits l = longLimits();
  l.headerDeadline = 300ms;
  Served s(l);
  Fd fd = connectTo(s.port);
  sendText(fd, "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\nConnection: close\r\n\r\n");
  for (int i = 0; i < 10; i++) {
    std::this_thread::sleep_for(100ms);  // a second in all, past the header deadline
    sendText(fd, "b");
  }
  Received r = readUntilClosed(fd, kPatience);
  testsock::closeFd(fd);
  EXPECT_NE(r.bytes.find("200 OK"), std::string::npos) << r.bytes;
  EXPECT_TRUE(r.bytes.ends_with("\r\n\r\n10")) << r.bytes;
}

TEST(GuardedServer, IdleKeepAliveIsClosedByTheServer) {
  // Every other limit is two minutes, so a close within the patience can
  // only be the idle limit's.
  kivo::ServerLimits l = longLimits();
  l.idleKeepAlive = 400ms;
  Served s(l);
  Fd fd = connectTo(s.port);
  sendText(fd, "GET /small HTTP/1.1\r\nHost: x\r\n\r\n");
  Received r = readUntilClosed(fd, kPatience);
  testsock::closeFd(fd);
  EXPECT_NE(r.bytes.find("200 OK"), std::string::npos);
  EXPECT_TRUE(r.closed);

  // A connection that never sends a request goes the same way.
  fd = connectTo(s.port);
  EXPECT_TRUE(readUntilClosed(fd, kPatience).closed);
  testsock::closeFd(fd);
  EXPECT_TRUE(waitFor([&] { return s.server.openConnections() == 0u; })) << s.server.openConnections();
}

TEST(GuardedServer, StalledReaderIsCutOff) {
  kivo::ServerLimits l = longLimits();
  l.writeStall = 400ms;
  Served s(l);
  Fd fd = connectTo(s.port, 4096);
  sendText(fd, "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
  // Reading nothing until the server has taken the connection in and then
  // given up on it.
  EXPECT_TRUE(waitFor([&] { return s.server.openConnections() == 1u; })) << s.server.openConnections();
  EXPECT_TRUE(waitFor([&] { return s.server.openConnections() == 0u; })) << s.server.openConnections();
  Received r = readUntilClosed(fd, kPatience);
  testsock::closeFd(fd);
  EXPECT_TRUE(r.closed);
  EXPECT_LT(r.bytes.size(), size_t(32 << 20)) << "the whole reply went out";
}

TEST(GuardedServer, ManySlowClientsDoNotDelayOthers) {
  // No limit expires during the case: the slow ones stay open however long
  // the machine takes to open them.
  Served s(longLimits());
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
  // A quick request is answered while every slow one is still held: it
  // waited for none of them.
  Received quick = quickGet(s.port);
  EXPECT_NE(quick.bytes.find("200 OK"), std::string::npos) << quick.bytes;
  EXPECT_GE(s.server.openConnections(), slow.size());
  for (Fd fd : slow) testsock::closeFd(fd);
}

TEST(GuardedServer, BigBodyThenNextRequestOnOneConnection) {
  // A body read in large pieces must leave what follows it (the next
  // request, sent in the same breath) to that request.
  Served s(longLimits());
  Fd fd = connectTo(s.port);
  std::string body(3'000'001, 'b');
  sendText(fd, "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body +
                   "GET /small HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  Received r = readUntilClosed(fd, kPatience);
  testsock::closeFd(fd);
  auto echoed = r.bytes.find("\r\n\r\n3000001HTTP/1.1 200 OK");
  EXPECT_NE(echoed, std::string::npos) << r.bytes.substr(0, 200);
  EXPECT_TRUE(r.bytes.ends_with("\r\n\r\nok")) << r.bytes.substr(r.bytes.size() > 200 ? r.bytes.size() - 200 : 0);
}

TEST(GuardedServer, CapsConnectionsInAllAndPerClient) {
  for (auto [inAll, perClient] : {std::pair<size_t, size_t>{3, 0}, {10, 3}}) {
    kivo::ServerLimits l = longLimits();
    l.maxConnections = inAll;
    l.maxPerClient = perClient;
    Served s(l);
    std::vector<Fd> held;
    for (int i = 0; i < 3; i++) held.push_back(connectTo(s.port));
    EXPECT_TRUE(waitFor([&] { return s.server.openConnections() == 3u; })) << s.server.openConnections();
    // One more is closed at once, unanswered (the held ones idle for two
    // minutes, so a close within the patience is the cap's).
    Received refused = quickGet(s.port);
    EXPECT_TRUE(refused.closed) << inAll << "/" << perClient;
    EXPECT_EQ(refused.bytes, "") << inAll << "/" << perClient;
    testsock::closeFd(held.back());
    held.pop_back();
    EXPECT_TRUE(waitFor([&] { return s.server.openConnections() == 2u; })) << s.server.openConnections();
    EXPECT_NE(quickGet(s.port).bytes.find("200 OK"), std::string::npos) << inAll << "/" << perClient;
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
