// The operating system seen from the host: every call that differs between
// Linux and Windows goes through here, and nothing else in the host calls a
// platform API. The build picks one implementation (platform/linux/ or
// platform/windows/). Each function is small and holds no program rules:
// messages for the user are made by the callers.
//
// Texts are UTF-8 throughout. Paths cross into the system only here: on
// Windows as UTF-16, so that æ, ø and å in user, folder and file names
// survive; a path turns into text for a reply or a message with "/" between
// its parts (pathText).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace kivo::platform {

// ---------------------------------------------------------------------------
// Text, environment, process start

// The path named by a UTF-8 text. Invalid UTF-8 becomes U+FFFD.
std::filesystem::path pathFromText(std::string_view utf8);

// A path as UTF-8 text for replies, messages and the log, with "/" between
// its parts on every system. Characters that cannot be written become U+FFFD.
std::string pathText(const std::filesystem::path& path);

// A path as UTF-8 text in the system's own form (with "\" on Windows), for
// handing to another program as an argument.
std::string nativeText(const std::filesystem::path& path);

// True for a name that the system would not take as the plain name of a
// file in a folder. Windows: a device (CON, NUL, COM1, LPT1 and the others,
// with or without an extension), a name with ":" (a file's hidden stream),
// with one of <>"|?* or a control character, or one that ends in a dot or a
// blank (which Windows drops). Linux: never.
bool unsafeFileName(std::string_view name);

// The value of an environment variable as UTF-8, or the empty text when it is
// unset.
std::string env(const char* name);

// The arguments after the program name, as UTF-8 (on Windows read from the
// system's UTF-16 command line, not from argv in the ANSI code page).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Settles the process before anything runs: standard output and error write
// bytes as they are (no CR LF), a console shows UTF-8, and the memory
// allocator is told that the server's many threads need no heap each.
void prepareProcess();

// Gives memory the allocator holds but no longer uses back to the system.
void releaseFreeMemory();

// From now on, every thread allocates from one shared heap. The host runs a
// thread per connection and a year's request bodies are megabytes; with a
// heap per thread, each keeps the last body it freed. Linux: glibc's arenas
// limited to one. Windows: nothing to do, the process heap is shared.
void shareOneHeap();

// A text read as a decimal floating-point number in the "C" locale, as
// strtod does there; the value, also when out of range (inf or 0).
double parseDoubleC(const char* text);

// ---------------------------------------------------------------------------
// Folders and programs of the desktop

// The user's profile folder: USERPROFILE when set, else HOME (Linux); empty
// when neither is set.
std::filesystem::path userProfileDir();

// The user's Documents folder: on Windows the known folder Documents; on
// Linux the desktop's documents folder (XDG_DOCUMENTS_DIR from the
// environment or from user-dirs.dirs). Empty when none is named. The folder
// need not exist.
std::filesystem::path documentsDir();

// The per-user folder for application data: LocalAppData when set; on Linux
// else XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path localAppDataDir();

// The browser that can show the app window in app mode: on Windows the first
// of Edge and Chrome found under ProgramFiles(x86), ProgramFiles and
// LocalAppData; on Linux the first of microsoft-edge, google-chrome,
// chromium and chromium-browser on PATH. Empty when there is none.
std::filesystem::path findAppBrowser();

// Starts the program with the arguments (argv[0] is the program, looked up
// on PATH when it has no folder), without a shell, without waiting, with no
// terminal input or window and its output discarded. True when it started.
bool startDetached(const std::vector<std::string>& argv);

// Like startDetached, but watches the program for a moment: false when it
// could not start, or ended with a failure within `watch` (a browser that
// finds no display ends at once). A program still running then, or one that
// ended successfully (it handed the work to one already running), counts as
// started.
bool startWatched(const std::vector<std::string>& argv, std::chrono::milliseconds watch);

// Opens a URL in the user's default browser (Windows: rundll32
// url.dll,FileProtocolHandler; Linux: xdg-open); false when that visibly
// failed.
bool openUrlInDefaultBrowser(const std::string& url);

// Shows a folder in the desktop's file manager (Windows: Explorer; Linux:
// xdg-open); failure is ignored.
void openFolder(const std::filesystem::path& folder);

// Shows a folder in the desktop's file manager, for a user who asked for it;
// false when that visibly failed: no file manager could be started, or (on
// Linux) the opener ended with an error within a few seconds, as one that
// finds no display does.
bool openFolderWatched(const std::filesystem::path& folder);

// Fills buf with n bytes from the system's cryptographically secure source.
bool secureRandom(void* buf, std::size_t n);

// From now on, files and folders this process creates are the user's alone.
// Linux: a umask of 077 (0600 files, 0700 folders). Windows: nothing to do,
// since files inherit the access list of the folder they are made in, and
// the user's profile (Documents, LocalAppData) admits only the user, the
// system and administrators.
void keepFilesPrivate();

