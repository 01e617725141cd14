// The flag parser on any argument list (the input split at zero bytes):
// never a crash; a refusal always says why, and help says nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "start/flags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  auto flags = kivo::parseFlags(args);
  if (!flags) {
    if (flags.error().help != flags.error().message.empty()) std::abort();
  }
  return 0;
}
