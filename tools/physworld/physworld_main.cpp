// physworld DESCRIPTION OUTPUT: writes the physics world file that the text
// description in DESCRIPTION holds (see qv_PhysWorldWriter.h).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "qv_PhysWorldWriter.h"

// Returns 2 for a wrong call and 1 for a failed read, parse or write. Parsing and building come
// before the output is opened, so an error in the description does not truncate an existing file.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: physworld DESCRIPTION OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "physworld: cannot open %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  qvtool::PhysWorldDescription description;
  std::string error;
  if (!qvtool::parsePhysWorld(text.str(), description, error)) {
    std::fprintf(stderr, "physworld: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes = qvtool::writePhysWorld(description);
  std::ofstream out(argv[2], std::ios::binary);
  // data() of an empty vector may be null, so there is no write in that case.
  if (!bytes.empty()) out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // This covers a failed open as well.
  if (!out) {
    std::fprintf(stderr, "physworld: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
