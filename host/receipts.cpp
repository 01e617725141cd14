#include "receipts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <vector>

#include "gateway.h"
#include "platform.h"
#include "receipt_paths.h"
#include "years.h"
#include "local_time.h"

namespace kivo {
namespace fs = std::filesystem;

namespace {

std::string osError(const char* what, const fs::path& path, int err) {
  return std::string(what) + " " + path.string() + ": " + platform::errorText(err);
}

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
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".png") return "image/png";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  return "application/octet-stream";
}

std::string httpDate(std::time_t t) {
  std::tm tm {};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// An HTTP date (the IMF form browsers send), or -1.
std::time_t parseHttpDate(const std::string& s) {
  std::tm tm {};
  const char* end = strptime(s.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (!end || *end) return -1;
  return timegm(&tm);
}

// True when the folder holds another file whose name is file's name with a
// different extension (bilag-17.png beside bilag-17.jpg).
bool stemTakenElsewhere(const fs::path& file) {
  const std::string mine = file.filename().string();
  const std::string stem = file.stem().string();
  std::error_code ec;
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name == mine || endsWith(name, ".tmp")) continue;
    if (it->path().stem().string() == stem) return true;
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
    fs::path candidate = dir / name(n);
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST || n >= 100000) return std::unexpected(osError("kan ikke oprette", candidate, errno));
  }
}

std::expected<std::string, std::string> saveInbox(std::string_view body, std::string_view source) {
  auto ext = imageExtension(body);
  if (!ext) return std::unexpected(ext.error());

  std::error_code ec;
  fs::create_directories(inboxDir(), ec);
  if (ec) return std::unexpected("kan ikke oprette " + inboxDir().string() + ": " + ec.message());

  const std::string stamp = localTimeText(std::time(nullptr), "%Y-%m-%d_%H%M%S");
  // The name is taken by creating it exclusively, so two images in the same
  // second never share it; the empty placeholder is replaced atomically by
  // the finished file and is never listed (listInbox skips empty files).
  auto target = reserveName(inboxDir(), [&](int n) { return inboxName(source, stamp, n, *ext); });
  if (!target) return std::unexpected(target.error());
  if (auto written = atomicWrite(*target, body); !written) {
    ::unlink(target->c_str());
    return std::unexpected(written.error());
  }
  return "indbakke/" + target->filename().string();
}

nlohmann::json listInbox() {
  struct Entry {
    std::string fil, tid;
    std::uintmax_t size;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(inboxDir(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!endsWith(name, ".jpg") && !endsWith(name, ".png")) continue;
    struct stat st {};
    if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // An empty file is a name reserved by a store still under way.
    if (st.st_size == 0) continue;
    entries.push_back({"indbakke/" + name, rfc3339(st.st_mtim.tv_sec), static_cast<std::uintmax_t>(st.st_size)});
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
  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return replyError(res, 404, "404 page not found");
  }
  auto file = std::shared_ptr<int>(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });

  res.headers.erase("Cache-Control");
  res.set_header("Cache-Control", "private, max-age=3600");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Last-Modified", httpDate(st.st_mtim.tv_sec));
  std::string since = req.http.get_header_value("If-Modified-Since");
  if (!since.empty() && req.http.get_header_value("If-None-Match").empty()) {
    std::time_t t = parseHttpDate(since);
    if (t >= 0 && st.st_mtim.tv_sec <= t) {
      res.status = 304;
      return;
    }
  }
  // The server itself answers 200, 206 or 416 from the Range header.
  res.status = -1;
  const size_t size = static_cast<size_t>(st.st_size);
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
                               ssize_t n = ::pread(*file, buf, std::min(length, sizeof buf), static_cast<off_t>(offset));
                               if (n < 0 && errno == EINTR) continue;
                               if (n <= 0) return false;
                               if (!sink.write(buf, static_cast<size_t>(n))) return false;
                               offset += static_cast<size_t>(n);
                               length -= static_cast<size_t>(n);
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
  const std::string inbox = cleanPath(inboxDir().string()) + "/";
  if (!path || path->string().compare(0, inbox.size(), inbox) != 0) return replyError(res, 400, "ugyldig fil");
  fs::path discard = bilagDir() / "slettet";
  std::error_code ec;
  fs::create_directories(discard, ec);
  // Only files are discarded; a sub-folder of the inbox stays where it is.
  struct stat st {};
  if (::lstat(path->c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    (void)::rename(path->c_str(), (discard / path->filename()).c_str());
  replyJSON(res, {{"ok", true}});
}

void handleBilagVedhaeft(const ApiRequest& req, httplib::Response& res) {
  auto source = safeBilagPath(req.query("f"));
  const std::string aar = req.query("aar");
  const std::string bilag = req.query("bilag");
  if (!source || !shortDigits(aar) || !shortDigits(bilag)) return replyError(res, 400, "ugyldig forespørgsel");
  // A folder is not a receipt: moving one would carry a whole inbox or year
  // folder into a posting.
  struct stat st {};
  if (::lstat(source->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return replyError(res, 400, "ugyldig forespørgsel");

  fs::path folder = bilagDir() / aar;
  std::error_code ec;
  fs::create_directories(folder, ec);

  std::string leaf = source->filename().string();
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
    ::unlink(target->c_str());
    first = voucherCounter(target->filename().string(), bilag) + 1;
  }

  if (::rename(source->c_str(), target->c_str()) != 0) {
    std::string renameError = "kan ikke flytte " + source->string() + " til " + target->string() + ": " +
                              platform::errorText(errno);
    if (!copyFile(*source, *target)) {
      ::unlink(target->c_str());
      return replyError(res, 500, renameError);
    }
    (void)::unlink(source->c_str());
  }
  replyJSON(res, {{"ok", true}, {"fil", aar + "/" + target->filename().string()}});
}

void handleMobilIndbakke(const ApiRequest&, httplib::Response& res) { replyJSON(res, {{"filer", listInbox()}}); }

}  // namespace kivo
