// One host process per data folder: the instance file ".kører" names the
// running one's local address; a new start looks for it, hands over to it or
// takes over from an older version. Also the app window itself.
#pragma once

#include <optional>
#include <string>

namespace kivo {

// A local address split at its first "/?t=".
struct AddressParts {
  std::string base;   // http://127.0.0.1:<port>
  std::string token;
};
std::optional<AddressParts> splitAddress(const std::string& address);

// Writes the instance file with the local address, readable by the user
// only (it holds the token). Failure is ignored.
void writeInstanceFile(const std::string& address);
void removeInstanceFile();

// The local address of a host process that serves this data folder and
// answers its ping with 200, or nothing.
std::optional<std::string> findRunningInstance();

// Asks the running instance for its version. True when it is ours; otherwise
// asks it to end (at most eight attempts) and returns false.
bool sameVersionRunning(const std::string& address);

// Shows the URL in an app window of its own (the first browser found, with a
// profile folder of ours), falling back to the default browser. Watches the
// browser for a few seconds: false when no window could be opened.
bool openAppWindow(const std::string& url);

// Tells the user on the terminal, in Danish, that no window could be opened
// and which address to open by hand; the log gets a line without the token.
void sayWindowFailed(const std::string& url);

// Starts the 300 ms countdown after which the process logs that a newer
// version starts and ends with status 0 (the route /api/afslut).
void endSoonForNewerVersion();

}  // namespace kivo
