// levelwriter DESCRIPTION.txt OUT.bin: writes a level file from its text.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "LevelVerifier.h"
#include "LevelWriter.h"

namespace {

// --verify LEVEL.bin: prints one line a broken rule; exit 1 when there is
// any (or the file cannot be walked).
int verify(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "levelwriter: cannot read " << path << "\n";
    return 1;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> findings;
  std::string error;
  const bool walked = levelwriter::verifyLevel(bytes, &findings, &error);
  // Findings go to stdout even when the walk failed, so whatever verifyLevel had stored is still
  // shown next to the error.
  for (const std::string& line : findings) std::cout << line << "\n";
  if (!walked) std::cerr << "levelwriter: " << path << ": " << error << "\n";
  return walked && findings.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Both forms take two arguments, so the option has to be tested before argv[1] is taken for a
  // description's path.
  if (argc == 3 && std::string(argv[1]) == "--verify") return verify(argv[2]);
  if (argc != 3) {
    std::cerr << "usage: levelwriter DESCRIPTION.txt OUT.bin | levelwriter --verify LEVEL.bin\nkinds and fields:\n"
              << levelwriter::describeKinds();
    // 2 marks a wrong call, against 1 for a file that could not be read, built or written.
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "levelwriter: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  levelwriter::LevelImage image;
  std::string error;
  if (!levelwriter::writeLevel(text.str(), &image, &error)) {
    std::cerr << "levelwriter: " << argv[1] << ": " << error << "\n";
    return 1;
  }
  // Opened only once the image is complete, because opening truncates: a mistake in the
  // description leaves an existing OUT.bin as it was.
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
  if (!out) {
    std::cerr << "levelwriter: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
