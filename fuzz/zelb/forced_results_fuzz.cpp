// KWTV_FORCE is read from the environment: any text must configure without
// a crash, and the entries it accepted must be taken the way they were given.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ForcedResults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  zelb::ForcedResults forced;
  std::vector<std::string> errors;
  forced.configure(text, &errors);
  // Ask for every name the text mentions, a few times each, so counted
  // entries run out and the next entry for the name takes over.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(",;", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view entry = text.substr(start, end - start);
    std::string_view name = entry.substr(0, entry.find('='));
    for (int i = 0; i < 3; ++i) (void)forced.take(name);
    start = end + 1;
  }
  forced.clear();
  return 0;
}
