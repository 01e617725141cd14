// The Windows platform layer, run under Wine: what Wine cannot show (the
// Windows text recognition, Edge, Explorer) is checked at the point where
// the host hands over to it: the command line built, the environment given,
// the places looked in; files and processes are checked for real.
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/platform.h"
#include "platform/windows/processes.h"
#include "platform/windows/windows_parts.h"
#include "receipts/ocr.h"
#include "receipts/receipt_paths.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
namespace win = kivo::platform::windows;
using namespace std::chrono_literals;

namespace {

// The helper program beside the test program (tests/windows/helper.cpp).
std::string helper() {
  wchar_t self[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return kivo::platform::pathText(fs::path(std::wstring(self, n)).parent_path() / L"kivo-test-helper.exe");
}

// The system's text for a failed result, empty for success.
std::string failure(const std::expected<void, int>& result) {
  if (result.has_value()) return {};
  return kivo::platform::errorText(result.error());
}

// What a command line reads back as, the way every program's runtime splits it.
std::vector<std::wstring> splitBack(const std::wstring& line) {
  int n = 0;
  std::wstring withProgram = L"prog " + line;
  wchar_t** args = ::CommandLineToArgvW(withProgram.c_str(), &n);
  std::vector<std::wstring> out;
  for (int i = 1; i < n; i++) out.push_back(args[i]);
  ::LocalFree(args);
  return out;
}

}  // namespace

TEST(WindowsText, Utf8AndUtf16RoundTripThroughPaths) {
  const std::string name = "C:\\Users\\Søren Ærø\\Documents\\Kivo Regnskab\\vÆk.jpg";
  fs::path p = kivo::platform::pathFromText(name);
  EXPECT_EQ(p.native(), L"C:\\Users\\S\u00f8ren \u00c6r\u00f8\\Documents\\Kivo Regnskab\\v\u00c6k.jpg");
  // Replies name it with "/", and a program is handed the system's own form.
  EXPECT_EQ(kivo::platform::pathText(p), "C:/Users/Søren Ærø/Documents/Kivo Regnskab/vÆk.jpg");
  EXPECT_EQ(kivo::platform::nativeText(kivo::platform::pathFromText("C:/a/ø")), "C:\\a\\ø");
  // Invalid UTF-8 becomes U+FFFD rather than failing.
  EXPECT_EQ(win::narrow(win::widen("a\xff" "b")), "a\xEF\xBF\xBD" "b");
}

TEST(WindowsText, ArgumentsArriveAsTheyWereGiven) {
  const std::vector<std::wstring> cases[] = {
      {L"plain", L"--app=http://127.0.0.1:5000/?t=abc"},
      {L"with blank", L"", L"tab\there"},
      {L"quote\"inside", L"\"", L"ends with backslash\\", L"C:\\Program Files\\"},
      {L"back\\\\\"slashes", L"\\\\server\\share", L"æøå Å"},
      {L"--user-data-dir=C:\\Users\\Søren\\AppData\\Local\\Kivo Regnskab\\vindue"},
  };
  for (const auto& argv : cases) EXPECT_EQ(splitBack(win::commandLine(argv)), argv);
}

TEST(WindowsText, TheAddedVariableComesLastAndWins) {
  const wchar_t inherited[] = L"=C:=C:\\x\0PATH=C:\\w\0kivo_ocr_file=old\0Other=1\0";
  std::wstring block = win::environmentWith(inherited, L"KIVO_OCR_FILE", L"C:\\bilag\\ø.jpg");
  std::vector<std::wstring> entries;
  for (const wchar_t* p = block.c_str(); *p; p += wcslen(p) + 1) entries.push_back(p);
  EXPECT_EQ(entries, (std::vector<std::wstring>{L"=C:=C:\\x", L"PATH=C:\\w", L"Other=1", L"KIVO_OCR_FILE=C:\\bilag\\ø.jpg"}));
  EXPECT_EQ(block.substr(block.size() - 2), std::wstring(L"\0\0", 2));
}

TEST(WindowsBrowser, EdgeThenChromeUnderEachProgramFolder) {
  auto env = [](const wchar_t* name) -> std::wstring {
    if (std::wstring(name) == L"ProgramFiles(x86)") return L"C:\\PF86";
    if (std::wstring(name) == L"LocalAppData") return L"C:\\Users\\Søren\\AppData\\Local";
    return L"";  // ProgramFiles unset: skipped
  };
  std::vector<std::string> got;
  for (const auto& p : win::browserCandidates(env)) got.push_back(kivo::platform::pathText(p));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "C:/PF86/Microsoft/Edge/Application/msedge.exe",
                     "C:/PF86/Google/Chrome/Application/chrome.exe",
                     "C:/Users/Søren/AppData/Local/Microsoft/Edge/Application/msedge.exe",
                     "C:/Users/Søren/AppData/Local/Google/Chrome/Application/chrome.exe",
                 }));
}

