// The Linux side of the platform layer's files: POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"

namespace kivo::platform {
namespace fs = std::filesystem;

namespace {

// The user's alone, whatever the umask.
constexpr mode_t kPrivateMode = 0600;

// The handle is stored as a pointer-sized integer, while POSIX calls take an int.
int fdOf(std::intptr_t h) { return static_cast<int>(h); }

// Shared by the lookup through an open file and the one by path, so both fill the fields alike.
FileInfo infoOf(const struct stat& st) {
  FileInfo i;
  i.regular = S_ISREG(st.st_mode);
  i.directory = S_ISDIR(st.st_mode);
  i.size = static_cast<std::uint64_t>(st.st_size);
  i.modified = st.st_mtim.tv_sec;
  // Nanoseconds since the epoch: 5 s and 7 ns give 5000000007. The cast comes first so that the
  // product is computed in 64 bits.
  i.modifiedFine = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // The inode number tells files apart only within one file system.
  i.identity = static_cast<std::uint64_t>(st.st_ino);
  return i;
}

// Must directly follow the open call, because it reads errno when fd is negative.
std::expected<File, int> opened(int fd) {
  if (fd < 0) return std::unexpected(errno);
  return File(fd);
}

}  // namespace

std::expected<FileInfo, int> File::info() const {
  struct stat st {};
  if (::fstat(fdOf(handle_), &st) != 0) return std::unexpected(errno);
  return infoOf(st);
}

// May give fewer bytes than asked; zero means the end of the file when n is above zero. Only an
// interrupted call is repeated.
std::expected<std::size_t, int> File::read(void* buf, std::size_t n) {
  for (;;) {
    ssize_t got = ::read(fdOf(handle_), buf, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

// Leaves the file's own position where it was, so it can be mixed with read.
std::expected<std::size_t, int> File::readAt(void* buf, std::size_t n, std::uint64_t offset) const {
  for (;;) {
    ssize_t got = ::pread(fdOf(handle_), buf, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

// The system may take only part of the buffer, so the rest is offered again until nothing is left.
// After an error, an earlier part may already be written.
std::expected<void, int> File::write(const void* buf, std::size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t done = ::write(fdOf(handle_), p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return {};
}

// Buffer and offset advance together: of 10 bytes for offset 100, when 4 are taken, the next call
// writes 6 at offset 104.
std::expected<void, int> File::writeAt(const void* buf, std::size_t n, std::uint64_t offset) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t done = ::pwrite(fdOf(handle_), p, n, static_cast<off_t>(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    p += done;
    n -= static_cast<std::size_t>(done);
    offset += static_cast<std::uint64_t>(done);
  }
  return {};
}

// Cuts the file or extends it with zero bytes; the file position does not move.
std::expected<void, int> File::truncate(std::uint64_t size) {
  if (::ftruncate(fdOf(handle_), static_cast<off_t>(size)) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> File::sync() {
  if (::fsync(fdOf(handle_)) != 0) return std::unexpected(errno);
  return {};
}

// Only a hint to the kernel's read-ahead, so its result is ignored.
void File::expectSequentialRead() { (void)::posix_fadvise(fdOf(handle_), 0, 0, POSIX_FADV_SEQUENTIAL); }

// The handle is forgotten before the close, so a second call does nothing and cannot hit a number
// since reused. An interrupted close is not retried, as Linux has released the descriptor by then.
std::expected<void, int> File::close() {
  if (!isOpen()) return {};
  int fd = fdOf(handle_);
  handle_ = kNone;
  if (::close(fd) != 0) return std::unexpected(errno);
  return {};
}

std::expected<File, int> openForReading(const fs::path& path) {
  // Non-blocking, so a pipe in the file's place opens at once instead of
  // waiting for a writer; regular files read the same either way.
  return opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

std::expected<File, int> createNew(const fs::path& path) {
  // Fails with EEXIST when the name is taken, even by a dangling link, so nothing existing is
  // opened or overwritten.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
  if (fd < 0) return std::unexpected(errno);
  (void)::fchmod(fd, kPrivateMode);  // the mode as asked, whatever the umask
  return File(fd);
}

// The six X are replaced in place by the system, which is told the suffix length to find them:
// base "a/b" with ".tmp" gives the pattern "a/b.XXXXXX.tmp". The chosen path comes back in made.
std::expected<File, int> createUnique(const fs::path& base, std::string_view suffix, fs::path& made) {
  std::string tmpl = base.string() + ".XXXXXX" + std::string(suffix);
  int fd = ::mkostemps(tmpl.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  made = tmpl;
  if (fd < 0) return std::unexpected(errno);
  return File(fd);
}

// Each write lands at the current end of the file. A new file's mode is 0666 less the umask,
// unlike the private mode of createNew.
std::expected<File, int> openForAppend(const fs::path& path, bool empty) {
  return opened(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (empty ? O_TRUNC : 0), 0666));
}

// Fits the errors of createNew and linkFile, which both refuse a taken name.
bool alreadyExists(int err) { return err == EEXIST; }

// Linux gives this error when a program file that is being executed is opened for writing.
bool fileInUse(int err) { return err == ETXTBSY; }

// Without followLinks a symbolic link is described itself, so it shows as neither regular nor
// directory.
std::expected<FileInfo, int> fileInfo(const fs::path& path, bool followLinks) {
  struct stat st {};
  int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return std::unexpected(errno);
  return infoOf(st);
}

// Removes the name; a process with the file open can go on using its contents.
std::expected<void, int> removeFile(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(errno);
  return {};
}

// The rename swaps the name in one step, so others see either the old file or the new one. Both
// paths must lie on the same file system.
std::expected<void, int> replaceFile(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
  return {};
}

// Unlike replaceFile, this fails when newName exists, so it can claim a name without overwriting.
std::expected<void, int> linkFile(const fs::path& existing, const fs::path& newName) {
  if (::link(existing.c_str(), newName.c_str()) != 0) return std::unexpected(errno);
  return {};
}

// Flushes the folder's entries, which syncing a file does not by itself ensure after a create or
// rename.
std::expected<void, int> syncFolder(const fs::path& folder) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::unexpected(errno);
  int synced = ::fsync(dir);
  // Saved at once, since the close may change errno.
  int err = errno;
  ::close(dir);
  if (synced != 0) return std::unexpected(err);
  return {};
}

std::expected<bool, int> copyBySystem(File& from, File& to) {
  // The kernel copies the bytes itself where it can, which spares a trip
  // through our memory for every backup.
  for (;;) {
    // Null offsets make both files' own positions advance, so each round continues where the last
    // stopped, asking for up to 1 GiB.
    ssize_t n = ::copy_file_range(fdOf(from.native()), nullptr, fdOf(to.native()), nullptr, 1 << 30, 0);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    // False means the kernel cannot do this copy, not that it failed; the caller then has to copy
    // by other means. Any earlier round has already moved both positions.
    if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) return false;
    return std::unexpected(errno);
  }
}

}  // namespace kivo::platform
