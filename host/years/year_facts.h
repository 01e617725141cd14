// What the host holds a year to between saves, whatever program sends the
// save: the record of changes ("aendringer") only grows at its end, and the
// closed period ("Lås regnskabet til og med", settings.laastTil) stays as it
// was: no posting dated on or before the lock date comes, changes or goes,
// and the lock date moves back only with an entry in the record saying so.
// The page keeps these rules itself; the host keeps them for every caller
// that holds the access token.
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The postings dated on or before a lock date, as a sum of keyed hashes of
// their contents and their number. Equal sums and counts: the same postings,
// whatever the order of the list or of their fields, and however their
// numbers are written (1234.5 or 1234.50).
struct LockedPostings {
  std::uint64_t sum = 0;
  std::uint64_t count = 0;
  bool operator==(const LockedPostings&) const = default;
};

struct YearFacts {
  bool recordIsText = true;  // aendringer is missing, null or a text
  std::string record;        // its text, "" when none
  std::string lockDate;      // settings.laastTil when it is a date (YYYY-MM-DD), else ""
  LockedPostings locked;     // the postings under lockDate
  LockedPostings lockedAt;   // the postings under the date asked for (factsOf's `at`)
};

// The facts of a parsed accounts document; `at` names a second lock date to
// sum the postings under (a stored year's, so a save can be held to it).
YearFacts factsOf(simdjson::dom::element root, std::string_view at);
YearFacts factsOf(const nlohmann::json& root, std::string_view at);

// Why a save whose document has the facts `next` (its lockedAt taken at the
// stored lock date) may not replace the stored year with the facts
// `stored`, as a Danish sentence; nothing when it may.
std::optional<std::string> saveRefusal(const YearFacts& stored, const YearFacts& next);

// Whether the lines of a record after its first `from` bytes hold an entry
// of the kind `art` ("<step> <art> <ids>[ <json>]" a line).
bool recordAddsKind(std::string_view record, std::size_t from, std::string_view art);

// The record `mine` with the entries of `other` that it lacks added at its
// end, each at its own moment, and then one entry of the kind `art` with the
// details `efter` (a JSON object) at the moment `now` (seconds since 1970):
// what a restore leaves, so that the record of neither side is lost.
std::string mergedRecord(std::string_view mine, std::string_view other, std::string_view art,
                         const nlohmann::json& efter, std::int64_t now);

// The document's text with its top-level "aendringer" set to `record`, every
// other byte as it was; nothing when the text is no JSON object.
std::optional<std::string> withRecord(std::string_view doc, std::string_view record);

}  // namespace kivo
