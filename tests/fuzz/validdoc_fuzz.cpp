// validDoc on any bytes: never a crash, and an accepted document always
// names a year from 2000 to 2100.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "years/years.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto year = kivo::validDoc(bytes);
  if (year && (*year < 2000 || *year > 2100)) std::abort();
  if (!year && year.error().empty()) std::abort();
  return 0;
}
