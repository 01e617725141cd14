#include "years/year_facts.h"

#include <bit>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"

namespace kivo {
namespace {

// ---------------------------------------------------------------------------
// Keyed hashes of JSON values

// The key is drawn once per process, so no caller can choose postings whose
// hashes add up to those of others.
struct HashKey {
  std::uint64_t k0 = 0x243f6a8885a308d3ull, k1 = 0x13198a2e03707344ull;
};

const HashKey& hashKey() {
  static const HashKey key = [] {
    HashKey k;
    std::uint64_t drawn[2];
    if (platform::secureRandom(drawn, sizeof drawn)) {
      k.k0 ^= drawn[0];
      k.k1 ^= drawn[1];
    }
    return k;
  }();
  return key;
}

// The 128-bit product of a and b, folded to 64 bits: one multiplication
// mixes eight bytes into the whole word.
[[gnu::always_inline]] inline std::uint64_t mum(std::uint64_t a, std::uint64_t b) {
  __uint128_t r = static_cast<__uint128_t>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

constexpr std::uint64_t P0 = 0xa0761d6478bd642full, P1 = 0xe7037ed1a0b428dbull, P2 = 0x8ebc6af09c88c6e3ull,
                        P3 = 0x589965cc75374cc3ull;

std::uint64_t finish(std::uint64_t h) {
  h ^= hashKey().k1;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

enum Tag : std::uint64_t { kNull = 1, kFalse, kTrue, kNumber, kString, kArray, kKey, kObject };

std::uint64_t word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The bytes of a text, sixteen at a time. `padded`: the text's buffer may
// be read up to sixteen bytes past its end (the JSON reader's string buffer
// is), so the last bytes are read whole and masked; else they are copied
// out first. Both give the same hash.
[[gnu::always_inline]] inline std::uint64_t hashText(std::uint64_t seed, std::string_view s, bool padded) {
  const char* p = s.data();
  size_t n = s.size(), i = 0;
  std::uint64_t h = seed ^ (n * P3);
  for (; i + 16 <= n; i += 16) h = mum(word(p + i) ^ P1, word(p + i + 8) ^ h);
  size_t r = n - i;
  char tail[16] = {};
  const char* t = p + i;
  if (!padded && r > 0) {
    std::memcpy(tail, t, r);
    t = tail;
  }
  std::uint64_t a = 0, b = 0;
  if (r > 8) {
    a = word(t);
    b = word(t + 8) & (~0ull >> (8 * (16 - r)));
  } else if (r > 0) {
    a = word(t) & (~0ull >> (8 * (8 - r)));
  }
  return mum(a ^ P1 ^ h, b ^ P2);
}

std::uint64_t hashNumber(double d, std::uint64_t k0) {
  if (d == 0) d = 0;  // -0 and 0 are one number
  return mum(std::bit_cast<std::uint64_t>(d) ^ P2, k0 ^ kNumber);
}

// An object's hash is the sum of its members' hashes, each mixed from its
// key and value: the order of its keys does not count, as it does not for
// the document.
std::uint64_t member(std::uint64_t key, std::uint64_t value) { return mum(key ^ P0, value ^ P1); }
std::uint64_t objectOf(std::uint64_t sum, std::uint64_t n, std::uint64_t k0) { return mum(sum ^ (n * P3), k0 ^ kObject); }

std::uint64_t hashNested(simdjson::dom::element e, std::uint64_t k0);

// A value's hash; the scalars a posting is made of are hashed here, in
// line, and only lists and objects go on to hashNested.
[[gnu::always_inline]] inline std::uint64_t hashDom(simdjson::dom::element e, std::uint64_t k0) {
  using T = simdjson::dom::element_type;
  switch (e.type()) {
    case T::STRING: return hashText(k0 ^ kString, e.get_string().value_unsafe(), true);
    case T::INT64: return hashNumber(static_cast<double>(e.get_int64().value_unsafe()), k0);
    case T::DOUBLE: return hashNumber(e.get_double().value_unsafe(), k0);
    default: return hashNested(e, k0);
  }
}

std::uint64_t hashNested(simdjson::dom::element e, std::uint64_t k0) {
  using T = simdjson::dom::element_type;
  switch (e.type()) {
    case T::NULL_VALUE: return k0 ^ kNull;
    case T::BOOL: return k0 ^ (e.get_bool().value_unsafe() ? kTrue : kFalse);
    case T::INT64: return hashNumber(static_cast<double>(e.get_int64().value_unsafe()), k0);
    case T::UINT64: return hashNumber(static_cast<double>(e.get_uint64().value_unsafe()), k0);
    case T::DOUBLE: return hashNumber(e.get_double().value_unsafe(), k0);
    case T::STRING: return hashText(k0 ^ kString, e.get_string().value_unsafe(), true);
    case T::ARRAY: {
      std::uint64_t h = k0 ^ kArray, n = 0;
      simdjson::dom::array items = e.get_array().value_unsafe();
      for (auto item : items) h = mum(h ^ P0, hashDom(item, k0) ^ P1), n++;
      return mum(h ^ (n * P3), k0 ^ kArray);
    }
    case T::OBJECT: {
      std::uint64_t sum = 0, n = 0;
      simdjson::dom::object fields = e.get_object().value_unsafe();
      for (auto field : fields) sum += member(hashText(k0 ^ kKey, field.key, true), hashDom(field.value, k0)), n++;
      return objectOf(sum, n, k0);
    }
  }
  return k0 ^ kNull;
}

std::uint64_t hashJson(const nlohmann::json& e, std::uint64_t k0) {
  if (e.is_null()) return k0 ^ kNull;
  if (e.is_boolean()) return k0 ^ (e.get<bool>() ? kTrue : kFalse);
  if (e.is_number()) return hashNumber(e.get<double>(), k0);
  if (e.is_string()) return hashText(k0 ^ kString, e.get_ref<const std::string&>(), false);
  if (e.is_array()) {
    std::uint64_t h = k0 ^ kArray, n = 0;
    for (const auto& item : e) h = mum(h ^ P0, hashJson(item, k0) ^ P1), n++;
    return mum(h ^ (n * P3), k0 ^ kArray);
  }
  if (e.is_object()) {
    std::uint64_t sum = 0, n = 0;
    for (const auto& [k, v] : e.items()) sum += member(hashText(k0 ^ kKey, k, false), hashJson(v, k0)), n++;
    return objectOf(sum, n, k0);
  }
  return k0 ^ kNull;
}

// A posting's hash, finished with the second half of the key.
std::uint64_t hashPosting(simdjson::dom::element e, std::uint64_t k0) { return finish(hashDom(e, k0)); }
std::uint64_t hashPosting(const nlohmann::json& e, std::uint64_t k0) { return finish(hashJson(e, k0)); }

// ---------------------------------------------------------------------------
// Facts

bool isIsoDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// A posting is in the closed period when its date is a non-empty text on or
// before the lock date, as the page judges it.
bool lockedOn(std::string_view dato, std::string_view lock) { return !lock.empty() && !dato.empty() && dato <= lock; }

void add(LockedPostings& to, std::uint64_t h) {
  to.sum += h;
  to.count++;
}

// Counts a posting dated `dato` under the document's own lock date and under
// `at`, hashing it (hash()) only when it lies under one of them.
template <typename Hash>
void countPosting(YearFacts& f, std::string_view dato, std::string_view at, Hash hash) {
  bool own = lockedOn(dato, f.lockDate), asked = lockedOn(dato, at);
  if (!own && !asked) return;
  std::uint64_t h = hash();
  if (own) add(f.locked, h);
  if (asked) add(f.lockedAt, h);
}

std::string shownDate(std::string_view iso) {
  return std::string(iso.substr(8, 2)) + "." + std::string(iso.substr(5, 2)) + "." + std::string(iso.substr(0, 4));
}

}  // namespace

YearFacts factsOf(simdjson::dom::element root, std::string_view at) {
  YearFacts f;
  simdjson::dom::object top;
  if (root.get(top) != simdjson::SUCCESS) return f;
  simdjson::dom::array postings;
  bool hasPostings = false;
  // A repeated key counts with its last value, as for every reader of ours.
  for (auto field : top) {
    if (field.key == "aendringer") {
      std::string_view s;
      f.record.clear();
      if (field.value.is_null()) f.recordIsText = true;
      else if (field.value.get(s) == simdjson::SUCCESS) f.recordIsText = true, f.record = s;
      else f.recordIsText = false;
    } else if (field.key == "settings") {
      simdjson::dom::object settings;
      if (field.value.get(settings) != simdjson::SUCCESS) continue;
      for (auto s : settings) {
        if (s.key != "laastTil") continue;
        std::string_view d;
        f.lockDate = s.value.get(d) == simdjson::SUCCESS && isIsoDate(d) ? std::string(d) : std::string();
      }
    } else if (field.key == "posteringer") {
      hasPostings = field.value.get(postings) == simdjson::SUCCESS;
    }
  }
  if (!hasPostings || (f.lockDate.empty() && at.empty())) return f;
  const std::uint64_t k0 = hashKey().k0;
  for (auto p : postings) {
    simdjson::dom::object post;
    if (p.get(post) != simdjson::SUCCESS) continue;
    std::string_view dato;
    bool dated = false;
    for (auto field : post)
      if (field.key == "dato") dated = field.value.get(dato) == simdjson::SUCCESS;
    if (dated) countPosting(f, dato, at, [&] { return hashPosting(p, k0); });
  }
  return f;
}

YearFacts factsOf(const nlohmann::json& root, std::string_view at) {
  YearFacts f;
  if (!root.is_object()) return f;
  if (auto it = root.find("aendringer"); it != root.end() && !it->is_null()) {
    if (it->is_string()) f.record = it->get<std::string>();
    else f.recordIsText = false;
  }
  if (auto s = root.find("settings"); s != root.end() && s->is_object()) {
    if (auto l = s->find("laastTil"); l != s->end() && l->is_string() && isIsoDate(l->get_ref<const std::string&>()))
      f.lockDate = l->get<std::string>();
  }
  auto list = root.find("posteringer");
  if (list == root.end() || !list->is_array() || (f.lockDate.empty() && at.empty())) return f;
  const std::uint64_t k0 = hashKey().k0;
  for (const auto& p : *list) {
    if (!p.is_object()) continue;
    auto d = p.find("dato");
    if (d == p.end() || !d->is_string()) continue;
    countPosting(f, d->get_ref<const std::string&>(), at, [&] { return hashPosting(p, k0); });
  }
  return f;
}

std::optional<std::string> saveRefusal(const YearFacts& stored, const YearFacts& next) {
  const std::string nothing = " Intet er gemt.";
  if (stored.recordIsText && !stored.record.empty()) {
    const std::string& old = stored.record;
    bool continues = next.recordIsText && next.record.size() >= old.size() &&
                     next.record.compare(0, old.size(), old) == 0 &&
                     (next.record.size() == old.size() || next.record[old.size()] == '\n');
    if (!continues)
      return "Ændringerne i regnskabet kan kun blive flere: det, der skulle gemmes, mangler ændringer, som allerede "
             "er gemt, eller har dem skrevet om." + nothing;
  }
  if (!stored.lockDate.empty()) {
    if (next.lockedAt != stored.locked)
      return "Regnskabet er låst til og med " + shownDate(stored.lockDate) +
             ", men det, der skulle gemmes, har en postering i den låste periode, som er tilføjet, rettet eller "
             "slettet." + nothing;
    size_t from = stored.recordIsText ? stored.record.size() : 0;
    if (next.lockDate < stored.lockDate && !recordAddsKind(next.record, from, "laas"))
      return "Låsen af regnskabet er flyttet fra " + shownDate(stored.lockDate) + " til " +
             (next.lockDate.empty() ? std::string("ingen lås") : shownDate(next.lockDate)) +
             " uden en linje om det i ændringerne." + nothing;
  }
  return std::nullopt;
}

namespace {

// Calls line(text) for each non-empty line of s.
template <typename F>
void eachLine(std::string_view s, F line) {
  while (!s.empty()) {
    size_t end = s.find('\n');
    std::string_view l = s.substr(0, end);
    if (!l.empty()) line(l);
    if (end == std::string_view::npos) break;
    s.remove_prefix(end + 1);
  }
}

// The step a line begins with, read as the page reads it (parseInt): an
// optional sign and digits; nothing when there are none.
std::optional<std::int64_t> stepOf(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  bool negative = false;
  if (i < line.size() && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
  size_t digits = i;
  std::int64_t v = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; i++) {
    if (v > (INT64_MAX - 9) / 10) return std::nullopt;
    v = v * 10 + (line[i] - '0');
  }
  if (i == digits) return std::nullopt;
  return negative ? -v : v;
}

// What follows the step of a line: its kind, ids and details.
std::string_view restOf(std::string_view line) {
  size_t space = line.find(' ');
  return space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
}

}  // namespace

bool recordAddsKind(std::string_view record, std::size_t from, std::string_view art) {
  if (from > record.size()) return false;
  bool found = false;
  eachLine(record.substr(from), [&](std::string_view line) {
    std::string_view rest = restOf(line);
    if (rest.substr(0, rest.find(' ')) == art) found = true;
  });
  return found;
}

std::string mergedRecord(std::string_view mine, std::string_view other, std::string_view art,
                         const nlohmann::json& efter, std::int64_t now) {
  // Each entry known by its moment and the rest of its line.
  std::unordered_set<std::string> known;
  std::int64_t t = 0;
  eachLine(mine, [&](std::string_view line) {
    if (auto step = stepOf(line)) t += *step;
    known.insert(std::to_string(t) + " " + std::string(restOf(line)));
  });
  std::string out(mine);
  std::int64_t last = t;
  auto append = [&](std::int64_t at, std::string_view rest) {
    if (!out.empty()) out += '\n';
    out += std::to_string(at - last);
    out += ' ';
    out += rest;
    last = at;
  };
  std::int64_t u = 0;
  eachLine(other, [&](std::string_view line) {
    if (auto step = stepOf(line)) u += *step;
    std::string key = std::to_string(u) + " " + std::string(restOf(line));
    if (!known.insert(key).second) return;
    append(u, restOf(line));
  });
  nlohmann::json tail = nlohmann::json::array({nullptr, efter});
  append(now, std::string(art) + " - " + tail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return out;
}

namespace {

// A small reader of JSON text that knows where each value begins and ends,
// for changing one value of a document without writing the rest anew.
struct Scanner {
  std::string_view s;
  size_t i = 0;

  void blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) i++;
  }
  bool string() {
    if (i >= s.size() || s[i] != '"') return false;
    for (i++; i < s.size(); i++) {
      if (s[i] == '\\') i++;
      else if (s[i] == '"') return ++i, true;
    }
    return false;
  }
  bool value(int depth = 0) {
    blanks();
    if (i >= s.size() || depth > 1024) return false;
    char c = s[i];
    if (c == '"') return string();
    if (c == '{' || c == '[') {
      char close = c == '{' ? '}' : ']';
      i++;
      blanks();
      if (i < s.size() && s[i] == close) return ++i, true;
      for (;;) {
        if (c == '{') {
          blanks();
          if (!string()) return false;
          blanks();
          if (i >= s.size() || s[i] != ':') return false;
          i++;
        }
        if (!value(depth + 1)) return false;
        blanks();
        if (i >= s.size()) return false;
        if (s[i] == ',') {
          i++;
          continue;
        }
        if (s[i] == close) return ++i, true;
        return false;
      }
    }
    // A number or a literal: up to the next delimiter.
    size_t start = i;
    while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ' ' && s[i] != '\t' &&
           s[i] != '\n' && s[i] != '\r')
      i++;
    return i > start;
  }
};

// Whether a key's text (with its quotes, as written) names "aendringer",
// escaped or not.
bool namesRecord(std::string_view quoted) {
  if (quoted == "\"aendringer\"") return true;
  if (quoted.find('\\') == std::string_view::npos) return false;
  auto key = nlohmann::json::parse(quoted, nullptr, false);
  return key.is_string() && key.get<std::string>() == "aendringer";
}

}  // namespace

std::optional<std::string> withRecord(std::string_view doc, std::string_view record) {
  std::string value = nlohmann::json(std::string(record)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  Scanner sc{doc};
  sc.blanks();
  if (sc.i >= doc.size() || doc[sc.i] != '{') return std::nullopt;
  size_t open = sc.i++;
  // The spans of every top-level "aendringer" value (a repeated key is
  // replaced each time, so no reader finds the old record).
  std::vector<std::pair<size_t, size_t>> spans;
  sc.blanks();
  bool empty = sc.i < doc.size() && doc[sc.i] == '}';
  if (sc.i < doc.size() && !empty) {
    for (;;) {
      sc.blanks();
      size_t keyStart = sc.i;
      if (!sc.string()) return std::nullopt;
      bool isRecord = namesRecord(doc.substr(keyStart, sc.i - keyStart));
      sc.blanks();
      if (sc.i >= doc.size() || doc[sc.i] != ':') return std::nullopt;
      sc.i++;
      sc.blanks();
      size_t valueStart = sc.i;
      if (!sc.value()) return std::nullopt;
      if (isRecord) spans.push_back({valueStart, sc.i});
      sc.blanks();
      if (sc.i < doc.size() && doc[sc.i] == ',') {
        sc.i++;
        continue;
      }
      if (sc.i < doc.size() && doc[sc.i] == '}') break;
      return std::nullopt;
    }
  } else if (sc.i >= doc.size()) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(doc.size() + value.size() + 16);
  if (spans.empty()) {
    // No record yet: it becomes the first key.
    out.append(doc.substr(0, open + 1));
    out += "\"aendringer\":" + value + (empty ? "" : ",");
    out.append(doc.substr(open + 1));
    return out;
  }
  size_t at = 0;
  for (auto [from, to] : spans) {
    out.append(doc.substr(at, from - at));
    out += value;
    at = to;
  }
  out.append(doc.substr(at));
  return out;
}

}  // namespace kivo
