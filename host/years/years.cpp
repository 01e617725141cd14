#include "years/years.h"

#include <httplib.h>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>

#include "http/api.h"
#include "http/static_files.h"
#include "platform/platform.h"
#include "start/heartbeat.h"
#include "util/applog.h"
#include "util/local_time.h"
#include "util/os_error.h"
#include "util/process_values.h"
#include "util/utf8_cut.h"

namespace kivo {
namespace fs = std::filesystem;

namespace {

// Serialises all work on year files and app.json.
std::mutex dataMutex;

std::string localStamp(const char* format) { return localTimeText(std::time(nullptr), format); }

// The time of a save as RFC 3339 local time to the second.
std::string rfc3339Now() { return rfc3339(std::time(nullptr)); }

// Names the content of a year file: its length and a 64-bit hash of its
// bytes (MurmurHash3's 64-bit mixing, eight bytes a step, so a 5 MB year
// costs a few milliseconds). A window sends back the version it last read or
// wrote, so a save made from a window that has not seen a later save is
// refused instead of overwriting it. The hash is fixed here, not the
// library's, so a page open across a restart of a newer program still
// matches.
std::string versionOf(std::string_view bytes) {
  auto rotl = [](std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
  auto mix = [&](std::uint64_t h, std::uint64_t w) {
    w *= 0x87c37b91114253d5ull;
    w = rotl(w, 31);
    w *= 0x4cf5ad432745937full;
    h ^= w;
    return rotl(h, 27) * 5 + 0x52dce729;
  };
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ bytes.size();
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    h = mix(h, w);
  }
  if (i < bytes.size()) {
    std::uint64_t w = 0;
    std::memcpy(&w, bytes.data() + i, bytes.size() - i);
    h = mix(h, w);
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  char out[48];
  std::snprintf(out, sizeof out, "%zu-%016llx", bytes.size(), static_cast<unsigned long long>(h));
  return out;
}

constexpr const char* kVersionHeader = "X-Kivo-Version";

bool isYearFileName(const std::string& name, int* year) {
  // ^regnskab-(\d{4})\.json$
  static const std::string prefix = "regnskab-", suffix = ".json";
  if (name.size() != prefix.size() + 4 + suffix.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  if (name.compare(prefix.size() + 4, suffix.size(), suffix) != 0) return false;
  int y = 0;
  for (size_t i = prefix.size(); i < prefix.size() + 4; i++) {
    if (name[i] < '0' || name[i] > '9') return false;
    y = y * 10 + (name[i] - '0');
  }
  if (year) *year = y;
  return true;
}

bool isDailyBackupName(const std::string& name, const std::string& prefix) {
  // ^regnskab-<year>_\d{4}-\d{2}-\d{2}\.json$
  static const std::string pattern = "dddd-dd-dd.json";
  if (name.size() != prefix.size() + pattern.size()) return false;
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = 0; i < pattern.size(); i++) {
    char c = name[prefix.size() + i];
    if (pattern[i] == 'd' ? (c < '0' || c > '9') : c != pattern[i]) return false;
  }
  return true;
}

std::string yearText(int year) { return std::to_string(year); }

// Whether the text after a prefix is exactly the pattern ('d' a digit).
bool matchesAfter(const std::string& name, const std::string& prefix, std::string_view pattern) {
  if (name.size() != prefix.size() + pattern.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = 0; i < pattern.size(); i++) {
    char c = name[prefix.size() + i];
    if (pattern[i] == 'd' ? (c < '0' || c > '9') : c != pattern[i]) return false;
  }
  return true;
}

// A name the backups of the year are made under: daily, previous copy or
// manual. Nothing else in backup/ is ever restored.
bool isBackupNameOf(const std::string& name, int year) {
  std::string prefix = "regnskab-" + yearText(year) + "_";
  return matchesAfter(name, prefix, "dddd-dd-dd.json") || name == prefix + "forrige.json" ||
         matchesAfter(name, prefix, "manuel_dddd-dd-dd_dddddd.json");
}

// The daily backups of the year in `folder` beyond the newest `keep` go.
void pruneDailyIn(const fs::path& folder, int year, int keep) {
  std::string prefix = "regnskab-" + yearText(year) + "_";
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = platform::pathText(it->path().filename());
    if (isDailyBackupName(name, prefix)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i + keep < names.size(); i++) fs::remove(folder / names[i], ec);
}

// The body of a save or a new year is checked before the data lock is taken.
std::string badDoc(const simdjson::error_code code) {
  switch (code) {
    case simdjson::EMPTY: return "teksten er tom";
    case simdjson::UTF8_ERROR: return "teksten er ikke gyldig UTF-8";
    case simdjson::DEPTH_ERROR: return "JSON er for dybt indlejret";
    case simdjson::CAPACITY: return "teksten er for stor";
    case simdjson::UNCLOSED_STRING: return "en tekst er ikke afsluttet";
    case simdjson::NUMBER_ERROR:
    case simdjson::NUMBER_OUT_OF_RANGE: return "et tal er ugyldigt";
    case simdjson::STRING_ERROR: return "en tekst er ugyldig";
    case simdjson::UNESCAPED_CHARS: return "en tekst indeholder tegn, der skal escapes";
    default: return "teksten er ikke gyldig JSON";
  }
}

}  // namespace

fs::path pathFor(int year) { return dataDir() / ("regnskab-" + yearText(year) + ".json"); }

std::vector<int> years() {
  std::vector<int> out;
  std::error_code ec;
  fs::directory_iterator it(dataDir(), ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    int y = 0;
    if (isYearFileName(platform::pathText(it->path().filename()), &y)) out.push_back(y);
  }
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// app.json as read: the open year (0 when missing or no such number) and the
// second folder for backups ("" when none).
struct AppConfig {
  int aktivtAar = 0;
  std::string backupMappe;
};

AppConfig readAppConfig() {
  AppConfig c;
  auto text = readWhole(dataDir() / "app.json");
  if (!text) return c;
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object()) return c;
  auto it = j.find("aktivtAar");
  if (it != j.end() && it->is_number_integer()) {
    long long v = it->get<long long>();
    if (v >= INT32_MIN && v <= INT32_MAX) c.aktivtAar = static_cast<int>(v);
  }
  auto m = j.find("backupMappe");
  if (m != j.end() && m->is_string()) c.backupMappe = m->get<std::string>();
  return c;
}

std::expected<void, std::string> writeAppConfig(const AppConfig& c) {
  std::string text = "{\n  \"aktivtAar\": " + yearText(c.aktivtAar);
  if (!c.backupMappe.empty())
    text += ",\n  \"backupMappe\": " + nlohmann::json(c.backupMappe).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return atomicWrite(dataDir() / "app.json", text + "\n}");
}

}  // namespace

int readConfig() {
  int value = readAppConfig().aktivtAar;
  auto list = years();
  if (std::find(list.begin(), list.end(), value) != list.end()) return value;
  if (!list.empty()) return list.back();
  return value;
}

void writeConfig(int year) {
  AppConfig c = readAppConfig();
  c.aktivtAar = year;
  (void)writeAppConfig(c);
}


namespace {

// The JSON reader keeps its buffers from one save to the next while saves
// come in a burst (the page saves a moment after each edit): fresh buffers
// for a big year cost thousands of page faults, some milliseconds per save.
// A few seconds after the last save they go back to the system, with the
// request bodies that the allocator kept for the next burst.
struct DocReader {
  std::mutex mutex;
  std::unique_ptr<simdjson::dom::parser> parser;
  std::chrono::steady_clock::time_point lastUse;
  bool sweeping = false;
};

DocReader& docReader() {
  static DocReader reader;
  return reader;
}

constexpr auto kReaderQuietSpell = std::chrono::seconds(3);

void sweepReaderWhenQuiet() {
  std::thread([] {
    DocReader& r = docReader();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      std::lock_guard lock(r.mutex);
      if (std::chrono::steady_clock::now() - r.lastUse >= kReaderQuietSpell) {
        r.parser.reset();
        r.sweeping = false;
        platform::releaseFreeMemory();
        return;
      }
    }
  }).detach();
}

}  // namespace

