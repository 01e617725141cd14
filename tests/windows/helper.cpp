// kivo-test-helper.exe: small stand-ins the Windows tests start under Wine.
//
//   record        a stand-in for a program the host starts (a browser,
//                 Explorer): appends each argument, then "--end--", as UTF-8
//                 lines to the file named by KIVO_RECORD, and ends with the
//                 status in KIVO_RECORD_EXIT (default 0). A copy of the
//                 helper under another name (msedge.exe) does this with all
//                 its arguments.
//   hold FILE     opens FILE as a program that does not share deletion does
//                 (a spreadsheet, a virus scan), prints "holding", and keeps
//                 it open until its standard input ends or MS milliseconds
//                 given as a second argument have passed
//   sleep MS      waits MS milliseconds and ends with status 0
//   spawn-sleep MS  starts "sleep MS" of itself, prints its process id, and
//                 waits for it
//   echo TEXT...  writes "out" to standard output, each TEXT on a line of
//                 standard error, and ends with status 3
//   print-env NAME  writes what Windows PowerShell would for a recognised
//                 receipt: a byte order mark, the variable's value and a
//                 second line, with CR LF and blanks around them
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string narrow(const std::wstring& w) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring env(const wchar_t* name) {
  wchar_t buf[32768];
  DWORD n = ::GetEnvironmentVariableW(name, buf, 32768);
  return n > 0 && n < 32768 ? std::wstring(buf, n) : std::wstring();
}

void writeAll(HANDLE h, const std::string& s) {
  DWORD done = 0;
  ::WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &done, nullptr);
}

int record(int argc, wchar_t** argv, int first) {
  std::wstring log = env(L"KIVO_RECORD");
  std::string lines;
  for (int i = first; i < argc; i++) lines += narrow(argv[i]) + "\n";
  lines += "--end--\n";
  if (!log.empty()) {
    // Several stand-ins may write at once: each appends its block whole.
    HANDLE h = ::CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      writeAll(h, lines);
      ::CloseHandle(h);
    }
  }
  std::wstring code = env(L"KIVO_RECORD_EXIT");
  return code.empty() ? 0 : _wtoi(code.c_str());
}

int hold(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  HANDLE h = ::CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  writeAll(::GetStdHandle(STD_OUTPUT_HANDLE), "holding\n");
  DWORD limit = argc > 3 ? static_cast<DWORD>(_wtoi(argv[3])) : INFINITE;
  // Until standard input ends (the test closes it), or the time is up.
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD start = ::GetTickCount();
  char c;
  DWORD got = 0;
  if (limit == INFINITE) {
    while (::ReadFile(in, &c, 1, &got, nullptr) && got > 0) {
    }
  } else {
    while (::GetTickCount() - start < limit) ::Sleep(50);
  }
  ::CloseHandle(h);
  return 0;
}

int spawnSleep(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring cmd = L"\"" + std::wstring(self) + L"\" sleep " + argv[2];
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(self, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 1;
  writeAll(::GetStdHandle(STD_OUTPUT_HANDLE), std::to_string(pi.dwProcessId) + "\n");
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH];
  DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring name(self, n);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  if (::CompareStringOrdinal(name.c_str(), -1, L"kivo-test-helper.exe", -1, TRUE) != CSTR_EQUAL)
    return record(argc, argv, 1);
  std::wstring what = argc > 1 ? argv[1] : L"";
  if (what == L"record") return record(argc, argv, 2);
  if (what == L"hold") return hold(argc, argv);
  if (what == L"sleep" && argc > 2) {
    ::Sleep(static_cast<DWORD>(_wtoi(argv[2])));
    return 0;
  }
  if (what == L"spawn-sleep") return spawnSleep(argc, argv);
  if (what == L"print-env" && argc > 2) {
    writeAll(::GetStdHandle(STD_OUTPUT_HANDLE), "\xEF\xBB\xBF" + narrow(env(argv[2])) + "\r\n\r\n  Linje 2 \r\n");
    return 0;
  }
  if (what == L"echo") {
    writeAll(::GetStdHandle(STD_OUTPUT_HANDLE), "out");
    for (int i = 2; i < argc; i++) writeAll(::GetStdHandle(STD_ERROR_HANDLE), narrow(argv[i]) + "\n");
    return 3;
  }
  std::fprintf(stderr, "usage: kivo-test-helper record|hold FILE [MS]|sleep MS|spawn-sleep MS|echo TEXT...\n");
  return 2;
}
