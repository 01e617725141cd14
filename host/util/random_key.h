// Keys made from the system's cryptographically secure source: the access
// token and the phone key.
#pragma once

#include <cstddef>
#include <string>

namespace kivo {

// bytes random bytes as lower-case hexadecimal, two digits a byte, high half
// first; the empty text when the source fails.
std::string randomHexKey(std::size_t bytes);

}  // namespace kivo