namespace {

// What validDoc learns of the header, whichever reader found it.
struct HeaderFacts {
  bool hasFormat = false;
  std::string format;
  long long year = 0;  // -1: an integer beyond any year
  std::string error;   // the reason after "ugyldig JSON: ", when the shape is wrong
};

constexpr size_t kMaxDepth = 1024;  // as simdjson's DOM reader allows

// The header read by nlohmann's event reader, which takes integers of any
// size (as numbers, as JavaScript does) where simdjson stops at 64 bits.
// It keeps simdjson's rules: a null value is as if the key were missing, a
// repeated key counts with its last value, and nesting is bounded.
struct HeaderEvents : nlohmann::json_sax<nlohmann::json> {
  HeaderFacts& facts;
  std::string failure;
  size_t depth = 0;
  enum class At { Other, Format, Settings, Aar } at = At::Other;
  size_t settingsDepth = 0;  // depth of the settings object being read, 0 when none

  explicit HeaderEvents(HeaderFacts& f) : facts(f) {}

  bool fail(const std::string& why) {
    if (facts.error.empty()) facts.error = why;
    return false;
  }
  // A scalar or the start of a container at the current key.
  bool value(bool isNull, bool isString, const std::string* text, bool isInteger, long long integer,
             bool isObject) {
    At here = at;
    at = At::Other;
    if (isNull) return true;
    switch (here) {
      case At::Format:
        if (!isString) return fail("format skal være en tekst");
        facts.format = *text;
        facts.hasFormat = true;
        return true;
      case At::Settings:
        if (!isObject) return fail("settings skal være et objekt");
        settingsDepth = depth + 1;
        return true;
      case At::Aar:
        if (!isInteger) return fail("settings.aar skal være et heltal");
        facts.year = integer;
        return true;
      case At::Other:
        if (depth == 0 && !isObject) return fail("dokumentet skal være et objekt");
        return true;
    }
    return true;
  }

