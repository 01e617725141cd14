// The command line: four flags, written -name or --name, with the value after
// "=" or as the next argument (the boolean only after "="). Parsing stops at
// the first argument that is not a flag, or after "--".
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace kivo {

struct Flags {
  long long port = 0;      // 0 lets the system choose
  bool nobrowser = false;  // no handover, no window, no watchdog
  std::string datadir;     // empty: the default data folder
  std::string token;       // empty: a random access token
};

// Why parsing stopped without flags to run with.
struct FlagStop {
  bool help = false;    // -h or -help: print usage, exit 0
  std::string message;  // a bad flag: print message and usage, exit 2
};

// Parses the arguments after the program name.
std::expected<Flags, FlagStop> parseFlags(const std::vector<std::string>& args);

// The usage text listing the four flags with their help texts.
std::string usageText();

}  // namespace kivo
