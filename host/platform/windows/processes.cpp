// The Windows side of starting programs: CreateProcessW with a quoted UTF-16
// command line, no window, no inherited handles but the ones given, and a
// job object that takes down a captured run and all it started at its limit.
#include <windows.h>

#include <algorithm>
#include <thread>

#include "platform/platform.h"
#include "platform/windows/processes.h"
#include "platform/windows/windows_parts.h"

namespace kivo::platform {
namespace fs = std::filesystem;
using windows::narrow;
using windows::widen;

namespace windows {

namespace {

constexpr size_t kCaptureMax = 64u << 20;

// Reads a pipe to its end, keeping at most kCaptureMax bytes.
void drain(HANDLE h, std::string* into) {
  char buf[65536];
  DWORD got = 0;
  while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) {
    if (into->size() < kCaptureMax) into->append(buf, std::min<size_t>(got, kCaptureMax - into->size()));
  }
}

// The program of argv[0]: as given when it names a folder, else found the
// way a command line finds it (SearchPath over PATH), with ".exe" added.
std::wstring programPath(const std::wstring& name) {
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
  wchar_t found[32768];
  DWORD n = ::SearchPathW(nullptr, name.c_str(), L".exe", 32768, found, nullptr);
  if (n == 0 || n >= 32768) return {};
  return std::wstring(found, n);
}

}  // namespace

Started start(const Launch& launch) {
  Started s;
  if (launch.argv.empty()) {
    s.error = ERROR_INVALID_PARAMETER;
    return s;
  }
  std::vector<std::wstring> args;
  for (const auto& a : launch.argv) args.push_back(widen(a));
  std::wstring program = programPath(args[0]);
  if (program.empty()) {
    s.error = ERROR_FILE_NOT_FOUND;
    return s;
  }
  std::wstring cmd = commandLine(args);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si.StartupInfo;
  si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
  si.StartupInfo.wShowWindow = launch.hidden ? SW_HIDE : SW_SHOWNORMAL;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (launch.hidden) flags |= CREATE_NO_WINDOW;
  if (launch.suspended) flags |= CREATE_SUSPENDED;

  // Only the given handles are inherited, never the host's own (its
  // listening socket, its log).
  HANDLE inherit[3];
  DWORD count = 0;
  std::vector<char> attrs;
  if (launch.stdOut || launch.stdErr) {
    si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = launch.stdIn;
    si.StartupInfo.hStdOutput = launch.stdOut;
    si.StartupInfo.hStdError = launch.stdErr;
    for (HANDLE h : {launch.stdIn, launch.stdOut, launch.stdErr})
      if (h && std::find(inherit, inherit + count, h) == inherit + count) inherit[count++] = h;
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attrs.resize(size);
    si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrs.data());
    if (!::InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &size)) {
      s.error = static_cast<int>(::GetLastError());
      return s;
    }
    if (!::UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                     count * sizeof(HANDLE), nullptr, nullptr)) {
      s.error = static_cast<int>(::GetLastError());
      ::DeleteProcThreadAttributeList(si.lpAttributeList);
      return s;
    }
    flags |= EXTENDED_STARTUPINFO_PRESENT;
    si.StartupInfo.cb = sizeof si;
  }
  std::wstring envBlock;
  if (launch.addName) {
    wchar_t* inherited = ::GetEnvironmentStringsW();
    envBlock = environmentWith(inherited, launch.addName, widen(launch.addValue));
    if (inherited) ::FreeEnvironmentStringsW(inherited);
  }
  PROCESS_INFORMATION pi{};
  BOOL ok = ::CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, count > 0, flags,
                             launch.addName ? envBlock.data() : nullptr, nullptr, &si.StartupInfo, &pi);
  if (!ok) s.error = static_cast<int>(::GetLastError());
  if (si.lpAttributeList) ::DeleteProcThreadAttributeList(si.lpAttributeList);
  if (!ok) return s;
  s.process = pi.hProcess;
  s.thread = pi.hThread;
  return s;
}

