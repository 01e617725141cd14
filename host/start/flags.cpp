/*
 * Turns the argument list into a Flags value, or into a FlagStop that says why there is none.
 * parseFlags walks the list with one index, splits each flag into name and value, and hands the
 * text to parseInt or parseBool where a type is needed. A repeated flag overwrites the earlier
 * value, and the first error ends the walk.
 */
#include "start/flags.h"

#include <cerrno>
#include <cstdlib>

namespace kivo {
namespace {

// The digits are checked first because strtoll alone would accept leading blanks and stop quietly
// at trailing text: "+5" passes, "5x" and "-" do not. On failure out keeps its value.
bool parseInt(const std::string& s, long long& out) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
  if (i == s.size()) return false;
  for (size_t j = i; j < s.size(); j++)
    if (s[j] < '0' || s[j] > '9') return false;
  // strtoll sets errno on overflow but never clears it, so a stale ERANGE would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno == ERANGE) return false;
  out = v;
  return true;
}

bool parseBool(const std::string& s, bool& out) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") {
    out = true;
    return true;
  }
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") {
    out = false;
    return true;
  }
  return false;
}

std::unexpected<FlagStop> bad(std::string message) {
  return std::unexpected(FlagStop{false, std::move(message)});
}

}  // namespace

std::string usageText() {
  return "Brug: kivo-regnskab [flag]\n"
         "  -datadir string\n"
         "        mappe til data\n"
         "  -nobrowser\n"
         "        åbn ikke vindue (til test)\n"
         "  -port int\n"
         "        port (0 = tilfældig)\n"
         "  -token string\n"
         "        fast adgangsnøgle (til test)\n";
}

std::expected<Flags, FlagStop> parseFlags(const std::vector<std::string>& args) {
  Flags flags;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // not a flag: stop here
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) break;  // "--" ends the flags
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return bad("ugyldigt flag: " + arg);
    i++;

    bool hasValue = false;
    std::string value;
    // Only the first "=" splits: "-token=a=b" gives the value "a=b", and "-datadir=" has a value,
    // the empty one.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }

    if (name == "h" || name == "help") return std::unexpected(FlagStop{true, ""});
    if (name == "nobrowser") {
      if (!hasValue) {
        flags.nobrowser = true;
      } else if (!parseBool(value, flags.nobrowser)) {
        return bad("ugyldig værdi \"" + value + "\" for flaget -nobrowser");
      }
      continue;
    }
    if (name != "port" && name != "datadir" && name != "token")
      return bad("ukendt flag: -" + name);
    // The next argument is taken whatever it looks like, so "-port -1" yields -1.
    if (!hasValue) {
      if (i >= args.size()) return bad("flaget -" + name + " mangler en værdi");
      value = args[i++];
    }
    if (name == "port") {
      if (!parseInt(value, flags.port)) return bad("ugyldig værdi \"" + value + "\" for flaget -port");
    } else if (name == "datadir") {
      flags.datadir = value;
    } else {
      flags.token = value;
    }
  }
  return flags;
}

}  // namespace kivo
