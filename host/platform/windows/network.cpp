// The Windows side of the platform layer's network: Winsock (WSAPoll,
// closesocket, WSAGetLastError) and the adapters' addresses.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h:
#include <iphlpapi.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "platform/windows/windows_parts.h"

namespace kivo::platform {

int lastSocketError() { return ::WSAGetLastError(); }

void clearSocketError() { ::WSASetLastError(0); }

void prepareListeningSocket(Socket sock) {
  // Exclusive: no other program may bind the port while we hold it, not
  // even with SO_REUSEADDR (which on Windows would let it take our port).
  BOOL yes = TRUE;
  ::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
}

void listenWide(Socket sock) { ::listen(sock, SOMAXCONN); }

void prepareConnection(Socket sock) {
  BOOL one = TRUE;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  // Winsock has no per-call "don't wait": the connection itself waits for
  // nothing, and the guarded stream waits with WSAPoll where it means to.
  u_long nonBlocking = 1;
  ::ioctlsocket(sock, FIONBIO, &nonBlocking);
}

int waitForSocket(Socket sock, bool forWriting, std::chrono::milliseconds limit) {
  if (limit.count() <= 0) return 0;
  const SHORT events = forWriting ? POLLWRNORM : POLLRDNORM;
  WSAPOLLFD p{sock, events, 0};
  int n = ::WSAPoll(&p, 1, static_cast<INT>(std::min<long long>(limit.count(), 1 << 30)));
  if (n < 0) return -1;
  // A peer that closed reads as readable (the read then sees the end).
  if (n > 0 && (p.revents & (POLLERR | POLLNVAL)) && !(p.revents & (events | POLLHUP))) return -1;
  return n;
}

std::ptrdiff_t sendSome(Socket sock, const char* data, std::size_t n, bool& wouldBlock) {
  wouldBlock = false;
  int sent = ::send(sock, data, static_cast<int>(std::min<std::size_t>(n, 1u << 30)), 0);
  if (sent >= 0) return sent;
  if (::WSAGetLastError() == WSAEWOULDBLOCK) {
    wouldBlock = true;
    return 0;
  }
  return -1;
}

std::ptrdiff_t receiveSome(Socket sock, char* into, std::size_t n) {
  int got = ::recv(sock, into, static_cast<int>(std::min<std::size_t>(n, 1u << 30)), 0);
  return got;
}

bool socketAddress(Socket sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  int len = sizeof addr;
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
    port = 0;
  }
  ip = buf;
  return true;
}

void closeConnection(Socket sock) {
  ::shutdown(sock, SD_BOTH);
  ::closesocket(sock);
}

std::vector<InterfaceAddress> interfaceAddresses() {
  std::vector<InterfaceAddress> out;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buf;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; attempt++) {
    buf.resize(size);
    rc = ::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()),
                                &size);
  }
  if (rc != NO_ERROR) return out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
    // The name a user sees ("Wi-Fi", "Ethernet", "vEthernet (WSL)").
    std::string name = a->FriendlyName ? windows::narrow(a->FriendlyName) : std::string();
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa) continue;
      InterfaceAddress entry;
      entry.name = name;
      entry.up = a->OperStatus == IfOperStatusUp;
      entry.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
      if (sa->sa_family == AF_INET) {
        const auto* sin = reinterpret_cast<const sockaddr_in*>(sa);
        std::array<std::uint8_t, 4> b;
        std::memcpy(b.data(), &sin->sin_addr, 4);
        entry.ipv4 = b;
      } else if (sa->sa_family == AF_INET6) {
        const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(sa);
        if (IN6_IS_ADDR_V4MAPPED(&sin6->sin6_addr)) {
          std::array<std::uint8_t, 4> b;
          std::memcpy(b.data(), sin6->sin6_addr.s6_addr + 12, 4);
          entry.ipv4 = b;
        }
      } else {
        continue;
      }
      out.push_back(std::move(entry));
    }
  }
  return out;
}

}  // namespace kivo::platform
