// An HTTP server that no slow, idle or stalled client can starve: the whole
// request header must arrive within a deadline, idle keep-alive connections
// are closed after a few seconds, a read or a write that makes no progress
// ends the connection, every connection runs on a thread of its own, and the
// number of open connections (in all, and per client address) is capped so
// a flood is refused instead of queued. Used by the local server and by the
// phone receiver.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace kivo {

struct ServerLimits {
  // From the first byte of a request to the end of its header.
  std::chrono::milliseconds headerDeadline{10000};
  // How long a kept-alive connection may wait for its next request.
  std::chrono::milliseconds idleKeepAlive{8000};
  // The idle time announced to clients, well below idleKeepAlive: a client
  // that sends just as we close loses its request (fetch does not retry a
  // PUT), so the clients that listen stop reusing the connection first.
  std::chrono::milliseconds keepAliveHint{3000};
  // A body read that receives nothing for this long ends the connection.
  std::chrono::milliseconds readStall{10000};
  // A reply write that sends nothing for this long ends the connection.
  std::chrono::milliseconds writeStall{5000};
  // Bytes a request's header may take at most (read in chunks, so the cut
  // comes within one chunk of it); 0 means no cap beyond the deadline.
  size_t maxHeaderBytes = 0;
  // Open connections at most; one more is closed at once.
  size_t maxConnections = 256;
  // Open connections per client address at most; 0 means no such cap (on
  // the loopback every client has the same address).
  size_t maxPerClient = 0;
};

// cpp-httplib's server with its connection loop replaced by one that keeps
// the limits. Handlers, binding and listening are httplib's own.
class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ServerLimits limits = {});
  ~GuardedServer() override;

  const ServerLimits& limits() const { return limits_; }

  // httplib's binding, with a listen backlog wide enough that a burst of
  // connections is not dropped (httplib asks for 5, and a dropped
  // connection waits a second or more before it tries again).
  bool bind_to_port(const std::string& host, int port, int socket_flags = 0);
  int bind_to_any_port(const std::string& host, int socket_flags = 0);

  // Connections open at this moment.
  size_t openConnections() const { return open_.load(); }

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool admit(const std::string& client);
  void release(const std::string& client);

  ServerLimits limits_;
  std::atomic<size_t> open_{0};
  std::mutex perClientMutex_;
  std::map<std::string, size_t> perClient_;
};

// Asks the connection that carries the current request to close once its
// reply is written. Call it from a handler (on the request's own thread),
// for a refusal whose unread body must not be taken for the next request.
void closeConnectionAfterReply();

// True when a Host header names this server as the app window does:
// "127.0.0.1:<port>" or "localhost:<port>" with the port the request came
// in on. Anything else (another name, another port, none) is refused, so a
// page of another site cannot reach us through a name that it controls.
bool isOwnHost(std::string_view host, int port);

}  // namespace kivo