  bool null() override { return value(true, false, nullptr, false, 0, false); }
  bool boolean(bool) override { return value(false, false, nullptr, false, 0, false); }
  bool number_integer(number_integer_t v) override { return value(false, false, nullptr, true, v, false); }
  bool number_unsigned(number_unsigned_t v) override {
    long long year = v > 9999 ? -1 : static_cast<long long>(v);
    return value(false, false, nullptr, true, year, false);
  }
  bool number_float(number_float_t, const string_t& raw) override {
    // Digits alone are an integer too big for 64 bits: no year.
    bool integer = raw.find_first_of(".eE") == std::string::npos;
    return value(false, false, nullptr, integer, -1, false);
  }
  bool string(string_t& v) override { return value(false, true, &v, false, 0, false); }
  bool binary(binary_t&) override { return value(false, false, nullptr, false, 0, false); }
  bool start_object(std::size_t) override {
    if (!value(false, false, nullptr, false, 0, true)) return false;
    if (++depth > kMaxDepth) return fail("JSON er for dybt indlejret");
    return true;
  }
  bool key(string_t& k) override {
    if (depth == 1 && k == "format") at = At::Format;
    else if (depth == 1 && k == "settings") at = At::Settings;
    else if (settingsDepth != 0 && depth == settingsDepth && k == "aar") at = At::Aar;
    else at = At::Other;
    return true;
  }
  bool end_object() override {
    if (depth == settingsDepth) settingsDepth = 0;
    depth--;
    return true;
  }
  bool start_array(std::size_t) override {
    if (!value(false, false, nullptr, false, 0, false)) return false;
    if (++depth > kMaxDepth) return fail("JSON er for dybt indlejret");
    return true;
  }
  bool end_array() override {
    depth--;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    if (what.find("UTF-8") != std::string::npos) failure = "teksten er ikke gyldig UTF-8";
    else if (what.find("number") != std::string::npos) failure = "et tal er ugyldigt";
    else if (what.find("control character") != std::string::npos) failure = "en tekst indeholder tegn, der skal escapes";
    else if (what.find("empty input") != std::string::npos || what.find("unexpected end of input") != std::string::npos)
      failure = "teksten slutter for tidligt";
    else failure = "teksten er ikke gyldig JSON";
    return false;
  }
};

// The header through the event reader; the reason on failure.
std::expected<HeaderFacts, std::string> readHeaderAnySize(std::string_view bytes) {
  HeaderFacts facts;
  HeaderEvents events(facts);
  bool ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &events, nlohmann::json::input_format_t::json,
                                      true, false);
  if (!facts.error.empty()) return facts;
  if (!ok) return std::unexpected(events.failure.empty() ? std::string("teksten er ikke gyldig JSON") : events.failure);
  return facts;
}

// The verdict on a header, the same whichever reader found it.
std::expected<int, std::string> judgeHeader(const HeaderFacts& h) {
  if (!h.error.empty()) return std::unexpected("ugyldig JSON: " + h.error);
  if (!h.hasFormat || (h.format != "kivo-regnskab" && h.format != "ruvo-regnskab"))
    return std::unexpected(std::string("filen er ikke et regnskab fra Kivo Regnskab"));
  if (h.year < 2000 || h.year > 2100) return std::unexpected(std::string("ugyldigt regnskabsår"));
  return static_cast<int>(h.year);
}

}  // namespace

