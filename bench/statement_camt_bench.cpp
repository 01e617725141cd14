// Times the statement reader in-process on one camt.053 file: the table
// alone (parseTable), with the JSON reply, and a bare libexpat pass over the
// same bytes (the floor of any reader built on it). Prints one JSON object of
// median milliseconds of processor time (which a busy machine disturbs less
// than the wall clock), for bench/statement_camt.js. With a fourth argument
// it also writes the table's rows there as JSON, so the baseline's lines can
// be compared with ours.
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

void XMLCALL noStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL noEnd(void*, const XML_Char*) {}
void XMLCALL noText(void*, const XML_Char*, int) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "brug: %s kontoudtog.xml runs [rows.json]\n", argv[0]);
    return 2;
  }
  const std::string xml = slurp(argv[1]);
  const int runs = std::atoi(argv[2]);
  auto table = kivo::parseTable(xml);
  if (!table || !table->camt) {
    std::fprintf(stderr, "%s\n", table ? "ikke camt" : table.error().c_str());
    return 1;
  }
  if (argc == 4) {
    std::string rows;
    table->appendRowsJson(rows);
    std::ofstream(argv[3], std::ios::binary) << rows;
  }
  double reader = median(runs, [&] { (void)kivo::parseTable(xml); });
  double withJson = median(runs, [&] { (void)kivo::parseTable(xml)->json(); });
  double expat = median(runs, [&] {
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetElementHandler(p, noStart, noEnd);
    XML_SetCharacterDataHandler(p, noText);
    XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1);
    XML_ParserFree(p);
  });
  std::printf("{\"bytes\":%zu,\"rows\":%zu,\"ms\":%.3f,\"jsonMs\":%.3f,\"expatMs\":%.3f}\n", xml.size(),
              table->rowCount(), reader, withJson, expat);
}
