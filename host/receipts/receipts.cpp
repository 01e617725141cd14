#include "receipts/receipts.h"

#include <httplib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "http/api.h"
#include "platform/platform.h"
#include "receipts/receipt_paths.h"
#include "util/files.h"
#include "util/local_time.h"
#include "util/os_error.h"

namespace kivo {
namespace fs = std::filesystem;

namespace {

// 1 to 9 ASCII digits.
bool shortDigits(std::string_view s) {
  return !s.empty() && s.size() <= 9 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The content type a receipt file is served with. Only image kinds are named;
// anything else goes out as bytes the browser will not render as a page.
const char* receiptContentType(const fs::path& file) {
  std::string ext = platform::pathText(file.extension());
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".png") return "image/png";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  return "application/octet-stream";
}

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The IMF date of HTTP ("Sun, 06 Nov 1994 08:49:37 GMT"), with English names
// whatever the system's language.
std::string httpDate(std::time_t t) {
  long long days = static_cast<long long>(t) / 86400, secs = static_cast<long long>(t) % 86400;
  if (secs < 0) secs += 86400, days -= 1;
  long long y = 0;
  unsigned m = 1, d = 1;
  civilFromDays(days, y, m, d);
  const int weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04lld %02lld:%02lld:%02lld GMT", kDayNames[weekday], d,
                kMonthNames[m - 1], y, secs / 3600, secs % 3600 / 60, secs % 60);
  return buf;
}

// An HTTP date (the IMF form browsers send: day name, day, month name, year,
// time, "GMT"), or -1.
std::time_t parseHttpDate(const std::string& s) {
  auto name = [](std::string_view text, const char* const* names, int n) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (int i = 0; i < n; i++) {
      if (text.size() == 3 && lower(text[0]) == lower(names[i][0]) && lower(text[1]) == lower(names[i][1]) &&
          lower(text[2]) == lower(names[i][2]))
        return i;
    }
    return -1;
  };
  char day[4] = {}, month[4] = {}, zone[4] = {};
  int d = 0, y = 0, hh = 0, mm = 0, ss = 0, used = 0;
  if (std::sscanf(s.c_str(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d %3[A-Za-z]%n", day, &d, month, &y, &hh,
                  &mm, &ss, zone, &used) != 8 ||
      static_cast<size_t>(used) != s.size())
    return -1;
  int mon = name(month, kMonthNames, 12);
  if (name(day, kDayNames, 7) < 0 || mon < 0 || std::strcmp(zone, "GMT") != 0) return -1;
  if (d < 1 || d > 31 || hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 60) return -1;
  std::tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mon;
  tm.tm_mday = d;
  tm.tm_hour = hh;
  tm.tm_min = mm;
  tm.tm_sec = ss;
  return utcFromFields(tm);
}

// True when the folder holds another file whose name is file's name with a
// different extension (bilag-17.png beside bilag-17.jpg).
bool stemTakenElsewhere(const fs::path& file) {
  const std::string mine = platform::pathText(file.filename());
  const std::string stem = platform::pathText(file.stem());
  std::error_code ec;
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = platform::pathText(it->path().filename());
    if (name == mine || endsWith(name, ".tmp")) continue;
    if (platform::pathText(it->path().stem()) == stem) return true;
  }
  return false;
}

// The counter n of "bilag-<bilag>_<n>.ext", 1 for "bilag-<bilag>.ext".
int voucherCounter(const std::string& name, const std::string& bilag) {
  size_t at = ("bilag-" + bilag).size();
  if (at < name.size() && name[at] == '_') return std::atoi(name.c_str() + at + 1);
  return 1;
}

}  // namespace

fs::path inboxDir() { return bilagDir() / "indbakke"; }