bool notFound(int err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

CapturedRun capture(Launch launch, std::chrono::milliseconds limit) {
  CapturedRun run;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!::CreatePipe(&outRead, &outWrite, &sa, 0) || !::CreatePipe(&errRead, &errWrite, &sa, 0)) {
    run.startErrno = static_cast<int>(::GetLastError());
    run.startError = errorText(run.startErrno);
    for (HANDLE h : {outRead, outWrite, errRead, errWrite})
      if (h) ::CloseHandle(h);
    return run;
  }
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  // No terminal input: standard input is the NUL device.
  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);

  // The job takes the child and all it starts; closing it at the limit
  // ends them all.
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info);
  }
  launch.stdIn = nul != INVALID_HANDLE_VALUE ? nul : nullptr;
  launch.stdOut = outWrite;
  launch.stdErr = errWrite;
  launch.hidden = true;
  launch.suspended = true;  // into the job before it can start anything
  Started child = start(launch);
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
  if (!child.process) {
    run.startErrno = child.error;
    run.startError = errorText(child.error);
    run.notFound = notFound(child.error);
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    if (job) ::CloseHandle(job);
    return run;
  }
  if (job) ::AssignProcessToJobObject(job, child.process);
  ::ResumeThread(child.thread);
  ::CloseHandle(child.thread);
  run.started = true;

  std::thread outThread(drain, outRead, &run.out);
  std::thread errThread(drain, errRead, &run.err);
  DWORD waited = ::WaitForSingleObject(child.process, static_cast<DWORD>(std::min<long long>(limit.count(), 0x7FFFFFFF)));
  if (waited != WAIT_OBJECT_0) {
    run.timedOut = true;
    if (job) ::TerminateJobObject(job, 1);
    ::TerminateProcess(child.process, 1);
    ::WaitForSingleObject(child.process, 5000);
  }
  // What the child started may still hold the pipes open: it ends with
  // the job, so the readers see the end.
  if (job && !run.timedOut) ::TerminateJobObject(job, 0);
  if (!run.timedOut) {
    DWORD code = 1;
    ::GetExitCodeProcess(child.process, &code);
    run.exitCode = static_cast<int>(code);
  }
  outThread.join();
  errThread.join();
  ::CloseHandle(child.process);
  ::CloseHandle(outRead);
  ::CloseHandle(errRead);
  if (job) ::CloseHandle(job);
  return run;
}

}  // namespace windows

namespace {

// Starts a program that is not waited for, with its standard handles on the
// NUL device: its output goes nowhere, and it holds none of the host's.
windows::Started startQuiet(const std::vector<std::string>& argv) {
  windows::Launch launch;
  launch.argv = argv;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);
  if (nul != INVALID_HANDLE_VALUE) launch.stdIn = launch.stdOut = launch.stdErr = nul;
  windows::Started s = windows::start(launch);
  if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
  return s;
}

}  // namespace

bool startDetached(const std::vector<std::string>& argv) {
  windows::Started s = startQuiet(argv);
  if (!s.process) return false;
  ::CloseHandle(s.thread);
  ::CloseHandle(s.process);
  return true;
}

bool startWatched(const std::vector<std::string>& argv, std::chrono::milliseconds watch) {
  windows::Started s = startQuiet(argv);
  if (!s.process) return false;
  ::CloseHandle(s.thread);
  bool started = true;
  if (::WaitForSingleObject(s.process, static_cast<DWORD>(watch.count())) == WAIT_OBJECT_0) {
    DWORD code = 1;
    started = ::GetExitCodeProcess(s.process, &code) && code == 0;
  }
  ::CloseHandle(s.process);
  return started;
}

CapturedRun runCaptured(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  windows::Launch launch;
  launch.argv = argv;
  if (argv.empty()) {
    CapturedRun run;
    run.startError = "intet program angivet";
    return run;
  }
  return windows::capture(launch, limit);
}

}  // namespace kivo::platform
