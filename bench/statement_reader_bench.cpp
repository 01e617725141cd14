// Times the statement reader in-process on a workbook and a CSV file, next to
// the floor of only inflating the workbook's sheet and shared-strings
// entries, and a bare libexpat pass over those entries. Prints one JSON
// object of median milliseconds (CPU time of this thread, which a busy
// machine disturbs less than the wall clock), for bench/statement_reader.js.
#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "statements/statement_reader.h"

using bench::median;
using bench::slurp;

namespace {

// Inflates the named entries of the archive, and hands each chunk to eat.
size_t inflateEntries(const std::string& bytes, const std::function<void(const char*, size_t, bool)>& eat) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
  size_t total = 0;
  static char buf[256 * 1024];
  for (const char* name : {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}) {
    zip_file_t* f = zip_fopen(z, name, 0);
    zip_int64_t n;
    while ((n = zip_fread(f, buf, sizeof buf)) > 0) {
      eat(buf, static_cast<size_t>(n), false);
      total += static_cast<size_t>(n);
    }
    eat(buf, 0, true);
    zip_fclose(f);
  }
  zip_discard(z);
  return total;
}

void XMLCALL noStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL noEnd(void*, const XML_Char*) {}
void XMLCALL noText(void*, const XML_Char*, int) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "brug: %s statement.xlsx statement.csv runs\n", argv[0]);
    return 2;
  }
  const std::string xlsx = slurp(argv[1]), csv = slurp(argv[2]);
  const int runs = std::atoi(argv[3]);
  size_t rowsX = kivo::parseTable(xlsx)->rowCount(), rowsC = kivo::parseTable(csv)->rowCount();
  size_t inflated = inflateEntries(xlsx, [](const char*, size_t, bool) {});

  double reader = median(runs, [&] { (void)kivo::parseTable(xlsx); });
  double readerJson = median(runs, [&] { (void)kivo::parseTable(xlsx)->json(); });
  double floor = median(runs, [&] { inflateEntries(xlsx, [](const char*, size_t, bool) {}); });
  double expat = median(runs, [&] {
    XML_Parser p = nullptr;
    inflateEntries(xlsx, [&](const char* d, size_t n, bool last) {
      if (!p) {
        p = XML_ParserCreate(nullptr);
        XML_SetElementHandler(p, noStart, noEnd);
        XML_SetCharacterDataHandler(p, noText);
      }
      XML_Parse(p, d, static_cast<int>(n), last);
      if (last) {
        XML_ParserFree(p);
        p = nullptr;
      }
    });
  });
  double csvMs = median(runs, [&] { (void)kivo::parseTable(csv); });
  double csvJson = median(runs, [&] { (void)kivo::parseTable(csv)->json(); });
  std::printf(
      "{\"xlsxRows\":%zu,\"csvRows\":%zu,\"inflatedBytes\":%zu,\"xlsxMs\":%.3f,\"xlsxJsonMs\":%.3f,"
      "\"floorMs\":%.3f,\"expatMs\":%.3f,\"csvMs\":%.3f,\"csvJsonMs\":%.3f}\n",
      rowsX, rowsC, inflated, reader, readerJson, floor, expat, csvMs, csvJson);
}
