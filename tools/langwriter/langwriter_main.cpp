// langwriter TEXTS.txt OUT.res: writes a text table from its text.
#include <fstream>
#include <iostream>
#include <sstream>

#include "LangWriter.h"

int main(int argc, char** argv) {
  // Wrong usage exits with 2, a failed read, conversion or write with 1.
  if (argc != 3) {
    std::cerr << "usage: langwriter TEXTS.txt OUT.res\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "langwriter: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<uint8_t> bytes;
  std::string error;
  if (!langwriter::writeTexts(text.str(), &bytes, &error)) {
    std::cerr << "langwriter: " << argv[1] << ": " << error << "\n";
    return 1;
  }
  // The output is opened after the conversion has succeeded, so bad input leaves an existing file
  // as it was.
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // This also catches a failed open, because the write then leaves the stream failed.
  if (!out) {
    std::cerr << "langwriter: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
