/*
 * Stores the port as decimal text and reads it back strictly, with 0 as the answer for a file that
 * cannot be used.
 */
#include "start/port_memory.h"

#include <charconv>
#include <string>

#include "util/files.h"
#include "util/process_values.h"

namespace kivo {
namespace {
std::filesystem::path portFile() { return dataDir() / ".port"; }
}  // namespace

int rememberedPort() {
  auto read = readWhole(portFile());
  if (!read) return 0;
  std::string text = std::move(*read);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars stops at the first character that is no digit, so the end test is what rejects
  // "8080x".
  if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return 0;
  return port;
}

void rememberPort(int port) { (void)atomicWrite(portFile(), std::to_string(port)); }

}  // namespace kivo