TEST(WindowsBrowser, TheFirstOneThatExistsIsTaken) {
  TempDataDir dir;
  fs::path pf = dir.path() / "pf", local = dir.path() / L"lokal æø";
  fs::create_directories(pf / "Microsoft" / "Edge" / "Application" / "msedge.exe");  // a folder: not it
  fs::create_directories(local / "Google" / "Chrome" / "Application");
  std::ofstream(local / "Google" / "Chrome" / "Application" / "chrome.exe") << "x";
  ::SetEnvironmentVariableW(L"ProgramFiles(x86)", nullptr);
  ::SetEnvironmentVariableW(L"ProgramFiles", pf.c_str());
  ::SetEnvironmentVariableW(L"LocalAppData", local.c_str());
  EXPECT_EQ(kivo::platform::findAppBrowser(), local / "Google" / "Chrome" / "Application" / "chrome.exe");
  fs::create_directories(pf / "Google" / "Chrome" / "Application");
  std::ofstream(pf / "Google" / "Chrome" / "Application" / "chrome.exe") << "x";
  EXPECT_EQ(kivo::platform::findAppBrowser(), pf / "Google" / "Chrome" / "Application" / "chrome.exe");
}

TEST(WindowsOcr, TheScriptGoesEncodedAndTheImageByItsFullPath) {
  TempDataDir dir;
  fs::path image = dir.path() / L"bilag" / L"indbakke" / L"kvittering æøå.jpg";
  win::Launch launch = win::ocrLaunch(image);
  ASSERT_EQ(launch.argv.size(), 7u);
  wchar_t system[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(launch.argv[0], win::narrow(std::wstring(system, n) + L"\\WindowsPowerShell\\v1.0\\powershell.exe"));
  EXPECT_EQ(std::vector<std::string>(launch.argv.begin() + 1, launch.argv.begin() + 6),
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand"}));
  EXPECT_EQ(std::wstring(launch.addName), L"KIVO_OCR_FILE");
  EXPECT_EQ(launch.addValue, kivo::platform::nativeText(fs::absolute(image)));
  EXPECT_NE(launch.addValue.find("kvittering æøå.jpg"), std::string::npos);

  // The encoded text is the script: base64 of its UTF-16 little-endian bytes.
  const std::string& b64 = launch.argv[6];
  ASSERT_EQ(b64.size() % 4, 0u);
  const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned bits = 0, have = 0;
  for (char c : b64) {
    if (c == '=') break;
    size_t v = abc.find(c);
    ASSERT_NE(v, std::string::npos) << c;
    bits = (bits << 6) | static_cast<unsigned>(v);
    have += 6;
    if (have >= 8) {
      have -= 8;
      bytes += static_cast<char>((bits >> have) & 0xFF);
    }
  }
  ASSERT_EQ(bytes.size() % 2, 0u);
  std::wstring text(bytes.size() / 2, L'\0');
  std::memcpy(text.data(), bytes.data(), bytes.size());
  EXPECT_EQ(win::narrow(text), win::ocrScript());
}

TEST(WindowsOcr, TheScriptTriesDanishAndSaysInDanishWhatToInstall) {
  const std::string& s = win::ocrScript();
  size_t danish = s.find("'da-DK', 'da'"), profile = s.find("TryCreateFromUserProfileLanguages");
  size_t none = s.find("throw 'Windows har ingen sprogpakke til tekstgenkendelse (OCR). Installér dansk");
  ASSERT_NE(danish, std::string::npos);
  ASSERT_NE(profile, std::string::npos);
  ASSERT_NE(none, std::string::npos);
  EXPECT_LT(danish, profile);
  EXPECT_LT(profile, none);
  // Every failure leaves as its message alone on standard error, with a failing status.
  EXPECT_NE(s.find("} catch {\n[Console]::Error.WriteLine($_.Exception.Message)\nexit 1\n}"), std::string::npos);
  EXPECT_NE(s.find("$env:KIVO_OCR_FILE"), std::string::npos);
}

TEST(WindowsOcr, TheRunsOutputBecomesLinesAndItsMissingProgramAMessage) {
  // A stand-in for PowerShell gets the image's path as KIVO_OCR_FILE and
  // answers as PowerShell does (byte order mark, CR LF).
  TempDataDir dir;
  fs::path image = dir.path() / L"bilag æø.jpg";
  win::Launch launch = win::ocrLaunch(image);
  launch.argv = {helper(), "print-env", "KIVO_OCR_FILE"};
  auto run = win::runOcr(launch, 30s);
  ASSERT_TRUE(run.started) << run.startError;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(kivo::splitLines(run.out), (std::vector<std::string>{kivo::platform::nativeText(image), "Linje 2"}));

  // Without Windows PowerShell the run does not start, and says why.
  launch.argv[0] = kivo::platform::nativeText(dir.path() / "WindowsPowerShell" / "powershell.exe");
  run = win::runOcr(launch, 10s);
  EXPECT_FALSE(run.started);
  EXPECT_TRUE(run.notFound);
  EXPECT_EQ(run.startError, win::kNoPowerShell);
}

TEST(WindowsShell, TheDefaultBrowserAndExplorerComeFromWindowsOwnFolders) {
  EXPECT_EQ(win::defaultBrowserCommand(L"C:\\Windows\\system32", "http://127.0.0.1:5000/?t=abc"),
            (std::vector<std::string>{"C:\\Windows\\system32\\rundll32.exe", "url.dll,FileProtocolHandler",
                                      "http://127.0.0.1:5000/?t=abc"}));
  EXPECT_EQ(win::explorerCommand(L"C:\\Windows", kivo::platform::pathFromText("C:/Users/Søren/Documents/Kivo Regnskab")),
            (std::vector<std::string>{"C:\\Windows\\explorer.exe", "C:\\Users\\Søren\\Documents\\Kivo Regnskab"}));
}

TEST(WindowsProcesses, CapturesBothStreamsAndTheExitCode) {
  auto run = kivo::platform::runCaptured({helper(), "echo", "a b", "\"q\"", "æ"}, 30s);
  ASSERT_TRUE(run.started) << run.startError;
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.out, "out");
  EXPECT_EQ(run.err, "a b\n\"q\"\næ\n");
}

TEST(WindowsProcesses, KillsTheProgramAndWhatItStartedAtTheLimit) {
  // The limit leaves a slow Wine time to start both and print the
  // grandchild's number; the grandchild would sleep for ten minutes, so a
  // return long before that means the limit killed it.
  auto t0 = std::chrono::steady_clock::now();
  auto run = kivo::platform::runCaptured({helper(), "spawn-sleep", "600000"}, 15s);
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.exitCode, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 300s);
  ASSERT_FALSE(run.out.empty()) << "the helper printed no grandchild";
  // The grandchild went with the job.
  DWORD pid = static_cast<DWORD>(std::stoul(run.out));
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (h) {
    EXPECT_EQ(::WaitForSingleObject(h, 5000), WAIT_OBJECT_0) << "the grandchild still runs";
    ::CloseHandle(h);
  }
}