namespace {

std::expected<int, std::string> readDoc(std::string_view bytes, size_t capacity, YearFacts& facts,
                                        std::string_view at, bool wantFacts) {
  auto invalid = [](const std::string& why) { return std::unexpected("ugyldig JSON: " + why); };
  DocReader& reader = docReader();
  std::lock_guard readerLock(reader.mutex);
  reader.lastUse = std::chrono::steady_clock::now();
  if (!reader.parser) reader.parser = std::make_unique<simdjson::dom::parser>();
  if (!reader.sweeping) {
    reader.sweeping = true;
    sweepReaderWhenQuiet();
  }
  simdjson::dom::parser& parser = *reader.parser;
  simdjson::dom::element root;
  simdjson::error_code parsed;
  if (capacity >= bytes.size() + simdjson::SIMDJSON_PADDING) {
    parsed = parser.parse(simdjson::padded_string_view(bytes.data(), bytes.size(), capacity)).get(root);
  } else {
    parsed = parser.parse(simdjson::padded_string(bytes)).get(root);
  }
  if (parsed == simdjson::NUMBER_ERROR || parsed == simdjson::NUMBER_OUT_OF_RANGE) {
    // Most often an integer beyond 64 bits, which JSON allows and
    // JavaScript writes (1e20 as 100000000000000000000): read again with a
    // reader that takes it. Rare, so its slower pace costs nothing.
    auto header = readHeaderAnySize(bytes);
    if (!header) return invalid(header.error());
    auto judged = judgeHeader(*header);
    if (judged && wantFacts) facts = factsOf(nlohmann::json::parse(bytes, nullptr, false), at);
    return judged;
  }
  if (parsed) return invalid(badDoc(parsed));

  // A document that is not an object carries no header: like null, it has
  // no format. Keys match exactly; a repeated key counts with its last value.
  std::string_view format;
  bool hasFormat = false;
  long long year = 0;
  simdjson::dom::object top;
  if (root.get(top) == simdjson::SUCCESS) {
    for (auto field : top) {
      if (field.key == "format") {
        if (field.value.is_null()) continue;
        if (field.value.get(format)) return invalid("format skal være en tekst");
        hasFormat = true;
      } else if (field.key == "settings") {
        if (field.value.is_null()) continue;
        simdjson::dom::object settings;
        if (field.value.get(settings)) return invalid("settings skal være et objekt");
        for (auto s : settings) {
          if (s.key != "aar" || s.value.is_null()) continue;
          int64_t y = 0;
          if (s.value.is_int64() && !s.value.get(y)) {
            year = y;
          } else if (s.value.is_uint64()) {
            year = -1;  // an integer, but beyond any year
          } else {
            return invalid("settings.aar skal være et heltal");
          }
        }
      }
    }
  } else if (!root.is_null()) {
    return invalid("dokumentet skal være et objekt");
  }
  if (!hasFormat || (format != "kivo-regnskab" && format != "ruvo-regnskab"))
    return std::unexpected(std::string("filen er ikke et regnskab fra Kivo Regnskab"));
  if (year < 2000 || year > 2100) return std::unexpected(std::string("ugyldigt regnskabsår"));
  if (wantFacts) facts = factsOf(root, at);
  return static_cast<int>(year);
}

}  // namespace

std::expected<int, std::string> validDoc(std::string_view bytes, size_t capacity) {
  YearFacts unused;
  return readDoc(bytes, capacity, unused, {}, false);
}

std::expected<int, std::string> validDoc(std::string_view bytes, size_t capacity, YearFacts& facts,
                                         std::string_view at) {
  return readDoc(bytes, capacity, facts, at, true);
}

void removeStaleTemporaries() {
  for (const fs::path& folder : {dataDir(), backupDir()}) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path& p = it->path();
      std::error_code kind;
      if (p.extension() == ".tmp" && it->is_regular_file(kind)) fs::remove(p, kind);
    }
  }
}

void pruneBackups(int year, int keep) { pruneDailyIn(backupDir(), year, keep); }

namespace {

// Makes target hold what source holds now. A year file is only ever
// replaced, never changed in place, so a second name for it is as good as a
// copy and costs no writing: the bytes stay under the backup's name when the
// year file is replaced. Where the file system has no second names, the
// bytes are copied. The new name goes in through "<target>.tmp" and a rename,
// like every file, so a crash leaves the old backup or the new one.
std::expected<void, std::string> keepCopy(const fs::path& source, const fs::path& target) {
  fs::path tmp = target;
  tmp += ".tmp";
  (void)platform::removeFile(tmp);
  if (platform::linkFile(source, tmp) && platform::replaceFile(tmp, target)) {
    fs::path folder = target.parent_path();
    if (auto synced = platform::syncFolder(folder.empty() ? fs::path(".") : folder); !synced)
      return std::unexpected(osError("kan ikke skrive til disken", folder, synced.error()));
    return {};
  }
  (void)platform::removeFile(tmp);
  return copyFile(source, target);
}

}  // namespace

