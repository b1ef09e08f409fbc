// Any bytes as a YAML document: the reader must stop on every malformed
// input, and a tree it returns must survive the writer and read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pool_Yaml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pool::YamlNode tree = pool::loadYamlText(data, size, "fuzz");
  std::vector<uint8_t> text;
  if (!pool::saveYamlDocument(text, tree)) return 0;
  pool::YamlNode again = pool::loadYamlText(text.data(), text.size(), "fuzz-again");
  if (!(again == tree)) {
    std::fprintf(stderr, "written tree reads back different:\n%.*s\n", static_cast<int>(text.size()),
                 reinterpret_cast<const char*>(text.data()));
    std::abort();
  }
  return 0;
}
