/*
 * Keeps a port number between runs as decimal text in the data folder; a failed write is ignored.
 */
#include "port_memory.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

#include "process_values.h"
#include "years.h"

namespace kivo {
namespace {
std::filesystem::path portFile() { return dataDir() / ".port"; }
}  // namespace

int rememberedPort() {
  std::ifstream in(portFile(), std::ios::binary);
  if (!in) return 0;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The number must fill the whole text and be a valid port: "8080" with a newline gives 8080,
  // while "8080x" and "70000" give 0.
  if (ec != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return 0;
  return port;
}

void rememberPort(int port) { (void)atomicWrite(portFile(), std::to_string(port)); }

}  // namespace kivo
