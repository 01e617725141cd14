// Starting programs on Windows, shared by the platform's files that start
// them (processes.cpp, ocr.cpp).
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kivo::platform::windows {

// What to start and how.
struct Launch {
  std::vector<std::string> argv;   // UTF-8; argv[0] is looked up on PATH when it names no folder
  bool hidden = false;             // no window: CREATE_NO_WINDOW and SW_HIDE
  bool suspended = false;          // its first thread waits for ResumeThread
  HANDLE stdIn = nullptr, stdOut = nullptr, stdErr = nullptr;  // the only handles it inherits
  const wchar_t* addName = nullptr;  // an environment entry added last (and winning), when set
  std::string addValue;
};

// A started program's handles (the caller closes both), or the error.
struct Started {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
  int error = 0;
};

Started start(const Launch& launch);

// True for a start error that means the program is not there.
bool notFound(int err);

// Runs the launch with its standard output and error captured, standard
// input the NUL device, no window, in a job object that is ended at the
// limit (and after the program ends, taking along what it left running).
CapturedRun capture(Launch launch, std::chrono::milliseconds limit);

// The run of the OCR script on an image: Windows PowerShell from System32
// with -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand
// and the script, and KIVO_OCR_FILE set to the image's full path.
Launch ocrLaunch(const std::filesystem::path& image);

// Runs an OCR launch; a PowerShell that is not there gets kNoPowerShell as
// the reason it did not start.
CapturedRun runOcr(const Launch& launch, std::chrono::milliseconds limit);

}  // namespace kivo::platform::windows