// ---------------------------------------------------------------------------
// A second folder for backups (a USB stick, a folder a cloud service keeps)

namespace {

// The second folder named in app.json, as the system path; empty when none.
fs::path secondFolder() {
  std::string named = readAppConfig().backupMappe;
  return named.empty() ? fs::path() : platform::pathFromText(named);
}

bool isFolder(const fs::path& p) {
  auto info = platform::fileInfo(p);
  return info && info->directory;
}


}  // namespace

void copyToSecondFolder(const fs::path& file) {
  fs::path folder = secondFolder();
  if (folder.empty()) return;
  if (!isFolder(folder)) {
    logLine("den anden backupmappe findes ikke: " + platform::pathText(folder));
    return;
  }
  if (auto copied = copyFile(file, folder / file.filename()); !copied)
    logLine("kopi til den anden backupmappe fejlede: " + copied.error());
}

void handleBackupMappe(const ApiRequest& req, httplib::Response& res) {
  if (req.bodyError) return replyError(res, 400, *req.bodyError);
  auto body = nlohmann::json::parse(req.body, nullptr, false);
  auto it = body.is_object() ? body.find("mappe") : body.end();
  if (it == body.end() || !it->is_string()) return replyError(res, 400, "ugyldig forespørgsel");
  std::string named = it->get<std::string>();
  while (!named.empty() && (named.back() == ' ' || named.back() == '\t')) named.pop_back();
  while (!named.empty() && (named.front() == ' ' || named.front() == '\t')) named.erase(0, 1);

  std::lock_guard lock(dataMutex);
  AppConfig c = readAppConfig();
  if (!named.empty()) {
    fs::path folder = platform::pathFromText(named);
    if (!folder.is_absolute())
      return replyError(res, 400, "skriv hele stien til mappen, med drev eller rod, ikke kun dens navn");
    if (!isFolder(folder)) return replyError(res, 400, "mappen " + named + " findes ikke");
    std::error_code ec;
    fs::path data = fs::weakly_canonical(dataDir(), ec), there = fs::weakly_canonical(folder, ec);
    auto inside = [](const fs::path& p, const fs::path& root) {
      auto r = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
      return r.first == root.end();
    };
    if (!ec && inside(there, data))
      return replyError(res, 400, "mappen ligger i datamappen, på samme disk som regnskabet; vælg en mappe et andet sted, fx et USB-stik");
    // Written to once, so a folder the program may not write in is told now,
    // not at the first backup.
    fs::path made;
    auto probe = platform::createUnique(folder / "kivo-prøve", ".tmp", made);
    if (!probe) return replyError(res, 400, osError("kan ikke skrive i", folder, probe.error()));
    (void)probe->close();
    (void)platform::removeFile(made);
  }
  c.backupMappe = named;
  if (auto written = writeAppConfig(c); !written) return replyError(res, 500, written.error());
  replyJSON(res, named.empty() ? nlohmann::json(nullptr) : nlohmann::json{{"findes", true}, {"sti", named}});
}

void backupBeforeSave(int year) {
  fs::path file = pathFor(year);
  std::error_code ec;
  if (!fs::exists(file, ec)) return;
  std::string stem = "regnskab-" + yearText(year);
  fs::path daily = backupDir() / (stem + "_" + localStamp("%Y-%m-%d") + ".json");
  if (!fs::exists(daily, ec)) {
    if (keepCopy(file, daily)) {
      pruneBackups(year, kDailyBackupsKept);
      // The day's first backup goes to the second folder too (a copy, never
      // a second name: it is meant for another disk).
      copyToSecondFolder(daily);
      fs::path second = secondFolder();
      if (!second.empty() && isFolder(second)) pruneDailyIn(second, year, kDailyBackupsKept);
    }
  }
  (void)keepCopy(file, backupDir() / (stem + "_forrige.json"));
}

int queryYear(const ApiRequest& req) {
  std::string v = req.query("aar");
  const char* begin = v.data();
  const char* end = v.data() + v.size();
  if (begin != end && *begin == '+') {
    begin++;
    if (begin != end && *begin == '-') return 0;
  }
  int out = 0;
  auto [ptr, ec] = std::from_chars(begin, end, out);
  if (ec != std::errc() || ptr != end || begin == end) return 0;
  return out;
}

