// Files of the data folder as the host writes and reads them: every file is
// written under a temporary name, flushed and renamed into place, so a crash
// leaves the old file or the new one, never half of one.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kivo {

// Makes the file at path hold exactly the bytes: written to "<path>.tmp"
// (readable by the user only: the association's books are the user's alone),
// flushed to the disk, closed, renamed over path, and the folder flushed so
// the new name survives a power cut. On failure the error text is returned;
// the file at path is as it was, unless only the folder's flush failed (the
// new bytes are then in place, but not known to be on the disk). A file that
// another program holds open so that it cannot be replaced (Windows) is
// refused with a Danish message that says so, after a short retry.
std::expected<void, std::string> atomicWrite(const std::filesystem::path& path, std::string_view bytes);

// atomicWrite in two steps, for a caller with other work to do while the
// disk writes: start() writes the bytes to "<path>.tmp" and flushes them to
// the disk; commit() renames them over path and flushes the folder. A write
// neither committed nor discarded is discarded when it goes (the temporary
// file is removed, the file at path stays as it was).
class PendingWrite {
 public:
  static std::expected<PendingWrite, std::string> start(const std::filesystem::path& path, std::string_view bytes);
  PendingWrite(PendingWrite&& other) noexcept;
  PendingWrite& operator=(PendingWrite&&) = delete;
  ~PendingWrite();

  std::expected<void, std::string> commit();
  void discard();

 private:
  explicit PendingWrite(const std::filesystem::path& path);
  std::filesystem::path path_;  // empty once committed or discarded
  std::filesystem::path tmp_;
};

// Reads the file at path whole, the same way the year files are read: a
// pipe, a device or a folder in its place is refused unread. The error text
// is Danish and names the path.
std::expected<std::string, std::string> readWhole(const std::filesystem::path& path);

// Reads source whole and atomicWrites it (private, like every file) to target.
std::expected<void, std::string> copyFile(const std::filesystem::path& source,
                                          const std::filesystem::path& target);

}  // namespace kivo