TEST(WindowsProcesses, AMissingProgramDoesNotStart) {
  auto run = kivo::platform::runCaptured({"kivo-no-such-program-x"}, 5s);
  EXPECT_FALSE(run.started);
  EXPECT_TRUE(run.notFound);
  EXPECT_FALSE(run.startError.empty());
  EXPECT_FALSE(kivo::platform::startDetached({"C:\\no\\such\\program.exe"}));
}

TEST(WindowsProcesses, AWatchedStartCountsItsExitStatus) {
  TempDataDir dir;
  fs::path log = dir.path() / L"åbnet.txt";
  ::SetEnvironmentVariableW(L"KIVO_RECORD", log.c_str());
  ::SetEnvironmentVariableW(L"KIVO_RECORD_EXIT", L"0");
  EXPECT_TRUE(kivo::platform::startWatched({helper(), "record", "--app=x", "æ ø"}, 20s));
  ::SetEnvironmentVariableW(L"KIVO_RECORD_EXIT", L"4");
  EXPECT_FALSE(kivo::platform::startWatched({helper(), "record", "y"}, 20s));
  ::SetEnvironmentVariableW(L"KIVO_RECORD_EXIT", nullptr);
  std::ifstream in(log, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "--app=x\næ ø\n--end--\ny\n--end--\n");
}

