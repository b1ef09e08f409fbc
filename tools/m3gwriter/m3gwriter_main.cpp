// m3gwriter: writes an .m3g scene file from a text description.
//   m3gwriter IN.txt OUT.m3g
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "M3gText.h"

// Returns 2 for a wrong call and 1 when reading, parsing or writing fails. The output is opened
// only after the description has parsed, so a faulty description leaves an existing file as it
// was.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: m3gwriter DESCRIPTION.txt OUT.m3g\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "m3gwriter: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string bytes;
  std::string error;
  if (!m3gw::fromText(text.str(), &bytes, &error)) {
    std::cerr << "m3gwriter: " << argv[1] << ": " << error << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Also catches a failed open, since writing to a failed stream does nothing.
  if (!out) {
    std::cerr << "m3gwriter: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
