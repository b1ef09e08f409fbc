// levelwriter DESCRIPTION.txt OUT.bin: writes a level file from its text.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "LevelWriter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: levelwriter DESCRIPTION.txt OUT.bin\nkinds and fields:\n" << levelwriter::describeKinds();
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
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
  if (!out) {
    std::cerr << "levelwriter: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