std::expected<std::string, std::string> imageExtension(std::string_view body) {
  if (body.size() > kMaxImageBytes) return std::unexpected("billedet er for stort");
  auto byte = [&](size_t i) { return static_cast<unsigned char>(body[i]); };
  if (body.size() >= 4 && byte(0) == 0xFF && byte(1) == 0xD8) return ".jpg";
  // The first byte too: a file of text lines whose second to fourth bytes
  // read "PNG" is no picture, and the text recognition would read it as a
  // list of picture paths to open, anywhere on the machine.
  if (body.size() >= 9 && byte(0) == 0x89 && body.substr(1, 3) == "PNG") return ".png";
  return std::unexpected("filen er ikke et JPG- eller PNG-billede");
}

std::string inboxName(std::string_view source, std::string_view stamp, int n, std::string_view ext) {
  std::string name;
  name.append(source).append("_").append(stamp);
  if (n > 1) name += "_" + std::to_string(n);
  name.append(ext);
  return name;
}

std::expected<fs::path, std::string> reserveName(const fs::path& dir, const std::function<std::string(int)>& name) {
  for (int n = 1;; ++n) {
    fs::path candidate = dir / platform::pathFromText(name(n));
    auto created = platform::createNew(candidate);
    if (created) return candidate;
    if (!platform::alreadyExists(created.error()) || n >= 100000)
      return std::unexpected(osError("kan ikke oprette", candidate, created.error()));
  }
}

std::expected<std::string, std::string> saveInbox(std::string_view body, std::string_view source) {
  auto ext = imageExtension(body);
  if (!ext) return std::unexpected(ext.error());

  std::error_code ec;
  fs::create_directories(inboxDir(), ec);
  if (ec) return std::unexpected(osError("kan ikke oprette", inboxDir(), ec));

  const std::string stamp = localTimeText(std::time(nullptr), "%Y-%m-%d_%H%M%S");
  // The name is taken by creating it exclusively, so two images in the same
  // second never share it; the empty placeholder is replaced atomically by
  // the finished file and is never listed (listInbox skips empty files).
  auto target = reserveName(inboxDir(), [&](int n) { return inboxName(source, stamp, n, *ext); });
  if (!target) return std::unexpected(target.error());
  if (auto written = atomicWrite(*target, body); !written) {
    (void)platform::removeFile(*target);
    return std::unexpected(written.error());
  }
  return "indbakke/" + platform::pathText(target->filename());
}

nlohmann::json listInbox() {
  struct Entry {
    std::string fil, tid;
    std::uintmax_t size;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(inboxDir(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = platform::pathText(it->path().filename());
    if (!endsWith(name, ".jpg") && !endsWith(name, ".png")) continue;
    auto st = platform::fileInfo(it->path());
    if (!st || !st->regular) continue;
    // An empty file is a name reserved by a store still under way.
    if (st->size == 0) continue;
    entries.push_back({"indbakke/" + name, rfc3339(st->modified), static_cast<std::uintmax_t>(st->size)});
  }
  if (entries.empty()) return nullptr;
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tid > b.tid; });
  nlohmann::json list = nlohmann::json::array();
  for (auto& e : entries) list.push_back({{"fil", e.fil}, {"tid", e.tid}, {"str", e.size}});
  return list;
}

void handleBilag(const ApiRequest& req, httplib::Response& res) {
  auto path = safeBilagPath(req.query("f"));
  if (!path) return replyError(res, 404, "404 page not found");
  auto opened = platform::openForReading(*path);
  if (!opened) return replyError(res, 404, "404 page not found");
  auto st = opened->info();
  if (!st || !st->regular) return replyError(res, 404, "404 page not found");
  auto file = std::make_shared<platform::File>(std::move(*opened));

  res.headers.erase("Cache-Control");
  res.set_header("Cache-Control", "private, max-age=3600");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Last-Modified", httpDate(st->modified));
  std::string since = req.http.get_header_value("If-Modified-Since");
  if (!since.empty() && req.http.get_header_value("If-None-Match").empty()) {
    std::time_t t = parseHttpDate(since);
    if (t >= 0 && st->modified <= t) {
      res.status = 304;
      return;
    }
  }
  // The server itself answers 200, 206 or 416 from the Range header.
  res.status = -1;
  const size_t size = static_cast<size_t>(st->size);
  // httplib reads a provider of length 0 as one of unknown length and would
  // call it for ever.
  if (size == 0) {
    res.status = 200;
    return res.set_header("Content-Type", receiptContentType(*path));
  }
  res.set_content_provider(size, receiptContentType(*path),
                           [file, size](size_t offset, size_t length, httplib::DataSink& sink) {
                             char buf[1 << 16];
                             while (length > 0 && offset < size) {
                               auto n = file->readAt(buf, std::min(length, sizeof buf), offset);
                               if (!n || *n == 0) return false;
                               if (!sink.write(buf, *n)) return false;
                               offset += *n;
                               length -= *n;
                             }
                             return true;
                           });
}