namespace {

// What the host last knew of each year file (under the data lock): its
// version and, once a save needed them, the facts a save is held to
// (year_facts.h), with the file's stamp at that moment. A save then reads
// the year file again only when something else has changed it since: a big
// year's save need not read and parse 5 MB to learn what it wrote itself a
// moment ago.
struct KnownYear {
  std::uint64_t size = 0;
  std::int64_t modifiedFine = 0;
  std::uint64_t identity = 0;
  std::string version;
  std::optional<YearFacts> facts;
};
std::map<int, KnownYear> knownYears;

bool sameStamp(const KnownYear& k, const platform::FileInfo& info) {
  return k.size == info.size && k.modifiedFine == info.modifiedFine && k.identity == info.identity;
}

// Notes what the year file holds now, just written by the host.
void rememberYear(int year, std::string version, std::optional<YearFacts> facts) {
  auto info = platform::fileInfo(pathFor(year));
  if (!info || !info->regular) {
    knownYears.erase(year);
    return;
  }
  knownYears[year] = {info->size, info->modifiedFine, info->identity, std::move(version), std::move(facts)};
}

// What the host knows of the year file as it is now, read again only when
// its stamp has moved; nothing when there is no readable file. The facts
// are worked out when asked for and not yet known; they stay unknown for a
// file that is no accounts document (a damaged file is saved over as
// before).
const KnownYear* knownYear(int year, bool withFacts) {
  auto info = platform::fileInfo(pathFor(year));
  if (!info || !info->regular) {
    knownYears.erase(year);
    return nullptr;
  }
  auto known = knownYears.find(year);
  if (known != knownYears.end() && sameStamp(known->second, *info) && (!withFacts || known->second.facts))
    return &known->second;
  auto bytes = readWhole(pathFor(year));
  if (!bytes) return nullptr;
  KnownYear k{info->size, info->modifiedFine, info->identity, versionOf(*bytes), std::nullopt};
  if (withFacts) {
    YearFacts facts;
    auto valid = validDoc(*bytes, bytes->capacity(), facts, {});
    if (valid && *valid == year) k.facts = std::move(facts);
  }
  return &(knownYears[year] = std::move(k));
}

}  // namespace

void handleData(const ApiRequest& req, httplib::Response& res) {
  int wanted = queryYear(req);
  if (req.method == "GET" || req.method == "HEAD") {
    std::lock_guard lock(dataMutex);
    int year = wanted != 0 ? wanted : readConfig();
    // The stamp before the bytes: a change while they are read leaves a
    // stamp that no longer fits, never a wrong version under a fitting one.
    auto before = platform::fileInfo(pathFor(year));
    auto bytes = readWhole(pathFor(year));
    if (!bytes) return replyError(res, 404, "regnskabet kunne ikke læses: " + bytes.error());
    std::string version = versionOf(*bytes);
    if (before && before->regular)
      knownYears[year] = {before->size, before->modifiedFine, before->identity, version, std::nullopt};
    res.status = 200;
    res.set_header(kVersionHeader, version);
    replyBytes(res, std::move(*bytes), "application/json; charset=utf-8");
    return;
  }
  if (req.bodyError) return replyError(res, 400, *req.bodyError);

  std::lock_guard lock(dataMutex);
  // The bytes go to the disk while they are checked: the disk's time is the
  // largest part of a save, and a save that is refused only throws the
  // written temporary file away (the year file and its backups are not
  // touched). Waited for, and discarded, on every way out.
  std::future<std::expected<PendingWrite, std::string>> writing;
  if (wanted != 0) writing = std::async(std::launch::async, [&] { return PendingWrite::start(pathFor(wanted), req.body); });
  // The stored year the save is held to: the one the page names (so the
  // body is read once, with the stored lock date at hand), else the one the
  // body names.
  int year = wanted;
  if (year == 0) {
    auto named = validDoc(req.body, req.body.capacity());
    if (!named) return replyError(res, 400, named.error());
    year = *named;
  }
  const KnownYear* stored = knownYear(year, true);
  if (stored) {
    // A save names the version it was made from, and is refused when the
    // year file has changed since (another window saved): writing it would
    // throw that window's work away.
    std::string basis = req.query("basis");
    if (basis.empty())
      return replyError(res, 400,
                        "gemningen siger ikke, hvilken udgave af regnskabet den bygger på, så den kunne "
                        "overskrive en anden ændring. Intet er gemt");
    if (stored->version != basis)
      return replyError(res, 409,
                        "regnskabet er ændret i et andet vindue, siden det blev åbnet her. "
                        "Genindlæs siden (F5) for at se den nyeste udgave");
  }
  YearFacts next;
  std::string at = stored && stored->facts ? stored->facts->lockDate : std::string();
  auto valid = validDoc(req.body, req.body.capacity(), next, at);
  if (!valid) return replyError(res, 400, valid.error());
  if (*valid != year) return replyError(res, 400, "året i filen passer ikke");
  if (stored && stored->facts) {
    if (auto refusal = saveRefusal(*stored->facts, next)) return replyError(res, 400, *refusal);
  }
  // Worked out, and the backups of the year file as it is now made (the
  // day's first and the previous copy), while the disk is still busy with
  // the new bytes. Replacing the previous copy frees the older version's
  // blocks, a millisecond or two the reply need not wait for. A save that
  // fails from here on leaves the year file as it was, and the previous copy
  // holding it.
  std::string version = versionOf(req.body);
  backupBeforeSave(year);
  auto pending = writing.valid() ? writing.get() : PendingWrite::start(pathFor(year), req.body);
  std::expected<void, std::string> written = pending ? std::expected<void, std::string>() : std::unexpected(pending.error());
  if (pending) written = pending->commit();
  if (!written) {
    logLine("gem fejlede: " + written.error());
    knownYears.erase(year);
    return replyError(res, 500, "kunne ikke gemme: " + written.error());
  }
  // Held to its own lock date from now on.
  next.lockedAt = {};
  rememberYear(year, version, std::move(next));
  touch();
  replyJSON(res, {{"ok", true}, {"gemt", rfc3339Now()}, {"version", version}});
}

