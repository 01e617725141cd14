#include "util/files.h"

#include "platform/platform.h"
#include "util/os_error.h"

namespace kivo {
namespace fs = std::filesystem;

// Reads a regular file whole. Anything else in its place (a pipe, which
// would wait for a writer for ever while the data lock is held, or a link to
// a device, which never ends) is refused without reading from it.
std::expected<std::string, std::string> readWhole(const fs::path& path) {
  auto file = platform::openForReading(path);
  if (!file) return std::unexpected(osError("kan ikke åbne", path, file.error()));
  auto info = file->info();
  if (!info) return std::unexpected(osError("kan ikke læse", path, info.error()));
  if (!info->regular) return std::unexpected("kan ikke læse " + platform::pathText(path) + ": det er ikke en almindelig fil");
  std::string out;
  if (info->size > 0) out.reserve(static_cast<size_t>(info->size));
  char buf[1 << 16];
  for (;;) {
    auto n = file->read(buf, sizeof buf);
    if (!n) return std::unexpected(osError("kan ikke læse", path, n.error()));
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

namespace {

// Writes "<path>.tmp" through fill, flushes it to the disk and closes it.
// fill returns an error text, or nothing when it wrote everything. On
// failure the temporary file is gone.
template <typename Fill>
std::expected<void, std::string> writeTemporary(const fs::path& tmp, Fill fill) {
  // The temporary is made afresh without following a link: a link put in
  // its place must not carry the year's bytes to a file outside the data
  // folder. One left by a crash is removed first.
  auto file = platform::createNew(tmp);
  if (!file && platform::alreadyExists(file.error())) {
    (void)platform::removeFile(tmp);
    file = platform::createNew(tmp);
  }
  if (!file) return std::unexpected(osError("kan ikke oprette", tmp, file.error()));
  std::string error = fill(*file, tmp);
  if (error.empty()) {
    if (auto synced = file->sync(); !synced) error = osError("kan ikke skrive til disken", tmp, synced.error());
  }
  if (auto closed = file->close(); !closed && error.empty()) error = osError("kan ikke lukke", tmp, closed.error());
  if (!error.empty()) {
    (void)platform::removeFile(tmp);
    return std::unexpected(error);
  }
  return {};
}

// Renames "<path>.tmp", written and flushed, over path, and flushes the
// folder. On failure the file at path is as it was, and the temporary file
// is gone unless the rename failed for another reason than a program
// holding the file.
std::expected<void, std::string> putInPlace(const fs::path& path, const fs::path& tmp) {
  if (auto replaced = platform::replaceFile(tmp, path); !replaced) {
    // Another program (a spreadsheet, a virus scan, a sync client) holds the
    // file so that it cannot be replaced, also after the platform's short
    // retry. The file stays as it was; what was written for it goes.
    if (platform::fileInUse(replaced.error())) {
      (void)platform::removeFile(tmp);
      return std::unexpected(platform::pathText(path.filename()) +
                             " er åben i et andet program (fx et regneark, en virusscanning eller en "
                             "synkroniseringstjeneste) og kan ikke erstattes lige nu. Luk den, så gemmes der igen");
    }
    return std::unexpected(osError("kan ikke omdøbe", tmp, replaced.error()));
  }
  // The new name lives in the folder: until the folder itself is on the
  // disk, a power cut can bring the old file back after we said "gemt".
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  if (auto synced = platform::syncFolder(folder); !synced)
    return std::unexpected(osError("kan ikke skrive til disken", folder, synced.error()));
  return {};
}

fs::path temporaryOf(const fs::path& path) {
  fs::path tmp = path;
  tmp += ".tmp";
  return tmp;
}

template <typename Fill>
std::expected<void, std::string> writeReplacing(const fs::path& path, Fill fill) {
  fs::path tmp = temporaryOf(path);
  if (auto written = writeTemporary(tmp, fill); !written) return written;
  return putInPlace(path, tmp);
}

std::expected<void, std::string> writeBytes(platform::File& out, const fs::path& tmp, std::string_view bytes) {
  if (auto written = out.write(bytes.data(), bytes.size()); !written)
    return std::unexpected(osError("kan ikke skrive", tmp, written.error()));
  return {};
}

}  // namespace

std::expected<PendingWrite, std::string> PendingWrite::start(const fs::path& path, std::string_view bytes) {
  PendingWrite w(path);
  auto written = writeTemporary(w.tmp_, [&](platform::File& out, const fs::path& tmp) -> std::string {
    auto ok = writeBytes(out, tmp, bytes);
    return ok ? std::string() : ok.error();
  });
  if (!written) {
    w.path_.clear();
    return std::unexpected(written.error());
  }
  return w;
}

PendingWrite::PendingWrite(PendingWrite&& other) noexcept : path_(std::move(other.path_)), tmp_(std::move(other.tmp_)) {
  other.path_.clear();
}

PendingWrite::~PendingWrite() { discard(); }

std::expected<void, std::string> PendingWrite::commit() {
  if (path_.empty()) return std::unexpected(std::string("intet at gemme"));
  fs::path path = std::move(path_);
  path_.clear();
  return putInPlace(path, tmp_);
}

void PendingWrite::discard() {
  if (path_.empty()) return;
  path_.clear();
  (void)platform::removeFile(tmp_);
}

PendingWrite::PendingWrite(const fs::path& path) : path_(path), tmp_(temporaryOf(path)) {}

std::expected<void, std::string> atomicWrite(const fs::path& path, std::string_view bytes) {
  auto pending = PendingWrite::start(path, bytes);
  if (!pending) return std::unexpected(pending.error());
  return pending->commit();
}

std::expected<void, std::string> copyFile(const fs::path& source, const fs::path& target) {
  auto in = platform::openForReading(source);
  if (!in) return std::unexpected(osError("kan ikke åbne", source, in.error()));
  return writeReplacing(target, [&](platform::File& out, const fs::path& tmp) -> std::string {
    auto bySystem = platform::copyBySystem(*in, out);
    if (!bySystem) return osError("kan ikke kopiere til", tmp, bySystem.error());
    if (*bySystem) return {};
    char buf[1 << 16];
    for (;;) {
      auto n = in->read(buf, sizeof buf);
      if (!n) return osError("kan ikke læse", source, n.error());
      if (*n == 0) return {};
      if (auto written = out.write(buf, *n); !written) return osError("kan ikke skrive", tmp, written.error());
    }
  });
}

}  // namespace kivo
