// The Linux side of the platform layer's sockets: BSD sockets and poll.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/platform.h"

namespace kivo::platform {

// Puts the BSD socket calls behind results a caller can branch on without knowing poll or the send
// and receive flags. Sending and receiving return at once whatever mode the socket is in; the
// waiting happens in waitForSocket. A failed system call leaves its reason in errno, which
// lastSocketError reads, so ask before another call changes it.
int lastSocketError() { return errno; }

void clearSocketError() { errno = 0; }

void prepareListeningSocket(Socket sock) {
  // SO_REUSEADDR only: SO_REUSEPORT would let a second program (a second
  // start of ours, on other data) listen on a port we hold and take part of
  // our connections. The quick rebinding after a restart is kept.
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

void listenWide(Socket sock) { ::listen(sock, SOMAXCONN); }

void prepareConnection(Socket sock) {
  int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int waitForSocket(Socket sock, bool forWriting, std::chrono::milliseconds limit) {
  if (limit.count() <= 0) return 0;
  const short events = forWriting ? POLLOUT : POLLIN;
  pollfd p{sock, events, 0};
  for (;;) {
    // poll takes an int of milliseconds, so a longer limit is cut to 2^30 ms, about 12 days. An
    // unchecked cast could turn negative, which poll takes as no limit.
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(limit.count(), 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    // poll reports these two unasked. They count as failure only without the wanted event: POLLERR
    // together with POLLIN still gives 1, so waiting bytes can be read.
    if (n > 0 && (p.revents & (POLLERR | POLLNVAL)) && !(p.revents & events)) return -1;
    return n;
  }
}

std::ptrdiff_t sendSome(Socket sock, const char* data, std::size_t n, bool& wouldBlock) {
  wouldBlock = false;
  for (;;) {
    ssize_t sent = ::send(sock, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return sent;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wouldBlock = true;
      return 0;
    }
    return -1;
  }
}

std::ptrdiff_t receiveSome(Socket sock, char* into, std::size_t n) {
  for (;;) {
    ssize_t got = ::recv(sock, into, n, MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    // Nothing there yet is -1 with errno EAGAIN or EWOULDBLOCK, which is how a caller tells it
    // from a broken connection.
    return got;
  }
}

bool socketAddress(Socket sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return false;
  char buf[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    port = ntohs(a->sin6_port);
  } else {
    // Another address family still returns true, with an empty ip.
    port = 0;
  }
  ip = buf;
  return true;
}

void closeConnection(Socket sock) {
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

}  // namespace kivo::platform
