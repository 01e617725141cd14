// The phone receiver: a second HTTP server on every network interface that
// lets a phone on the same network send receipt photos into the inbox. It
// starts on the first POST /api/mobil/start and runs until the process ends.
// Every link and upload carries the phone key, made fresh in each process.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "http/server_guard.h"
#include "platform/platform.h"

namespace httplib {
struct Response;
class Server;
}

namespace kivo {

struct ApiRequest;

// The port the receiver tries first.
inline constexpr int kReceiverPort = 47800;

// How long one upload's body may take in all; the server itself ends a
// request whose head takes over 10 seconds or whose body stalls.
inline constexpr std::chrono::seconds kReceiverBodyTime{120};

// The receiver's limits for the guarded server: the head within 10 seconds
// and 64 KiB,
// reads and writes that stall for 15 seconds end the connection, 16
// connections at once and 4 per phone address.
ServerLimits receiverLimits();

// The usable addresses among the interfaces' addresses, best first: only
// up, non-loopback interfaces and private IPv4 addresses, scored 192.168 30,
// 10.x 20, 172.16-31 10, plus 5 for a Wi-Fi, WLAN, wireless or Ethernet name
// (Linux wl*/en*/eth* names count as such), minus 25 for a virtual one;
// equal scores keep their order. Pure, for the tests.
std::vector<std::string> rankLanAddresses(const std::vector<platform::InterfaceAddress>& addrs);

// A receiver server for the phone key with the given limits, its routes
// installed, not yet bound. startMobile makes its one with the defaults.
std::unique_ptr<httplib::Server> makeReceiver(const std::string& key, const ServerLimits& limits);

// KIVO_LAN_IP alone when it is set and not empty; else rankLanAddresses of
// the system's interfaces.
std::vector<std::string> lanIPs();

// Starts the receiver once (under the receiver lock) and gives one phone link
// "http://<ip>:<port>/m?k=<key>" per address of lanIPs; or the error text
// when no port could be bound.
std::expected<std::vector<std::string>, std::string> startMobile();

// POST /api/mobil/start.
void handleMobilStart(const ApiRequest& req, httplib::Response& res);

}  // namespace kivo
