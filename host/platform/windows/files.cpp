// The Windows side of the platform layer's files: Win32 handles opened with
// UTF-16 paths, always binary, shared for deletion where we only read.
#include <windows.h>

#include <random>
#include <thread>

#include "platform/platform.h"
#include "platform/windows/windows_parts.h"

namespace kivo::platform {
namespace fs = std::filesystem;

namespace {

HANDLE handleOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

int lastError() { return static_cast<int>(::GetLastError()); }

// Seconds since 1970 of a FILETIME (100 ns steps since 1601).
std::int64_t fileTimeSteps(const FILETIME& ft) {
  ULARGE_INTEGER v;
  v.LowPart = ft.dwLowDateTime;
  v.HighPart = ft.dwHighDateTime;
  return static_cast<std::int64_t>(v.QuadPart);
}

std::time_t unixTime(const FILETIME& ft) {
  ULARGE_INTEGER v;
  v.LowPart = ft.dwLowDateTime;
  v.HighPart = ft.dwHighDateTime;
  return static_cast<std::time_t>(v.QuadPart / 10000000ULL) - 11644473600LL;
}

std::expected<File, int> opened(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(lastError());
  return File(reinterpret_cast<std::intptr_t>(h));
}

// Moves within a file by a 64-bit offset, as ReadFile and WriteFile take it.
OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

constexpr DWORD kChunk = 1u << 30;  // ReadFile and WriteFile take 32-bit counts

}  // namespace

std::expected<FileInfo, int> File::info() const {
  FileInfo i;
  DWORD type = ::GetFileType(handleOf(handle_));
  if (type != FILE_TYPE_DISK) return i;  // a pipe, a console, a device: no regular file
  BY_HANDLE_FILE_INFORMATION bh{};
  if (!::GetFileInformationByHandle(handleOf(handle_), &bh)) return std::unexpected(lastError());
  i.directory = (bh.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  i.regular = !i.directory;
  i.size = (static_cast<std::uint64_t>(bh.nFileSizeHigh) << 32) | bh.nFileSizeLow;
  i.modified = unixTime(bh.ftLastWriteTime);
  i.modifiedFine = fileTimeSteps(bh.ftLastWriteTime);
  i.identity = (static_cast<std::uint64_t>(bh.nFileIndexHigh) << 32) | bh.nFileIndexLow;
  return i;
}

std::expected<std::size_t, int> File::read(void* buf, std::size_t n) {
  DWORD got = 0;
  if (!::ReadFile(handleOf(handle_), buf, static_cast<DWORD>(std::min<std::size_t>(n, kChunk)), &got, nullptr)) {
    DWORD err = ::GetLastError();
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(static_cast<int>(err));
  }
  return got;
}

std::expected<std::size_t, int> File::readAt(void* buf, std::size_t n, std::uint64_t offset) const {
  OVERLAPPED o = at(offset);
  DWORD got = 0;
  if (!::ReadFile(handleOf(handle_), buf, static_cast<DWORD>(std::min<std::size_t>(n, kChunk)), &got, &o)) {
    DWORD err = ::GetLastError();
    if (err == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(static_cast<int>(err));
  }
  return got;
}

std::expected<void, int> File::write(const void* buf, std::size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    DWORD done = 0;
    if (!::WriteFile(handleOf(handle_), p, static_cast<DWORD>(std::min<std::size_t>(n, kChunk)), &done, nullptr))
      return std::unexpected(lastError());
    p += done;
    n -= done;
  }
  return {};
}

std::expected<void, int> File::writeAt(const void* buf, std::size_t n, std::uint64_t offset) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    OVERLAPPED o = at(offset);
    DWORD done = 0;
    if (!::WriteFile(handleOf(handle_), p, static_cast<DWORD>(std::min<std::size_t>(n, kChunk)), &done, &o))
      return std::unexpected(lastError());
    p += done;
    n -= done;
    offset += done;
  }
  return {};
}

