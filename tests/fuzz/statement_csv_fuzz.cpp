// parseCSV on any bytes: never a crash, and a table it gives keeps the
// reader's promises.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "statements/statement_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto table = kivo::parseCSV(bytes);
  if (!table) return 0;
  if (table->rowCount() == 0 || table->rowCount() > kivo::kMaxRows) std::abort();
  for (size_t r = 0; r < table->rowCount(); r++) {
    bool anyText = false;
    for (auto cell : table->row(r)) {
      if (kivo::trimSpace(cell) != cell) std::abort();
      anyText |= !cell.empty();
    }
    if (!anyText) std::abort();
  }
  (void)table->json();
  return 0;
}