// Text of a system error number (errno on Linux, GetLastError on Windows).
std::string errorText(int err);

// Text of an error code from the standard library (a filesystem call), in
// UTF-8: on Windows the library's own text is in the ANSI code page, which
// for a Danish Windows is not UTF-8.
std::string errorText(const std::error_code& ec);

// ---------------------------------------------------------------------------
// Files

// A file as the system holds it; what the host knows of it.
struct FileInfo {
  bool regular = false;
  bool directory = false;
  std::uint64_t size = 0;
  std::time_t modified = 0;  // seconds since 1970, UTC
  // The modification time in the system's finest steps (nanoseconds on
  // Linux, 100 ns on Windows), and the file's own number where the system
  // gives it cheaply (the inode on Linux; 0 on Windows): with the size, what
  // tells one version of a file from the next without reading it.
  std::int64_t modifiedFine = 0;
  std::uint64_t identity = 0;
};

// An open file. Move-only; closed when destroyed. Every failure is the
// system's error number.
class File {
 public:
  File() = default;
  explicit File(std::intptr_t handle) : handle_(handle) {}
  File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      (void)close();
      handle_ = other.handle_;
      other.handle_ = kNone;
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { (void)close(); }

  bool isOpen() const { return handle_ != kNone; }
  // The system's own handle (a descriptor, or a HANDLE on Windows), for the
  // platform layer itself.
  std::intptr_t native() const { return handle_; }