void handleInfo(const ApiRequest&, httplib::Response& res) {
  int open = 0;
  std::vector<int> list;
  {
    std::lock_guard lock(dataMutex);
    open = readConfig();
    list = years();
  }
  nlohmann::json j = {{"aktivtAar", open}, {"dataDir", platform::pathText(dataDir())}, {"version", kVersion},
                      {"webVersion", webVersion()}};
  j["years"] = list.empty() ? nlohmann::json(nullptr) : nlohmann::json(list);
  std::string second;
  {
    std::lock_guard lock(dataMutex);
    second = readAppConfig().backupMappe;
  }
  j["backupMappe"] = second.empty() ? nlohmann::json(nullptr)
                                    : nlohmann::json{{"findes", isFolder(platform::pathFromText(second))}, {"sti", second}};
  replyJSON(res, j);
}

void handleAktiv(const ApiRequest& req, httplib::Response& res) {
  int year = queryYear(req);
  std::lock_guard lock(dataMutex);
  std::error_code ec;
  if (!fs::exists(pathFor(year), ec)) return replyError(res, 404, "året findes ikke");
  writeConfig(year);
  replyJSON(res, {{"ok", true}});
}

void handleBackup(const ApiRequest& req, httplib::Response& res) {
  int year = queryYear(req);
  std::lock_guard lock(dataMutex);
  fs::path target =
      backupDir() / ("regnskab-" + yearText(year) + "_manuel_" + localStamp("%Y-%m-%d_%H%M%S") + ".json");
  if (auto copied = copyFile(pathFor(year), target); !copied) return replyError(res, 500, copied.error());
  replyJSON(res, {{"ok", true}, {"fil", platform::pathText(target)}});
}

void handleNytAar(const ApiRequest& req, httplib::Response& res) {
  if (req.bodyError) return replyError(res, 400, *req.bodyError);
  auto year = validDoc(req.body, req.body.capacity());
  if (!year) return replyError(res, 400, year.error());
  std::lock_guard lock(dataMutex);
  std::error_code ec;
  if (fs::exists(pathFor(*year), ec))
    return replyError(res, 409, "Regnskabsåret " + yearText(*year) + " findes allerede");
  if (auto written = atomicWrite(pathFor(*year), req.body); !written)
    return replyError(res, 500, written.error());
  writeConfig(*year);
  replyJSON(res, {{"aar", *year}, {"ok", true}});
}

// The user asked to see the folder, so a failure to show it is reported
// (the client then names the path to find it by hand).
void handleAabnMappe(const ApiRequest&, httplib::Response& res) {
  if (!platform::openFolderWatched(dataDir()))
    return replyError(res, 500, "ingen filhåndtering kunne vise mappen");
  replyEmpty(res);
}

}  // namespace kivo

namespace kivo {
namespace {

// The number of entries of the document's posteringer list; 0 when it has
// none. The bytes have passed validDoc.
size_t countPostings(const std::string& bytes) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(simdjson::padded_string(bytes)).get(root) == simdjson::SUCCESS) {
    simdjson::dom::array list;
    if (root["posteringer"].get(list) == simdjson::SUCCESS) return list.size();
    return 0;
  }
  // Integers beyond 64 bits: the slower reader takes them.
  auto j = nlohmann::json::parse(bytes, nullptr, false);
  if (j.is_object() && j.contains("posteringer") && j["posteringer"].is_array()) return j["posteringer"].size();
  return 0;
}

}  // namespace

