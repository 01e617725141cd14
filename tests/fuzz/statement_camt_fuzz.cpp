// parseCamt on any bytes (libexpat, then the statement's rules): never a
// crash, and a table it gives keeps the reader's promises: the header, five
// trimmed cells a row, ISO dates, amounts to the øre, statements that cover
// the rows in order, a deviation exactly when the balances do not add up, a
// period of ISO dates whenever there are rows, and a reply that is JSON.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "statements/statement_camt.h"
#include "statements/statement_reader.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool isDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// "-75.00" in øre; aborts on any other form.
int64_t oere(std::string_view s) {
  bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  check(s.size() >= 4 && s[s.size() - 3] == '.');
  int64_t v = 0;
  for (char c : s) {
    if (c == '.') continue;
    check(c >= '0' && c <= '9');
    v = v * 10 + (c - '0');
  }
  check(!(negative && v == 0));
  return negative ? -v : v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto read = kivo::parseCamt(bytes);
  if (!read || !*read) return 0;
  const kivo::Table& table = **read;
  check(table.camt.has_value());
  const kivo::CamtInfo& info = *table.camt;
  check(!info.statements.empty());
  check(table.rowCount() >= 1 && table.rowCount() <= kivo::kMaxRows + 1);
  auto header = table.row(0);
  check(header.size() == 5 && header[0] == "Dato" && header[3] == "Beløb");
  size_t next = 1, omitted = 0;
  for (const auto& s : info.statements) {
    check(s.firstRow == next);
    next += s.rows;
    omitted += s.omitted;
    int64_t sum = 0;
    for (size_t r = s.firstRow; r < s.firstRow + s.rows; r++) {
      auto cells = table.row(r);
      check(cells.size() == 5 && isDate(cells[0]));
      for (auto cell : cells) check(kivo::trimSpace(cell) == cell);
      sum += oere(cells[3]);
    }
    const kivo::CamtBalance *opbd = nullptr, *prcd = nullptr, *clbd = nullptr;
    for (const auto& b : s.balances) {
      check(b.date.empty() || isDate(b.date));
      auto& slot = b.type == "OPBD" ? opbd : b.type == "PRCD" ? prcd : clbd;
      check(b.type == "OPBD" || b.type == "PRCD" || b.type == "CLBD");
      if (!slot) slot = &b;
    }
    const kivo::CamtBalance* opening = opbd ? opbd : prcd;
    check(s.deviation.empty() == (!opening || !clbd || opening->oere + sum == clbd->oere));
    check(s.fromDate.empty() || isDate(s.fromDate));
    check(s.toDate.empty() || isDate(s.toDate));
    if (s.rows) check(!s.fromDate.empty() && !s.toDate.empty());
  }
  check(next == table.rowCount());
  check(omitted == info.omitted);
  auto reply = nlohmann::json::parse(table.json(), nullptr, false);
  check(reply.is_object() && reply["raekker"].size() == table.rowCount());
  return 0;
}
