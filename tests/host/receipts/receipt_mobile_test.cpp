#include "receipts/mobile.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "temp_dir.h"
#include "test_socket.h"

using namespace std::chrono_literals;
using kivo::platform::InterfaceAddress;

namespace {

InterfaceAddress addr(std::string name, std::array<std::uint8_t, 4> ip, bool up = true, bool loopback = false) {
  return {std::move(name), up, loopback, ip};
}

}  // namespace

TEST(RankLanAddresses, ScoresAndOrders) {
  struct Case {
    std::string what;
    std::vector<InterfaceAddress> in;
    std::vector<std::string> want;
  };
  InterfaceAddress v6only{"wlan0", true, false, std::nullopt};
  const Case cases[] = {
      {"the Windows names",
       {addr("vEthernet (WSL)", {172, 20, 0, 1}), addr("Ethernet", {10, 0, 0, 5}), addr("Wi-Fi", {192, 168, 1, 20})},
       {"192.168.1.20", "10.0.0.5", "172.20.0.1"}},
      {"Linux names: wired and wireless over bridges, containers and tunnels",
       {addr("docker0", {172, 17, 0, 1}), addr("br-5f2a", {192, 168, 49, 1}), addr("virbr0", {192, 168, 122, 1}),
        addr("veth12ab", {10, 1, 1, 1}), addr("tailscale0", {10, 64, 0, 2}), addr("wg0", {10, 8, 0, 2}),
        addr("enp3s0", {10, 0, 0, 7}), addr("wlp2s0", {192, 168, 1, 44})},
       // 35, 25, then the bridges at 30 - 25, the tunnels at 20 - 25 and docker at 10 - 25.
       {"192.168.1.44", "10.0.0.7", "192.168.49.1", "192.168.122.1", "10.1.1.1", "10.64.0.2", "10.8.0.2",
        "172.17.0.1"}},
      {"equal scores keep their order; a plain name gets no bonus",
       {addr("eth1", {192, 168, 0, 9}), addr("eth0", {192, 168, 0, 3}), addr("usb0", {192, 168, 42, 1})},
       {"192.168.0.9", "192.168.0.3", "192.168.42.1"}},
      {"only private IPv4 on interfaces that are up and not loopback",
       {addr("lo", {127, 0, 0, 1}, true, true), addr("lo", {10, 0, 0, 1}, true, true),
        addr("wlan0", {192, 168, 1, 5}, false), addr("eth0", {8, 8, 8, 8}), addr("eth0", {169, 254, 3, 4}),
        addr("eth0", {172, 15, 0, 1}), addr("eth0", {172, 32, 0, 1}), addr("eth0", {192, 169, 0, 1}),
        addr("eth0", {11, 0, 0, 1}), v6only, addr("eth0", {172, 31, 255, 254})},
       {"172.31.255.254"}},
      {"none usable", {addr("lo", {127, 0, 0, 1}, true, true)}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kivo::rankLanAddresses(c.in), c.want) << c.what;
  }
}

namespace {

// A receiver with short limits on 127.0.0.1, served on a thread.
class Receiver {
 public:
  explicit Receiver(kivo::ServerLimits limits) : server_(kivo::makeReceiver(kKey, limits)) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  ~Receiver() {
    server_->stop();
    thread_.join();
  }
  int port() const { return port_; }
  size_t openConnections() const { return static_cast<const kivo::GuardedServer&>(*server_).openConnections(); }
  static constexpr const char* kKey = "0123456789abcdef01234567";

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

using testsock::Fd;
using testsock::connectTo;

void sendText(Fd fd, const std::string& s) { (void)testsock::sendBytes(fd, s.data(), s.size()); }

// How long a case waits for what it expects: far more than the limit it
// shortens, far less than the limits it leaves long, so the outcome does not
// depend on the machine's speed.
constexpr std::chrono::milliseconds kPatience = 60s;

// The receiver's limits with every time limit long; a case shortens the one
// it is about.
kivo::ServerLimits patientLimits() {
  kivo::ServerLimits limits = kivo::receiverLimits();
  limits.headerDeadline = 120s;
  limits.idleKeepAlive = 120s;
  limits.readStall = 120s;
  limits.writeStall = 120s;
  return limits;
}

// Reads until the peer closes or `limit` passes; true when it closed.
bool closedWithin(Fd fd, std::chrono::milliseconds limit, std::string* got = nullptr) {
  auto end = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    if (!testsock::readable(fd, std::chrono::milliseconds(left))) continue;
    long n = testsock::receive(fd, buf, sizeof buf);
    if (n <= 0) return true;
    if (got) got->append(buf, static_cast<size_t>(n));
  }
}

// Waits until pred() holds, at most limit; whether it held.
template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = kPatience) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

