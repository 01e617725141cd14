// A plain TCP client for the tests that play a misbehaving peer: connect,
// send, wait and receive on raw sockets, the same on every system.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace testsock {

using Fd = kivo::platform::Socket;
#ifdef _WIN32
inline const Fd kNone = INVALID_SOCKET;
#else
inline const Fd kNone = -1;
#endif

// A connection to 127.0.0.1:port, optionally with a small receive buffer;
// kNone when it could not be made.
inline Fd connectTo(int port, int receiveBuffer = 0) {
#ifdef _WIN32
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
#endif
  Fd fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd == kNone) return kNone;
  if (receiveBuffer > 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBuffer), sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
#ifdef _WIN32
    ::closesocket(fd);
#else
    ::close(fd);
#endif
    return kNone;
  }
  return fd;
}

// Sends the bytes (never raising a signal); the count sent, or -1.
inline long sendBytes(Fd fd, const char* data, std::size_t n) {
#ifdef _WIN32
  return ::send(fd, data, static_cast<int>(n), 0);
#else
  return static_cast<long>(::send(fd, data, n, MSG_NOSIGNAL));
#endif
}

// Waits at most limit for bytes (or the end) to arrive; true when they did.
inline bool readable(Fd fd, std::chrono::milliseconds limit) {
#ifdef _WIN32
  WSAPOLLFD p{fd, POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, static_cast<int>(limit.count())) > 0;
#else
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
#endif
}

// What has arrived (at most n bytes); 0 when the peer closed, -1 on failure.
inline long receive(Fd fd, char* into, std::size_t n) {
#ifdef _WIN32
  return ::recv(fd, into, static_cast<int>(n), 0);
#else
  return static_cast<long>(::recv(fd, into, n, 0));
#endif
}

inline void closeFd(Fd fd) {
#ifdef _WIN32
  ::closesocket(fd);
#else
  ::close(fd);
#endif
}

}  // namespace testsock
