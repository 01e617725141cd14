#pragma once

#include <cstddef>
#include <string_view>

namespace kivo {

// At most n bytes of s, without cutting a UTF-8 character in two.
inline std::string_view cutUtf8(std::string_view s, std::size_t n) {
  if (s.size() <= n) return s;
  std::size_t end = n;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

}  // namespace kivo
