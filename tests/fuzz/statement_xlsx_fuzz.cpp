// parseXLSX on any bytes (libzip, then libexpat on each part): never a
// crash, and a table it gives keeps the reader's promises.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "statements/statement_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto table = kivo::parseXLSX(bytes);
  if (!table) return 0;
  if (table->rowCount() == 0 || table->rowCount() > kivo::kMaxRows) std::abort();
  for (size_t r = 0; r < table->rowCount(); r++) {
    auto cells = table->row(r);
    if (cells.size() > static_cast<size_t>(kivo::kMaxColumn) + 1) std::abort();
    for (auto cell : cells)
      if (kivo::trimSpace(cell) != cell) std::abort();
  }
  (void)table->json();
  return 0;
}