void handleUpload(const ApiRequest& req, httplib::Response& res) {
  if (req.bodyError) return replyError(res, 400, *req.bodyError);
  auto saved = saveInbox(req.body, "pc");
  if (!saved) return replyError(res, 400, saved.error());
  replyJSON(res, {{"ok", true}, {"fil", *saved}});
}

void handleBilagSlet(const ApiRequest& req, httplib::Response& res) {
  auto path = safeBilagPath(req.query("f"));
  const std::string inbox = cleanPath(platform::pathText(inboxDir())) + "/";
  if (!path || platform::pathText(*path).compare(0, inbox.size(), inbox) != 0) return replyError(res, 400, "ugyldig fil");
  fs::path discard = bilagDir() / "slettet";
  std::error_code ec;
  fs::create_directories(discard, ec);
  // Only files are discarded; a sub-folder of the inbox stays where it is.
  auto st = platform::fileInfo(*path, false);
  if (st && !st->directory) (void)platform::replaceFile(*path, discard / path->filename());
  replyJSON(res, {{"ok", true}});
}

void handleBilagVedhaeft(const ApiRequest& req, httplib::Response& res) {
  auto source = safeBilagPath(req.query("f"));
  const std::string aar = req.query("aar");
  const std::string bilag = req.query("bilag");
  if (!source || !shortDigits(aar) || !shortDigits(bilag)) return replyError(res, 400, "ugyldig forespørgsel");
  // A folder is not a receipt: moving one would carry a whole inbox or year
  // folder into a posting.
  if (auto st = platform::fileInfo(*source, false); st && st->directory)
    return replyError(res, 400, "ugyldig forespørgsel");

  fs::path folder = bilagDir() / aar;
  std::error_code ec;
  fs::create_directories(folder, ec);

  std::string leaf = platform::pathText(source->filename());
  size_t dot = leaf.rfind('.');
  std::string ext = dot == std::string::npos ? "" : leaf.substr(dot);
  // A voucher's name counts as taken whatever the extension of the file that
  // holds it, so that bilag-17.png and a later bilag-17.jpg are not mistaken
  // for one receipt in two formats.
  std::expected<fs::path, std::string> target;
  for (int first = 1;; ) {
    target = reserveName(folder, [&](int n) {
      n += first - 1;
      return "bilag-" + bilag + (n > 1 ? "_" + std::to_string(n) : "") + ext;
    });
    if (!target) return replyError(res, 500, target.error());
    if (!stemTakenElsewhere(*target)) break;
    (void)platform::removeFile(*target);
    first = voucherCounter(platform::pathText(target->filename()), bilag) + 1;
  }

  if (auto moved = platform::replaceFile(*source, *target); !moved) {
    std::string renameError = "kan ikke flytte " + platform::pathText(*source) + " til " + platform::pathText(*target) +
                              ": " + platform::errorText(moved.error());
    if (!copyFile(*source, *target)) {
      (void)platform::removeFile(*target);
      return replyError(res, 500, renameError);
    }
    (void)platform::removeFile(*source);
  }
  replyJSON(res, {{"ok", true}, {"fil", aar + "/" + platform::pathText(target->filename())}});
}

void handleMobilIndbakke(const ApiRequest&, httplib::Response& res) { replyJSON(res, {{"filer", listInbox()}}); }

}  // namespace kivo
