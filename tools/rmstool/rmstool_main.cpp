// rmstool write DESCRIPTION.txt STORE: writes a record-store file from a
// text description (RmsStore.h). rmstool dump STORE: lists a store file
// with its save slots decoded; exit status 1 when it is not a well-formed
// image.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "RmsStore.h"

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "write" && argc == 4) {
    std::ifstream in(argv[2]);
    if (!in) {
      std::cerr << "rmstool: cannot read " << argv[2] << "\n";
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    rms::StoreImage image;
    std::string error;
    if (!rms::parseText(text.str(), &image, &error)) {
      std::cerr << "rmstool: " << argv[2] << ": " << error << "\n";
      return 2;
    }
    const std::vector<uint8_t> bytes = rms::encode(image);
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 2;
  }
  if (command == "dump" && argc == 3) {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
      std::cerr << "rmstool: cannot read " << argv[2] << "\n";
      return 2;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rms::StoreImage image;
    std::string error;
    if (!rms::decode(bytes, &image, &error)) {
      std::cout << "not a store image: " << error << "\n";
      return 1;
    }
    std::cout << rms::describe(image);
    return 0;
  }
  std::cerr << "usage: rmstool write DESCRIPTION.txt STORE | rmstool dump STORE\n";
  return 2;
}
