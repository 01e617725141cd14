/*
 * Turns random bytes from the platform into hexadecimal text.
 */
#include "util/random_key.h"

#include <vector>

#include "platform/platform.h"

namespace kivo {

std::string randomHexKey(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (!platform::secureRandom(raw.data(), raw.size())) return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : raw) {
    // The byte 0xA7 gives "a" from its high half, then "7".
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace kivo