std::expected<void, int> File::truncate(std::uint64_t size) {
  FILE_END_OF_FILE_INFO eof{};
  eof.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(handleOf(handle_), FileEndOfFileInfo, &eof, sizeof eof))
    return std::unexpected(lastError());
  return {};
}

std::expected<void, int> File::sync() {
  if (!::FlushFileBuffers(handleOf(handle_))) return std::unexpected(lastError());
  return {};
}

void File::expectSequentialRead() {}

std::expected<void, int> File::close() {
  if (!isOpen()) return {};
  HANDLE h = handleOf(handle_);
  handle_ = kNone;
  if (!::CloseHandle(h)) return std::unexpected(lastError());
  return {};
}

std::expected<File, int> openForReading(const fs::path& path) {
  // Shared for deleting too: a save renames a new file over one that a
  // reader of ours holds open, and must not wait for that reader. Folders
  // open as well (backup semantics), so that they are told apart and refused.
  return opened(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::expected<File, int> createNew(const fs::path& path) {
  // CREATE_NEW fails on any existing name, a link included; a new file is
  // never reached through a link.
  return opened(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::expected<File, int> createUnique(const fs::path& base, std::string_view suffix, fs::path& made) {
  static const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (int attempt = 0;; attempt++) {
    std::string part = ".";
    for (int i = 0; i < 6; i++) part += letters[random() % 62];
    made = base;
    made += windows::widen(part + std::string(suffix));
    auto file = createNew(made);
    if (file || !alreadyExists(file.error()) || attempt >= 100) return file;
  }
}

std::expected<File, int> openForAppend(const fs::path& path, bool empty) {
  auto file = opened(::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file && empty) {
    // FILE_APPEND_DATA cannot cut; the file is emptied through a second
    // handle that can.
    HANDLE cut = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (cut != INVALID_HANDLE_VALUE) ::CloseHandle(cut);
  }
  return file;
}

bool alreadyExists(int err) { return err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS; }

bool fileInUse(int err) { return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION; }

std::expected<FileInfo, int> fileInfo(const fs::path& path, bool followLinks) {
  // Read from the folder's entry, without opening the file, so a file that
  // another program holds open is still seen as it is.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::unexpected(lastError());
  if (followLinks && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    auto file = openForReading(path);
    if (!file) return std::unexpected(file.error());
    return file->info();
  }
  FileInfo i;
  i.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  i.regular = !i.directory && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  i.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  i.modified = unixTime(data.ftLastWriteTime);
  i.modifiedFine = fileTimeSteps(data.ftLastWriteTime);
  return i;
}

std::expected<void, int> removeFile(const fs::path& path) {
  if (!::DeleteFileW(path.c_str())) return std::unexpected(lastError());
  return {};
}

std::expected<void, int> replaceFile(const fs::path& from, const fs::path& to) {
  // Another program that holds the target open without sharing deletion (a
  // spreadsheet, a virus scan, a sync client) keeps it from being replaced;
  // most let go within moments. A target that is a folder or read-only
  // fails the same way but never lets go.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    DWORD err = ::GetLastError();
    if (err == ERROR_ACCESS_DENIED) {
      DWORD attrs = ::GetFileAttributesW(to.c_str());
      if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return std::unexpected(static_cast<int>(err));
      err = ERROR_SHARING_VIOLATION;  // held by another program
    }
    if (!fileInUse(static_cast<int>(err)) || std::chrono::steady_clock::now() >= end)
      return std::unexpected(static_cast<int>(err));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::expected<void, int> linkFile(const fs::path& existing, const fs::path& newName) {
  if (!::CreateHardLinkW(newName.c_str(), existing.c_str(), nullptr)) return std::unexpected(lastError());
  return {};
}

std::expected<void, int> syncFolder(const fs::path&) { return {}; }

std::expected<bool, int> copyBySystem(File&, File&) { return false; }

}  // namespace kivo::platform
