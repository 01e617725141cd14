// The Windows side of recogniseText (platform/platform.h): the program's own
// OCR script, run by Windows PowerShell with no window, drives the Windows
// Runtime text recognition on the image named by KIVO_OCR_FILE.
#include <windows.h>

#include "platform/platform.h"
#include "platform/windows/processes.h"
#include "platform/windows/windows_parts.h"

namespace kivo::platform {

namespace windows {

// Windows PowerShell by its full path in System32, so that a powershell.exe
// in the current folder or beside the program is never the one run.
std::string powerShellPath() {
  wchar_t dir[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  std::wstring base = n > 0 && n < MAX_PATH ? std::wstring(dir, n) : std::wstring(L"C:\\Windows\\System32");
  return narrow(base + L"\\WindowsPowerShell\\v1.0\\powershell.exe");
}

Launch ocrLaunch(const std::filesystem::path& image) {
  Launch launch;
  launch.argv = {powerShellPath(), "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                 "-EncodedCommand", narrow(encodedOcrScript())};
  // The Windows Runtime opens only a full path.
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(image, ec);
  launch.addName = L"KIVO_OCR_FILE";
  launch.addValue = nativeText(ec ? image : full);
  return launch;
}

CapturedRun runOcr(const Launch& launch, std::chrono::milliseconds limit) {
  CapturedRun run = capture(launch, limit);
  if (!run.started && run.notFound) run.startError = kNoPowerShell;
  return run;
}

}  // namespace windows

CapturedRun recogniseText(const std::filesystem::path& image, std::chrono::milliseconds limit) {
  return windows::runOcr(windows::ocrLaunch(image), limit);
}

}  // namespace kivo::platform
