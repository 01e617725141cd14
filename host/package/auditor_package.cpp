#include "package/auditor_package.h"

#include <httplib.h>
#include <simdjson.h>
#include <utf8proc.h>
#include <zip.h>

#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "http/api.h"
#include "platform/platform.h"
#include "receipts/receipt_paths.h"
#include "util/applog.h"
#include "util/os_error.h"
#include "util/process_values.h"
#include "util/utf8_cut.h"
#include "years/years.h"

namespace kivo {
namespace fs = std::filesystem;

namespace {

// Receipt images are photos that Deflate can barely shrink: the lowest level
// costs a fraction of the default's time for nearly the same size. The
// documents are text and shrink well at the usual middle level.
constexpr zip_uint32_t kImageLevel = 1;
constexpr zip_uint32_t kDocumentLevel = 6;

// ---------------------------------------------------------------------------
// Request

struct RequestStorage {
  simdjson::dom::parser parser;
  simdjson::padded_string copy;
};

// A text field: missing and null give the empty text, any other kind fails.
bool textField(simdjson::dom::object obj, std::string_view key, std::string_view* out) {
  *out = {};
  for (auto field : obj) {
    if (field.key != key) continue;  // a repeated key counts with its last value
    if (field.value.is_null()) {
      *out = {};
      continue;
    }
    if (field.value.get(*out) != simdjson::SUCCESS) return false;
  }
  return true;
}

// A list of objects: missing and null give no entries; each entry is read by
// `each`, which returns false for a wrong shape. A null entry counts as an
// entry of empty texts.
template <typename Each>
bool listField(simdjson::dom::object obj, std::string_view key, Each each) {
  simdjson::dom::array list;
  bool have = false;
  for (auto field : obj) {
    if (field.key != key) continue;
    if (field.value.is_null()) {
      have = false;
      continue;
    }
    if (field.value.get(list) != simdjson::SUCCESS) return false;
    have = true;
  }
  if (!have) return true;
  for (auto item : list) {
    simdjson::dom::object entry;
    if (item.is_null()) {
      if (!each(std::optional<simdjson::dom::object>())) return false;
      continue;
    }
    if (item.get(entry) != simdjson::SUCCESS) return false;
    if (!each(std::optional<simdjson::dom::object>(entry))) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Archive output: libzip writes through this sink into our own temporary
// file, through a buffer, so the package never sits in memory and the
// temporary file is the one this request made.

constexpr size_t kSinkBuffer = 1 << 20;

struct ArchiveSink {
  platform::File* file = nullptr;
  fs::path path;
  zip_error_t error;
  std::string message;  // our own text for the first failure, when we know it
  std::vector<char> buf;
  size_t used = 0;       // bytes in buf
  zip_int64_t start = 0; // file offset of buf[0]
  zip_int64_t readPos = 0;

  bool fail(int zipCode, int err, const char* what) {
    zip_error_set(&error, zipCode, err);
    if (message.empty()) message = osError(what, path, err);
    return false;
  }

  bool writeAt(const char* data, size_t n, zip_int64_t at) {
    auto written = file->writeAt(data, n, static_cast<std::uint64_t>(at));
    if (!written) return fail(ZIP_ER_WRITE, written.error(), "kan ikke skrive");
    return true;
  }

  bool flush() {
    if (used == 0) return true;
    if (!writeAt(buf.data(), used, start)) return false;
    start += static_cast<zip_int64_t>(used);
    used = 0;
    return true;
  }

  zip_int64_t fileSize() {
    auto info = file->info();
    if (!info) {
      fail(ZIP_ER_WRITE, info.error(), "kan ikke læse størrelsen af");
      return -1;
    }
    return static_cast<zip_int64_t>(info->size);
  }

  bool truncate() {
    if (auto done = file->truncate(0); !done) return fail(ZIP_ER_WRITE, done.error(), "kan ikke tømme");
    return true;
  }

  bool sync() {
    if (auto done = file->sync(); !done) return fail(ZIP_ER_WRITE, done.error(), "kan ikke skrive til disken");
    return true;
  }
};

zip_int64_t sinkCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<ArchiveSink*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s->readPos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      if (!s->flush()) return -1;
      auto n = s->file->readAt(data, len, static_cast<std::uint64_t>(s->readPos));
      if (!n) return s->fail(ZIP_ER_READ, n.error(), "kan ikke læse"), -1;
      s->readPos += static_cast<zip_int64_t>(*n);
      return static_cast<zip_int64_t>(*n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_SEEK: {
      zip_int64_t size = s->flush() ? s->fileSize() : -1;
      if (size < 0) return -1;
      zip_int64_t pos = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(s->readPos),
                                                       static_cast<zip_uint64_t>(size), data, len, &s->error);
      if (pos < 0) return -1;
      s->readPos = pos;
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return s->readPos;
    case ZIP_SOURCE_STAT: {
      // Always a new archive: nothing is read from the file.
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_BEGIN_WRITE:
      s->used = 0;
      s->start = 0;
      if (!s->truncate()) return -1;
      return 0;
    case ZIP_SOURCE_WRITE: {
      const char* bytes = static_cast<const char*>(data);
      if (s->used + len > s->buf.size()) {
        if (!s->flush()) return -1;
        if (len >= s->buf.size()) {
          if (!s->writeAt(bytes, len, s->start)) return -1;
          s->start += static_cast<zip_int64_t>(len);
          return static_cast<zip_int64_t>(len);
        }
      }
      std::memcpy(s->buf.data() + s->used, bytes, len);
      s->used += len;
      return static_cast<zip_int64_t>(len);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      if (!s->flush()) return -1;
      zip_int64_t size = s->fileSize();
      if (size < 0) return -1;
      zip_int64_t pos = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(s->start),
                                                       static_cast<zip_uint64_t>(size), data, len, &s->error);
      if (pos < 0) return -1;
      s->start = pos;
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return s->start + static_cast<zip_int64_t>(s->used);
    case ZIP_SOURCE_COMMIT_WRITE:
      if (!s->flush() || !s->sync()) return -1;
      return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
      s->used = 0;
      return 0;
    case ZIP_SOURCE_REMOVE: {
      // libzip removes an archive that would have no entries; a package is
      // always a file, so it becomes the empty archive instead.
      static const char empty[22] = {'P', 'K', 5, 6};
      s->used = 0;
      s->start = 0;
      if (!s->truncate() || !s->writeAt(empty, sizeof empty, 0) || !s->sync()) return -1;
      return 0;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      return 0;  // the sink belongs to writePackage
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// ---------------------------------------------------------------------------
// Receipt input: each image is opened only while libzip copies it, so a year
// of thousands of receipts never holds more than one file open.

struct ReceiptSource {
  fs::path path;
  zip_uint64_t size = 0;
  platform::File file;
  zip_error_t error;
  std::string* message;  // the sink's first-failure text

  ReceiptSource(fs::path p, zip_uint64_t n, std::string* msg) : path(std::move(p)), size(n), message(msg) {
    zip_error_init(&error);
  }
  ~ReceiptSource() { zip_error_fini(&error); }
  zip_int64_t fail(int zipCode, int err, const char* what) {
    zip_error_set(&error, zipCode, err);
    if (message->empty()) *message = osError(what, path, err);
    return -1;
  }
};

zip_int64_t receiptCallback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* r = static_cast<ReceiptSource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: {
      auto opened = platform::openForReading(r->path);
      if (!opened) return r->fail(ZIP_ER_OPEN, opened.error(), "kan ikke åbne");
      r->file = std::move(*opened);
      r->file.expectSequentialRead();
      return 0;
    }
    case ZIP_SOURCE_READ: {
      auto n = r->file.read(data, len);
      if (!n) return r->fail(ZIP_ER_READ, n.error(), "kan ikke læse");
      return static_cast<zip_int64_t>(*n);
    }
    case ZIP_SOURCE_CLOSE:
      (void)r->file.close();
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = r->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&r->error, data, len);
    case ZIP_SOURCE_FREE:
      delete r;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE;
    default:
      zip_error_set(&r->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The size of a regular file that can be opened for reading, or nothing.
std::optional<zip_uint64_t> readableFileSize(const fs::path& path) {
  auto file = platform::openForReading(path);
  if (!file) return std::nullopt;
  auto info = file->info();
  if (!info || !info->regular) return std::nullopt;
  return static_cast<zip_uint64_t>(info->size);
}

bool outsideAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

// Adds src under name with Deflate at level and the given time. On failure
// src is freed and the error text returned.
std::optional<std::string> addEntry(zip_t* za, const std::string& name, zip_source_t* src, zip_uint32_t level,
                                    time_t now) {
  // Names outside ASCII are declared UTF-8, which sets the archive's UTF-8
  // flag for them; plain names stay plain for old unpackers.
  zip_flags_t enc = outsideAscii(name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
  zip_int64_t idx = zip_file_add(za, name.c_str(), src, enc);
  if (idx < 0) {
    zip_source_free(src);
    return std::string(zip_strerror(za));
  }
  auto i = static_cast<zip_uint64_t>(idx);
  if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, level) != 0 || zip_file_set_mtime(za, i, now, 0) != 0)
    return std::string(zip_strerror(za));
  return std::nullopt;
}

}  // namespace

std::optional<revReq> parseRevReq(std::string_view body, size_t capacity) {
  auto storage = std::make_shared<RequestStorage>();
  simdjson::dom::element root;
  simdjson::error_code parsed;
  if (capacity >= body.size() + simdjson::SIMDJSON_PADDING) {
    parsed = storage->parser.parse(simdjson::padded_string_view(body.data(), body.size(), capacity)).get(root);
  } else {
    storage->copy = simdjson::padded_string(body);
    parsed = storage->parser.parse(storage->copy).get(root);
  }
  if (parsed) return std::nullopt;
  simdjson::dom::object top;
  if (root.get(top) != simdjson::SUCCESS) return std::nullopt;

  revReq req;
  if (!textField(top, "navn", &req.navn)) return std::nullopt;
  bool ok = listField(top, "filer", [&](std::optional<simdjson::dom::object> o) {
    revFil f;
    if (o && (!textField(*o, "navn", &f.navn) || !textField(*o, "indhold", &f.indhold))) return false;
    req.filer.push_back(f);
    return true;
  });
  ok = ok && listField(top, "bilag", [&](std::optional<simdjson::dom::object> o) {
    revBilag b;
    if (o && (!textField(*o, "fra", &b.fra) || !textField(*o, "til", &b.til))) return false;
    req.bilag.push_back(b);
    return true;
  });
  if (!ok) return std::nullopt;
  req.storage = std::move(storage);
  return req;
}

std::string revClean(std::string_view name) {
  std::string out;
  size_t i = 0;
  while (i <= name.size()) {
    size_t end = i;
    while (end < name.size() && name[end] != '/' && name[end] != '\\') end++;
    // One part: allowed characters kept, every run of others as one "_".
    std::string part;
    bool inRun = false;
    size_t p = i;
    while (p < end) {
      utf8proc_int32_t cp = -1;
      utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(name.data() + p),
                                            static_cast<utf8proc_ssize_t>(end - p), &cp);
      bool keep = false;
      if (n <= 0) {
        n = 1;  // a byte that is no UTF-8 is one character to replace
      } else if (cp == ' ' || cp == '.' || cp == '_' || cp == '(' || cp == ')' || cp == '-') {
        keep = true;
      } else {
        switch (utf8proc_category(cp)) {
          case UTF8PROC_CATEGORY_LU:
          case UTF8PROC_CATEGORY_LL:
          case UTF8PROC_CATEGORY_LT:
          case UTF8PROC_CATEGORY_LM:
          case UTF8PROC_CATEGORY_LO:
          case UTF8PROC_CATEGORY_ND:
          case UTF8PROC_CATEGORY_NL:
          case UTF8PROC_CATEGORY_NO:
            keep = true;
            break;
          default:
            break;
        }
      }
      if (keep) {
        part.append(name.data() + p, static_cast<size_t>(n));
        inRun = false;
      } else if (!inRun) {
        part += '_';
        inRun = true;
      }
      p += static_cast<size_t>(n);
    }
    size_t a = part.find_first_not_of(" .");
    if (a != std::string::npos) {
      size_t b = part.find_last_not_of(" .");
      if (!out.empty()) out += '/';
      out.append(part, a, b - a + 1);
    }
    i = end + 1;
  }
  return out;
}

std::string packageFileName(std::string_view navn) {
  std::string flat(navn);
  for (char& c : flat)
    if (c == '/' || c == '\\') c = '-';
  std::string name = revClean(flat);
  // A file name holds 255 bytes, and the temporary beside it 11 more than
  // the package: a longer name is cut, at a whole character.
  constexpr size_t kMaxNameBytes = 200;
  if (name.size() > kMaxNameBytes) {
    name.resize(cutUtf8(name, kMaxNameBytes).size());
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  }
  if (name.empty()) name = "Revisorpakke";
  return name + ".zip";
}

// A ZIP entry's name has a 16-bit length; a longer one would be cut.
constexpr size_t kMaxEntryName = 0xFFFF;

std::expected<PackageResult, std::string> writePackage(const revReq& req, const fs::path& folder,
                                                       const ReceiptResolver& resolve) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(osError("kan ikke oprette", folder, ec));

  PackageResult result;
  result.file = folder / platform::pathFromText(packageFileName(req.navn));

  // Each request gets a temporary file of its own beside the package: two
  // packages of the same name made at once never write into the same file.
  fs::path tmp;
  auto created = platform::createUnique(result.file, ".tmp", tmp);
  if (!created) return std::unexpected(osError("kan ikke oprette", tmp, created.error()));
  platform::File file = std::move(*created);

  ArchiveSink sink;
  sink.file = &file;
  sink.path = tmp;
  sink.buf.resize(kSinkBuffer);
  zip_error_init(&sink.error);
  auto abandon = [&](std::string message) -> std::expected<PackageResult, std::string> {
    (void)file.close();
    (void)platform::removeFile(tmp);
    zip_error_fini(&sink.error);
    return std::unexpected(std::move(message));
  };

  zip_error_t openError;
  zip_error_init(&openError);
  zip_source_t* out = zip_source_function_create(sinkCallback, &sink, &openError);
  zip_t* za = out ? zip_open_from_source(out, ZIP_CREATE | ZIP_TRUNCATE, &openError) : nullptr;
  if (!za) {
    std::string message = zip_error_strerror(&openError);
    zip_error_fini(&openError);
    if (out) zip_source_free(out);
    return abandon("kan ikke oprette " + tmp.string() + ": " + message);
  }
  zip_error_fini(&openError);

  time_t now = std::time(nullptr);
  std::set<std::string> taken;
  std::optional<std::string> failure;

  for (const revFil& f : req.filer) {
    std::string name = revClean(f.navn);
    if (name.empty() || name.size() > kMaxEntryName || taken.count(name)) continue;  // a later document of the same name adds nothing
    zip_source_t* src = zip_source_buffer(za, f.indhold.data(), f.indhold.size(), 0);
    if (!src) {
      failure = zip_strerror(za);
      break;
    }
    if ((failure = addEntry(za, name, src, kDocumentLevel, now))) break;
    taken.insert(name);
  }

  // The same file asked for twice goes in once; a different file under a
  // name already used would shadow the first when unpacked, so it is left out.
  std::map<std::string, fs::path> images;
  for (size_t i = 0; !failure && i < req.bilag.size(); i++) {
    const revBilag& b = req.bilag[i];
    std::optional<fs::path> from = resolve(b.fra);
    std::string name = revClean(b.til);
    std::optional<zip_uint64_t> size;
    if (from && !name.empty() && name.size() <= kMaxEntryName) size = readableFileSize(*from);
    if (!size) {
      result.mangler++;
      continue;
    }
    if (taken.count(name)) {
      auto seen = images.find(name);
      if (seen == images.end() || seen->second != *from) result.mangler++;
      continue;
    }
    auto* state = new ReceiptSource(*from, *size, &sink.message);
    zip_error_t srcError;
    zip_error_init(&srcError);
    zip_source_t* src = zip_source_function_create(receiptCallback, state, &srcError);
    if (!src) {
      delete state;
      failure = zip_error_strerror(&srcError);
      zip_error_fini(&srcError);
      break;
    }
    zip_error_fini(&srcError);
    if ((failure = addEntry(za, name, src, kImageLevel, now))) break;
    taken.insert(name);
    images.emplace(name, *from);
  }

  if (failure) {
    zip_discard(za);
    return abandon(*failure);
  }
  if (zip_close(za) != 0) {
    std::string message = sink.message.empty() ? std::string(zip_strerror(za)) : sink.message;
    zip_discard(za);
    return abandon(message);
  }
  zip_error_fini(&sink.error);
  if (auto closed = file.close(); !closed) {
    (void)platform::removeFile(tmp);
    return std::unexpected(osError("kan ikke lukke", tmp, closed.error()));
  }
  if (auto moved = platform::replaceFile(tmp, result.file); !moved)
    return std::unexpected(osError("kan ikke omdøbe", tmp, moved.error()));
  return result;
}

void apiRevisor(const ApiRequest& req, httplib::Response& res) {
  if (req.method != "POST") return replyError(res, 405, "method");
  if (req.bodyError || req.body.size() > kRevisorBodyLimit) return replyError(res, 400, "ugyldig forespørgsel");
  std::optional<revReq> parsed = parseRevReq(req.body, req.body.capacity());
  if (!parsed) return replyError(res, 400, "ugyldig forespørgsel");

  fs::path folder = dataDir() / "Revisor";
  auto written = writePackage(*parsed, folder, [](std::string_view p) { return safeBilagPath(p); });
  if (!written) {
    logLine("revisorpakke fejlede: " + written.error());
    return replyError(res, 500, written.error());
  }
  // A copy goes to the second folder for backups, when one is named.
  copyToSecondFolder(written->file);
  // The folder is shown, and the reply says whether that visibly worked,
  // so the page says "nu er åbnet" only when it is.
  bool aabnet = platform::openFolderWatched(folder);
  replyJSON(res, {{"ok", true}, {"fil", platform::pathText(written->file)}, {"mangler", written->mangler}, {"aabnet", aabnet}});
}

}  // namespace kivo