const std::string kHead = std::string("POST /m/upload?k=") + Receiver::kKey + " HTTP/1.1\r\nHost: x\r\n";

}  // namespace

TEST(Receiver, AHeadThatDripsInIsCutAtTheHeaderTime) {
  kivo::ServerLimits limits = patientLimits();
  limits.headerDeadline = 400ms;
  Receiver rx(limits);
  Fd fd = connectTo(rx.port());
  ASSERT_NE(fd, testsock::kNone);
  sendText(fd, kHead);
  auto t0 = std::chrono::steady_clock::now();
  // One header line every 100 ms keeps each read short but never ends the head.
  std::thread drip([fd] {
    for (int i = 0; i < 600; ++i) {
      if (testsock::sendBytes(fd, "X-a: b\r\n", 8) < 0) break;
      std::this_thread::sleep_for(100ms);
    }
  });
  std::string got;
  EXPECT_TRUE(closedWithin(fd, kPatience, &got));
  // Cut by the deadline, not refused for its form.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 350ms);
  EXPECT_EQ(got.find("200 OK"), std::string::npos) << got;
  drip.join();
  testsock::closeFd(fd);
}

TEST(Receiver, AnOversizeHeadIsRefused) {
  kivo::ServerLimits limits = kivo::receiverLimits();
  Receiver rx(limits);
  Fd fd = connectTo(rx.port());
  std::string head = kHead;
  for (int i = 0; i < 1000; ++i) head += "X-" + std::to_string(i) + ": " + std::string(80, 'a') + "\r\n";
  sendText(fd, head);
  std::string got;
  EXPECT_TRUE(closedWithin(fd, kPatience, &got));
  EXPECT_EQ(got.find("200 OK"), std::string::npos) << got;
  testsock::closeFd(fd);
}

TEST(Receiver, AStalledBodyIsCutAndStoresNothing) {
  TempDataDir dir;
  kivo::ServerLimits limits = patientLimits();
  limits.readStall = 300ms;
  Receiver rx(limits);
  Fd fd = connectTo(rx.port());
  sendText(fd, kHead + "Content-Length: 1000\r\n\r\n\xFF\xD8\x00\x00");
  EXPECT_TRUE(closedWithin(fd, kPatience));
  testsock::closeFd(fd);
  EXPECT_FALSE(dir.exists("bilag/indbakke"));
}

TEST(Receiver, ConnectionsBeyondTheCapAreClosedAtOnceWhileTheOthersAreServed) {
  TempDataDir dir;
  kivo::ServerLimits limits = patientLimits();
  limits.maxConnections = 2;
  Receiver rx(limits);
  // Two idle connections hold both places.
  Fd a = connectTo(rx.port()), b = connectTo(rx.port());
  EXPECT_TRUE(waitFor([&] { return rx.openConnections() == 2; }));
  // The two idle for two minutes, so a close within the patience is the cap's.
  Fd c = connectTo(rx.port());
  EXPECT_TRUE(closedWithin(c, kPatience));
  testsock::closeFd(c);
  testsock::closeFd(a);
  testsock::closeFd(b);
  // Once they are gone, an upload goes through.
  EXPECT_TRUE(waitFor([&] { return rx.openConnections() == 0; }));
  httplib::Client cli("127.0.0.1", rx.port());
  auto res = cli.Post(std::string("/m/upload?k=") + Receiver::kKey, std::string("\xFF\xD8\x01\x02", 4), "image/jpeg");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("\"fil\":\"indbakke/mobil_"), std::string::npos) << res->body;
}
