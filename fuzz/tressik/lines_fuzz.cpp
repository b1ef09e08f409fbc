// Line files: every line is a piece between line feeds with at most one
// carriage return dropped from its end, and the pieces cover the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "StreamDataFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream stream(bytes);
  size_t at = 0;
  for (LinesIterator it(stream), end; it != end; ++it) {
    if (at >= bytes.size()) std::abort();
    size_t lineEnd = bytes.find('\n', at);
    if (lineEnd == std::string::npos) lineEnd = bytes.size();
    std::string piece = bytes.substr(at, lineEnd - at);
    if (!piece.empty() && piece.back() == '\r') piece.pop_back();
    if (*it != piece) std::abort();
    at = lineEnd + 1;
  }
  // Nothing but the final line feed may be left unwalked.
  if (at < bytes.size()) std::abort();
  return 0;
}