TEST(WindowsFiles, NamesWithDanishLettersRoundTrip) {
  TempDataDir dir;
  fs::path p = dir.path() / kivo::platform::pathFromText("bilag æøå ÆØÅ.jpg");
  auto f = kivo::platform::createNew(p);
  ASSERT_TRUE(f) << kivo::platform::errorText(f.error());
  ASSERT_TRUE(f->write("\r\nx\n", 4));  // binary: nothing added
  ASSERT_TRUE(f->close());
  auto again = kivo::platform::createNew(p);
  ASSERT_FALSE(again);
  EXPECT_TRUE(kivo::platform::alreadyExists(again.error()));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(kivo::platform::pathText(e.path().filename()));
  EXPECT_NE(std::find(names.begin(), names.end(), "bilag æøå ÆØÅ.jpg"), names.end());
  auto info = kivo::platform::fileInfo(p);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->regular);
  EXPECT_EQ(info->size, 4u);
  EXPECT_LE(std::abs(info->modified - std::time(nullptr)), 60);
}

TEST(WindowsFiles, AReaderOfOursSharesDeletion) {
  // What a save needs of the program's own readers: the file they hold may
  // be deleted and renamed away under them.
  TempDataDir dir;
  fs::path target = dir.path() / "regnskab-2024.json";
  std::ofstream(target, std::ios::binary) << "gammel";
  auto reader = kivo::platform::openForReading(target);
  ASSERT_TRUE(reader);
  EXPECT_TRUE(kivo::platform::replaceFile(target, dir.path() / "flyttet.json"));
  EXPECT_TRUE(kivo::platform::removeFile(dir.path() / "flyttet.json"));
  char buf[16];
  auto n = reader->read(buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "gammel");
}

TEST(WindowsFiles, AFileHeldByAnotherProgramIsRetriedThenRefused) {
  TempDataDir dir;
  fs::path target = dir.path() / "regnskab-2024.json", fresh = dir.path() / "regnskab-2024.json.tmp";
  std::ofstream(target, std::ios::binary) << "gammel";
  std::ofstream(fresh, std::ios::binary) << "ny";
  // Held the way a spreadsheet holds it: shared for reading and writing, not for deleting.
  HANDLE held = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto t0 = std::chrono::steady_clock::now();
  std::expected<void, int> replaced = std::unexpected(0);
  replaced = kivo::platform::replaceFile(fresh, target);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(kivo::platform::fileInUse(replaced.error())) << failure(replaced);
  EXPECT_GE(took, 1500ms) << "tried again for a while";
  // Let go during the retry: the replace goes through. The hand goes early
  // in the two seconds of retries, so a slow machine still lets go well
  // inside them (letting go before the first try would pass too).
  std::thread release([held] {
    std::this_thread::sleep_for(100ms);
    ::CloseHandle(held);
  });
  replaced = kivo::platform::replaceFile(fresh, target);
  release.join();
  ASSERT_TRUE(replaced) << failure(replaced);
  std::ifstream in(target, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "ny");
}