void handleBackups(const ApiRequest& req, httplib::Response& res) {
  int year = queryYear(req);
  struct Found {
    std::string name;
    std::time_t mtime;
    size_t postings;
  };
  std::vector<Found> found;
  std::error_code ec;
  fs::directory_iterator it(backupDir(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = platform::pathText(it->path().filename());
    if (!isBackupNameOf(name, year)) continue;
    auto st = platform::fileInfo(it->path());
    if (!st || !st->regular) continue;
    auto bytes = readWhole(it->path());
    if (!bytes) continue;
    auto valid = validDoc(*bytes);
    if (!valid || *valid != year) continue;
    found.push_back({name, st->modified, countPostings(*bytes)});
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.mtime != b.mtime ? a.mtime > b.mtime : a.name > b.name;
  });
  nlohmann::json list = nlohmann::json::array();
  for (const auto& f : found)
    list.push_back({{"fil", f.name}, {"posteringer", f.postings}, {"tid", rfc3339(f.mtime)}});
  replyJSON(res, {{"backups", found.empty() ? nlohmann::json(nullptr) : list}});
}

void handleGendan(const ApiRequest& req, httplib::Response& res) {
  int year = queryYear(req);
  std::string name = req.query("fil");
  bool fromBackup = req.http.has_param("fil");
  // A backup: only the plain name of one of the year's backups, no folder,
  // no climb. Else the document itself is the body (a file read in, the
  // browser's copy).
  if (fromBackup && (name.find_first_of("/\\") != std::string::npos || !isBackupNameOf(name, year)))
    return replyError(res, 400, "ugyldig fil");
  if (!fromBackup && req.bodyError) return replyError(res, 400, *req.bodyError);
  std::lock_guard lock(dataMutex);
  std::string source;
  if (fromBackup) {
    auto bytes = readWhole(backupDir() / name);
    if (!bytes) return replyError(res, 400, "ugyldig fil");
    source = std::move(*bytes);
  } else {
    source = req.body;
  }
  YearFacts restored;
  auto valid = validDoc(source, 0, restored, {});
  if (!fromBackup && !valid) return replyError(res, 400, valid.error());
  if (!valid || *valid != year) return replyError(res, 400, fromBackup ? "ugyldig fil" : "året i filen passer ikke");

  // The restore is recorded in the year's record of changes, by the host
  // itself: the restored document's entries, the entries of the year file it
  // replaces that it lacks, and the restore with where it came from.
  fs::path file = pathFor(year);
  const KnownYear* current = knownYear(year, true);
  std::string replaced = current && current->facts && current->facts->recordIsText ? current->facts->record : "";
  std::string kilde(cutUtf8(req.query("kilde"), 200));
  if (kilde.empty()) kilde = fromBackup ? "Sikkerhedskopien " + name : "Et regnskab indlæst fra en fil";
  std::string record = mergedRecord(restored.recordIsText ? restored.record : std::string(), replaced, "gendan",
                                    {{"kilde", kilde}}, static_cast<std::int64_t>(std::time(nullptr)));
  auto bytes = withRecord(source, record);
  if (!bytes) return replyError(res, 400, "ugyldig fil");

  // The file being replaced is kept: beside it under a name that is no year
  // file when a backup is restored (the year file may be damaged), and as the
  // previous copy and the day's backup like before any save.
  std::string kept;
  std::error_code ec;
  if (fromBackup && fs::exists(file, ec)) {
    std::string stem = "regnskab-" + yearText(year) + "_beskadiget_" + localStamp("%Y-%m-%d_%H%M%S");
    kept = stem + ".json";
    for (int n = 2; fs::exists(dataDir() / kept, ec); n++) kept = stem + "_" + std::to_string(n) + ".json";
    if (auto copied = copyFile(file, dataDir() / kept); !copied) return replyError(res, 500, copied.error());
  }
  backupBeforeSave(year);
  if (auto written = atomicWrite(file, *bytes); !written) {
    knownYears.erase(year);
    return replyError(res, 500, written.error());
  }
  std::string version = versionOf(*bytes);
  YearFacts facts;
  if (validDoc(*bytes, 0, facts, {})) rememberYear(year, version, std::move(facts));
  else knownYears.erase(year);
  replyJSON(res, {{"kopi", kept}, {"ok", true}, {"version", version}});
}

}  // namespace kivo
