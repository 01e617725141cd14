// validDoc on any bytes: never a crash, and an accepted document always
// names a year from 2000 to 2100. An accepted document also takes a new
// record of changes (as a restore writes it) and stays the same document
// with that record: the same year, and the record read back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "years/year_facts.h"
#include "years/years.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kivo::YearFacts facts;
  auto year = kivo::validDoc(bytes, 0, facts, "2026-06-30");
  if (year && (*year < 2000 || *year > 2100)) std::abort();
  if (!year && year.error().empty()) std::abort();
  if (!year) return 0;
  std::string record = facts.record + "\n1 gendan - [null,{\"kilde\":\"\\\"æ\\\\\"}]";
  auto again = kivo::withRecord(bytes, record);
  if (!again) std::abort();
  kivo::YearFacts after;
  auto sameYear = kivo::validDoc(*again, 0, after, "2026-06-30");
  if (!sameYear || *sameYear != *year || after.record != record) std::abort();
  if (after.lockDate != facts.lockDate || !(after.lockedAt == facts.lockedAt)) std::abort();
  return 0;
}