TEST(WindowsSystem, RandomBytesAndTheKnownFolder) {
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_TRUE(kivo::platform::secureRandom(a, sizeof a));
  ASSERT_TRUE(kivo::platform::secureRandom(b, sizeof b));
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  fs::path docs = kivo::platform::documentsDir();
  EXPECT_FALSE(docs.empty());
  EXPECT_TRUE(docs.is_absolute()) << kivo::platform::pathText(docs);
}

// An error category whose text is in the ANSI code page, as the standard
// library's own texts are on Windows.
struct AnsiCategory : std::error_category {
  const char* name() const noexcept override { return "ansi"; }
  std::string message(int) const override { return "kan ikke \xE6ndre"; }  // "æ" in Windows-1252
};

TEST(WindowsSystem, ErrorCodesReadInUtf8) {
  // A Windows error number is the system's own text.
  std::error_code denied(ERROR_ACCESS_DENIED, std::system_category());
  EXPECT_EQ(kivo::platform::errorText(denied), kivo::platform::errorText(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(kivo::platform::errorText(denied).empty());
  // A library text in the ANSI code page comes out as UTF-8.
  if (::GetACP() != 1252) GTEST_SKIP() << "the ANSI code page here is " << ::GetACP() << ", not Windows-1252";
  static AnsiCategory ansi;
  EXPECT_EQ(kivo::platform::errorText(std::error_code(1, ansi)), "kan ikke \xC3\xA6ndre");
}

TEST(WindowsSystem, TheStartLockIsHeldOncePerDataFolder) {
  TempDataDir dir;
  std::thread other;
  {
    auto first = kivo::platform::lockStart(dir.path(), 1s);
    ASSERT_TRUE(first.held());
    // Another holder (a mutex is the thread's own, so another thread) waits, then goes on without.
    bool heldThere = true;
    other = std::thread([&] { heldThere = kivo::platform::lockStart(dir.path(), 300ms).held(); });
    other.join();
    EXPECT_FALSE(heldThere);
    // Another folder has a lock of its own.
    TempDataDir second;
    EXPECT_TRUE(kivo::platform::lockStart(second.path(), 300ms).held());
  }
  bool heldAfter = false;
  other = std::thread([&] { heldAfter = kivo::platform::lockStart(dir.path(), 1s).held(); });
  other.join();
  EXPECT_TRUE(heldAfter);
}

TEST(WindowsPaths, ReceiptPathsNamingDevicesOrStreamsAreRefused) {
  TempDataDir dir;
  for (const char* p : {"indbakke/NUL", "indbakke/nul.jpg", "indbakke/Con", "indbakke/aux .png", "indbakke/COM1.jpg",
                        "indbakke/lpt9", "indbakke/COM¹.jpg", "2024/bilag-1.jpg:skjult", "indbakke/x.jpg::$DATA",
                        "indbakke/x.jpg.", "indbakke /x.jpg", "indbakke/../2024./x.jpg", "indbakke/a?.jpg",
                        "CONOUT$/x.jpg"})
    EXPECT_FALSE(kivo::safeBilagPath(p)) << p;
  for (const char* p : {"indbakke/conto.jpg", "indbakke/nullermand.jpg", "indbakke/COM10.jpg", "2024/bilag-1.jpg",
                        "indbakke/kvittering æøå.jpg", "indbakke/.skjult.jpg"})
    EXPECT_TRUE(kivo::safeBilagPath(p)) << p;
}

TEST(WindowsNetwork, TheAdaptersAddressesAreListedWithTheirNames) {
  auto list = kivo::platform::interfaceAddresses();
  ASSERT_FALSE(list.empty());
  bool loopback = false;
  for (const auto& a : list) {
    EXPECT_FALSE(a.name.empty());
    if (a.loopback && a.ipv4 && (*a.ipv4)[0] == 127) loopback = true;
  }
  EXPECT_TRUE(loopback) << "the loopback adapter with 127.x.x.x";
}
