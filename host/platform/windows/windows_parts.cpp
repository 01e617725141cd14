/*
 * Builds, as plain values, what the host needs to start programs on Windows; nothing here starts a
 * process or touches a file. commandLine leans on quoteArgument for each argument, the two command
 * builders hand back UTF-8 by way of narrow, and encodedOcrScript sends the text of ocrScript
 * through widen before encoding it. No changing state is shared, so the functions may be called in
 * any order.
 */
#include "platform/windows/windows_parts.h"

#include <windows.h>

namespace kivo::platform::windows {
namespace fs = std::filesystem;

std::wstring widen(std::string_view utf8) {
  // The conversion call treats a length of zero as an error, so empty text is answered before it.
  if (utf8.empty()) return {};
  // Called twice: without a buffer it returns the number of UTF-16 units needed, then it fills
  // exactly that many. The length is passed explicitly, so no terminating NUL is counted.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  // The last two arguments must be null for CP_UTF8; the call fails otherwise.
  int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr,
                                nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring quoteArgument(std::wstring_view arg) {
  // Backslashes alone need no quotes: C:\a\b comes back unchanged.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring out = L"\"";
  // Length of the run of backslashes read but not yet written; how many to write depends on the
  // character after the run.
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      backslashes++;
      continue;
    }
    // Backslashes count only before a quote: there each stands doubled.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring commandLine(const std::vector<std::wstring>& argv) {
  std::wstring line;
  for (const auto& a : argv) {
    if (!line.empty()) line.push_back(L' ');
    line += quoteArgument(a);
  }
  return line;
}

// The result holds embedded NULs, so its length must be taken from the string and not from wcslen.
std::wstring environmentWith(const wchar_t* inherited, std::wstring_view name, std::wstring_view value) {
  std::wstring block;
  auto sameName = [&](std::wstring_view entry) {
    // Windows compares variable names without regard to case; an entry
    // starting with "=" (the drives' current folders) is never ours.
    size_t eq = entry.find(L'=', 1);
    // Comparing lengths first keeps a longer name with the same beginning apart, and also drops an
    // entry without "=", where eq is npos.
    if (eq != name.size()) return false;
    return ::CompareStringOrdinal(entry.data(), static_cast<int>(eq), name.data(), static_cast<int>(name.size()),
                                  TRUE) == CSTR_EQUAL;
  };
  // Each step jumps over one entry and its NUL; the empty entry at the end of the block stops the
  // loop, and a null block skips it.
  for (const wchar_t* p = inherited; p && *p; p += wcslen(p) + 1) {
    std::wstring_view entry(p);
    if (!sameName(entry)) block.append(entry).push_back(L'\0');
  }
  block.append(name).append(L"=").append(value).push_back(L'\0');
  // This second NUL is the empty entry that ends the block.
  block.push_back(L'\0');
  return block;
}

std::vector<fs::path> browserCandidates(const std::function<std::wstring(const wchar_t*)>& env) {
  std::vector<fs::path> out;
  for (const wchar_t* var : {L"ProgramFiles(x86)", L"ProgramFiles", L"LocalAppData"}) {
    std::wstring base = env(var);
    // An empty base would leave a relative path, looked up from the current folder.
    if (base.empty()) continue;
    out.push_back(fs::path(base) / L"Microsoft" / L"Edge" / L"Application" / L"msedge.exe");
    out.push_back(fs::path(base) / L"Google" / L"Chrome" / L"Application" / L"chrome.exe");
  }
  return out;
}

std::vector<std::string> defaultBrowserCommand(const fs::path& system32, const std::string& url) {
  // The DLL and its entry point form one argument, joined by a comma; the URL follows as an
  // argument of its own.
  return {narrow((system32 / L"rundll32.exe").native()), "url.dll,FileProtocolHandler", url};
}

std::vector<std::string> explorerCommand(const fs::path& windowsDir, const fs::path& folder) {
  fs::path native = folder;
  // Turns forward slashes into backslashes, the form Explorer expects: C:/a/b becomes C:\a\b.
  native.make_preferred();
  return {narrow((windowsDir / L"explorer.exe").native()), narrow(native.native())};
}

// The script takes the picture's path from KIVO_OCR_FILE and prints one recognised line of text
// per output line. PowerShell cannot await Windows Runtime operations, so Await turns each into a
// .NET task through reflection and blocks on it. The engine is tried for da-DK, then da, then the
// user's profile languages.
const std::string& ocrScript() {
  // Every failure ends in the catch, which writes only its message (in
  // Danish where it is ours) to standard error, for the host to pass on.
  static const std::string script = R"PS($ErrorActionPreference = 'Stop'
[Console]::OutputEncoding = [System.Text.Encoding]::UTF8
try {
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
if (-not $engine) { throw 'Windows har ingen sprogpakke til tekstgenkendelse (OCR). Installér dansk under Indstillinger > Tid og sprog > Sprog og område > Tilføj et sprog > Dansk, med tekstgenkendelse (OCR) valgt.' }
$result = Await ($engine.RecognizeAsync($bitmap)) ([Windows.Media.Ocr.OcrResult])
$stream.Dispose()
foreach ($line in $result.Lines) { [Console]::Out.WriteLine($line.Text) }
} catch {
[Console]::Error.WriteLine($_.Exception.Message)
exit 1
}
)PS";
  return script;
}

std::wstring encodedOcrScript() {
  std::wstring text = widen(ocrScript());
  std::string bytes;
  bytes.reserve(text.size() * 2);
  // wchar_t is 16 bits on Windows, so two bytes hold each unit, low byte first.
  for (wchar_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>((c >> 8) & 0xFF);
  }
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::wstring out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to unsigned char stops a byte above 0x7F from spreading its sign bit over v.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    // Three bytes become four digits of six bits. The script starts with "$E", bytes 24 00 45 and
    // so on, which gives the indices 9, 0, 1, 5 and the text "JABF".
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    // With one byte left over, this digit and the next are "="; with two, only the next is.
    out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? abc[v & 63] : '=';
  }
  return out;
}

}  // namespace kivo::platform::windows
