// The Windows side of recogniseText (host/platform.h): the program's own OCR
// script, run by Windows PowerShell with no window, drives the Windows
// Runtime text recognition on the image named by KIVO_OCR_FILE. Built only
// on Windows; the Linux build uses tesseract (platform_linux_capture.cpp).
#ifdef _WIN32

#include <windows.h>

#include <string>
#include <thread>

#include "platform.h"

namespace kivo::platform {

namespace {

// The OCR script. It is handed to PowerShell as -EncodedCommand and never
// written to a file.
constexpr const char* kOcrScript = R"PS($ErrorActionPreference = 'Stop'
[Console]::OutputEncoding = [System.Text.Encoding]::UTF8
Add-Type -AssemblyName System.Runtime.WindowsRuntime
$names = 'Windows.Storage.StorageFile','Windows.Storage.FileAccessMode','Windows.Storage.Streams.IRandomAccessStream','Windows.Media.Ocr.OcrEngine','Windows.Media.Ocr.OcrResult','Windows.Graphics.Imaging.BitmapDecoder','Windows.Graphics.Imaging.SoftwareBitmap','Windows.Globalization.Language'
$assemblies = 'Windows.Foundation','Windows.Storage','Windows.Storage.Streams','Windows.Graphics','Windows.Media','Windows.Globalization'
foreach ($n in $names) { foreach ($a in $assemblies) { try { $null = [Type]::GetType("$n, $a, ContentType=WindowsRuntime", $true); break } catch {} } }
$asTask = [System.WindowsRuntimeSystemExtensions].GetMethods() | Where-Object { $_.Name -eq 'AsTask' -and $_.GetParameters().Count -eq 1 -and $_.GetParameters()[0].ParameterType.Name -eq 'IAsyncOperation`1' } | Select-Object -First 1
function Await($op, [Type]$type) { $task = $asTask.MakeGenericMethod($type).Invoke($null, @($op)); $null = $task.Wait(-1); $task.Result }
$file = Await ([Windows.Storage.StorageFile]::GetFileFromPathAsync($env:KIVO_OCR_FILE)) ([Windows.Storage.StorageFile])
$stream = Await ($file.OpenAsync([Windows.Storage.FileAccessMode]::Read)) ([Windows.Storage.Streams.IRandomAccessStream])
$decoder = Await ([Windows.Graphics.Imaging.BitmapDecoder]::CreateAsync($stream)) ([Windows.Graphics.Imaging.BitmapDecoder])
$bitmap = Await ($decoder.GetSoftwareBitmapAsync()) ([Windows.Graphics.Imaging.SoftwareBitmap])
$engine = $null
foreach ($tag in 'da-DK', 'da') { try { $lang = [Windows.Globalization.Language]::new($tag); if ([Windows.Media.Ocr.OcrEngine]::IsLanguageSupported($lang)) { $engine = [Windows.Media.Ocr.OcrEngine]::TryCreateFromLanguage($lang); if ($engine) { break } } } catch {} }
if (-not $engine) { $engine = [Windows.Media.Ocr.OcrEngine]::TryCreateFromUserProfileLanguages() }
if (-not $engine) { throw 'Windows har ingen sprogpakke til tekstgenkendelse (OCR).' }
$result = Await ($engine.RecognizeAsync($bitmap)) ([Windows.Media.Ocr.OcrResult])
$stream.Dispose()
foreach ($line in $result.Lines) { [Console]::Out.WriteLine($line.Text) }
)PS";

std::wstring widen(const std::string& s) {
  // The first call only measures; the second writes into a string of exactly that size.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The script as UTF-16 little-endian without a byte order mark, in base64.
std::wstring encodedScript() {
  std::wstring text = widen(kOcrScript);
  std::string bytes;
  for (wchar_t c : text) {
    // Low byte first, which is the order -EncodedCommand expects.
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>((c >> 8) & 0xFF);
  }
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::wstring out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Up to three bytes are packed into 24 bits from the top down, so missing ones at the end read
    // as zero bits.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    // Padding stands in for each missing byte, keeping the length a multiple of four.
    out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? abc[v & 63] : '=';
  }
  return out;
}

// The host's environment with KIVO_OCR_FILE=<image> added last.
std::wstring environmentWith(const std::wstring& image) {
  std::wstring block;
  wchar_t* env = ::GetEnvironmentStringsW();
  // append copies up to the entry's NUL, so that NUL is added back by hand before stepping to the
  // next entry.
  for (wchar_t* p = env; p && *p; p += wcslen(p) + 1) block.append(p).push_back(L'\0');
  if (env) ::FreeEnvironmentStringsW(env);
  block.append(L"KIVO_OCR_FILE=" + image).push_back(L'\0');
  // The block ends with an empty entry, hence one more NUL.
  block.push_back(L'\0');
  return block;
}

// Reads until the pipe ends: once the last write handle is closed and the buffer is empty,
// ReadFile fails and the loop stops. Each output has its own thread running this.
void drain(HANDLE h, std::string& into) {
  char buf[65536];
  DWORD got = 0;
  while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) into.append(buf, got);
}

}  // namespace