  std::expected<FileInfo, int> info() const;
  // Reads at most n bytes at the current position; 0 at the end.
  std::expected<std::size_t, int> read(void* buf, std::size_t n);
  // Reads at most n bytes at offset, leaving the position alone; 0 at the end.
  std::expected<std::size_t, int> readAt(void* buf, std::size_t n, std::uint64_t offset) const;
  // Writes all n bytes at the current position.
  std::expected<void, int> write(const void* buf, std::size_t n);
  // Writes all n bytes at offset.
  std::expected<void, int> writeAt(const void* buf, std::size_t n, std::uint64_t offset);
  std::expected<void, int> truncate(std::uint64_t size);
  // Flushes the file's bytes to the disk.
  std::expected<void, int> sync();
  // Tells the system the file will be read once from start to end.
  void expectSequentialRead();
  std::expected<void, int> close();

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

// Opens a file for reading. Never waits: a pipe without a writer opens at
// once (its info() then tells it is no regular file). On Windows the file
// stays shareable for reading, writing and deleting, so the program's own
// reads never block a save that replaces it.
std::expected<File, int> openForReading(const std::filesystem::path& path);

// Creates a new file for reading and writing, readable by the user only. It
// fails when anything already has the name (alreadyExists tells), also a
// link, which is never followed.
std::expected<File, int> createNew(const std::filesystem::path& path);

// Creates a new private file named base followed by a unique part and
// suffix, beside base; made holds its path.
std::expected<File, int> createUnique(const std::filesystem::path& base, std::string_view suffix,
                                      std::filesystem::path& made);

// Opens a file for appending, creating it when missing, emptied first when
// `empty` is set.
std::expected<File, int> openForAppend(const std::filesystem::path& path, bool empty);

// True for the error of createNew when the name is taken.
bool alreadyExists(int err);

// True for an error that says another program holds the file open in a way
// that keeps it from being replaced (Windows sharing violations); such a
// failure is retried briefly by replaceFile first.
bool fileInUse(int err);

// The file or link at path, as the system describes it; a link itself when
// followLinks is false.
std::expected<FileInfo, int> fileInfo(const std::filesystem::path& path, bool followLinks = true);

// Deletes a file (not a folder).
std::expected<void, int> removeFile(const std::filesystem::path& path);

// Renames from to to, replacing a file there, as one step that a crash
// cannot leave half done. Windows: MoveFileExW with REPLACE_EXISTING and
// WRITE_THROUGH; a target that another program holds open is tried again
// for a short while (about two seconds) before the failure is returned.
std::expected<void, int> replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the file at existing a second name, newName, which must not exist.
// Both names then hold the same bytes until one of them is replaced, so a
// copy of a file that is only ever replaced, never changed in place, costs no
// writing. Fails where the file system has no such names (FAT, some network
// shares); the caller then copies.
std::expected<void, int> linkFile(const std::filesystem::path& existing, const std::filesystem::path& newName);

// Flushes a folder's entries to the disk, so a rename in it survives a
// power cut. Nothing to do on Windows, where replaceFile writes through.
std::expected<void, int> syncFolder(const std::filesystem::path& folder);

// Lets the system copy the rest of from into to by itself, where it can.
// True when all was copied; false when the system cannot do it for these
// files (the caller then copies through memory).
std::expected<bool, int> copyBySystem(File& from, File& to);

// ---------------------------------------------------------------------------
// Time

// The broken-down local time of t.
std::tm localTime(std::time_t t);

// ---------------------------------------------------------------------------
// Single instance

// A lock on starting for one data folder: while one process holds it,
// another start for the same folder waits, so two starts at once cannot both
// find no running program and both serve the folder. Released when destroyed.
class StartLock {
 public:
  StartLock() = default;
  explicit StartLock(std::intptr_t handle) : handle_(handle) {}
  StartLock(StartLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;
  // The lock held before is released.
  StartLock& operator=(StartLock&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~StartLock();
  bool held() const { return handle_ != -1; }

 private:
  std::intptr_t handle_ = -1;
};

// Takes the start lock of the data folder, waiting at most `wait`; a lock
// that cannot be had in time, or at all, is not held (start-up goes on).
StartLock lockStart(const std::filesystem::path& dataDir, std::chrono::milliseconds wait);

// ---------------------------------------------------------------------------
// Child processes

// How a child process started by runCaptured ended.
struct CapturedRun {
  bool started = false;      // false: startError says why it could not start
  std::string startError;    // the system's text when it did not start
  int startErrno = 0;        // the error number when it did not start
  bool notFound = false;     // it did not start because the program does not exist
  bool timedOut = false;     // killed because the time limit passed
  int exitCode = -1;         // the exit code when it ended by itself, else -1
  std::string out, err;      // its standard output and standard error
};

// Starts argv[0] (looked up on PATH when it has no folder) with the given
// arguments, without a shell, with no terminal input and no window, captures
// its standard output and error (each up to 64 MiB; more is read and
// dropped), and waits for it. When limit passes first, the child and what
// it started are killed (a process group on Linux, a job object on Windows)
// and timedOut is set.
CapturedRun runCaptured(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// Recognises the text in an image file with the platform's text recognition
// and gives its run; the recognised lines are its standard output. On
// Linux: "tesseract <image> stdout -l <language>", with Danish when its
// language data is installed, else the installed language that fits best;
// with no language data at all the run fails with a Danish message on
// standard error. On Windows: Windows PowerShell with the program's own OCR
// script as -EncodedCommand and KIVO_OCR_FILE set to the image path, with
// no window; the Windows text recognition in Danish, else in the user's
// languages, else a Danish message on what to install.
CapturedRun recogniseText(const std::filesystem::path& image, std::chrono::milliseconds limit);

// ---------------------------------------------------------------------------
// Network

// One address of a network interface, as the system lists them.
struct InterfaceAddress {
  std::string name;  // the interface name, such as wlan0 or Wi-Fi
  bool up = false;
  bool loopback = false;
  std::optional<std::array<std::uint8_t, 4>> ipv4;  // the IPv4 form, when it has one
};

// Every address of every network interface, in the system's order; an empty
// list when they cannot be listed.
std::vector<InterfaceAddress> interfaceAddresses();

// A socket as the HTTP library holds it.
#ifdef _WIN32
using Socket = std::uintptr_t;
#else
using Socket = int;
#endif

// The error of the last failed socket call (errno; WSAGetLastError on
// Windows), and clearing it before calls whose failure is to be told apart.
int lastSocketError();
void clearSocketError();

// Sets the options of a server socket before it is bound: a port that
// another program listens on counts as taken, and the server's own port can
// be bound again right after a restart. (Linux: SO_REUSEADDR and no
// SO_REUSEPORT; Windows: SO_EXCLUSIVEADDRUSE.)
void prepareListeningSocket(Socket sock);

// Lets a bound server socket queue as many connections as the system allows.
void listenWide(Socket sock);

// Settles an accepted connection for the guarded server: no delay for small
// writes, and (Windows) non-blocking reads and writes.
void prepareConnection(Socket sock);

// Waits until the socket is readable (or writable), at most limit. 1 when
// ready, 0 when the time passed, -1 on an error of the socket.
int waitForSocket(Socket sock, bool forWriting, std::chrono::milliseconds limit);

// Sends what fits now without waiting, never raising a signal. The count
// sent; 0 with wouldBlock set when nothing fits; -1 on failure.
std::ptrdiff_t sendSome(Socket sock, const char* data, std::size_t n, bool& wouldBlock);

// Receives what has arrived without waiting. The count; 0 when the peer
// closed; -1 on failure or when nothing is there.
std::ptrdiff_t receiveSome(Socket sock, char* into, std::size_t n);

// The address at either end of a connection as text ("127.0.0.1") and port.
bool socketAddress(Socket sock, bool peer, std::string& ip, int& port);

// Shuts a connection down both ways and closes it.
void closeConnection(Socket sock);

}  // namespace kivo::platform