// Starts PowerShell with its two outputs on pipes, collects both while waiting, and ends the
// process when the limit runs out. A start that fails returns early with startError filled; later
// failures show in the exit code and the error text.
CapturedRun recogniseText(const std::filesystem::path& image, std::chrono::milliseconds limit) {
  CapturedRun run;
  // TRUE makes all four pipe handles inheritable. The read ends lose that again below, since only
  // the write ends are meant for the child.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!::CreatePipe(&outRead, &outWrite, &sa, 0) || !::CreatePipe(&errRead, &errWrite, &sa, 0)) {
    run.startError = errorText(static_cast<int>(::GetLastError()));
    return run;
  }
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  // Without STARTF_USESTDHANDLES the three handles below would be ignored, and without
  // STARTF_USESHOWWINDOW so would SW_HIDE.
  si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  si.hStdInput = nullptr;
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  // Base64 holds no blank or quote, so the script can join the command line unquoted.
  std::wstring cmd = L"powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand " + encodedScript();
  std::wstring env = environmentWith(image.wstring());
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets a modifiable buffer. Handle
  // inheritance must be on for the pipes to reach the child, and CREATE_UNICODE_ENVIRONMENT tells
  // Windows that the block is UTF-16.
  BOOL ok = ::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                             env.data(), nullptr, &si, &pi);
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  // The host's copies of the write ends are closed by now, whether or not the start succeeded;
  // while one stayed open, the readers would never see the end of the output.
  if (!ok) {
    run.startErrno = static_cast<int>(::GetLastError());
    run.startError = errorText(run.startErrno);
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    return run;
  }
  run.started = true;
  // Both pipes are read at the same time and during the wait. A child that fills an unread pipe
  // blocks on it and would never exit.
  std::thread outThread(drain, outRead, std::ref(run.out));
  std::thread errThread(drain, errRead, std::ref(run.err));
  // Termination only begins the end of the process, so a second wait follows before its output is
  // collected.
  if (::WaitForSingleObject(pi.hProcess, static_cast<DWORD>(limit.count())) == WAIT_TIMEOUT) {
    ::TerminateProcess(pi.hProcess, 1);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    run.timedOut = true;
  }
  // The threads write into run.out and run.err, so both must finish before run is returned and
  // before the read handles are closed.
  outThread.join();
  errThread.join();
  // Starts at 1 so that a failed query does not read as success.
  DWORD code = 1;
  ::GetExitCodeProcess(pi.hProcess, &code);
  // After a timeout the code would be the 1 given to TerminateProcess and not the script's own, so
  // it is left out.
  if (!run.timedOut) run.exitCode = static_cast<int>(code);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(outRead);
  ::CloseHandle(errRead);
  return run;
}

}  // namespace kivo::platform

#endif  // _WIN32
