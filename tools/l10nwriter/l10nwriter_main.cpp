// l10nwriter IN.txt OUT.binary
//
// IN holds one text a line: the key, one tab, the text in UTF-8 (the rest
// of the line; "\n" in it stands for a line break). Empty lines and lines
// starting with '#' are skipped. OUT is an l10n.Language message in the
// protobuf wire format: per line, in order, an entry `str` (field 1) with
// `name` (field 1, the key) and `format` (field 2, the text as UTF-16 code
// units, low byte first). The wire form is written here by hand so the tool
// needs no generated code; the bytes depend only on the input.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

void putVarint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out += char(uint8_t(value | 0x80));
    value >>= 7;
  }
  out += char(uint8_t(value));
}

void putBytesField(std::string& out, int field, const std::string& bytes) {
  putVarint(out, uint64_t(field) << 3 | 2);
  putVarint(out, bytes.size());
  out += bytes;
}

void putUnit(std::string& out, uint32_t unit) {
  out += char(uint8_t(unit & 0xff));
  out += char(uint8_t(unit >> 8));
}

// False for bytes that are no UTF-8.
bool utf16Of(const std::string& text, std::string& out) {
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t lead = uint8_t(text[i]);
    uint32_t code = 0;
    size_t extra = 0;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xe0) == 0xc0) {
      code = lead & 0x1f;
      extra = 1;
    } else if ((lead & 0xf0) == 0xe0) {
      code = lead & 0x0f;
      extra = 2;
    } else if ((lead & 0xf8) == 0xf0) {
      code = lead & 0x07;
      extra = 3;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const uint8_t next = uint8_t(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      code = code << 6 | (next & 0x3f);
    }
    i += extra + 1;
    if (code == '\\' && i < text.size() && text[i] == 'n') {
      code = '\n';
      ++i;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      putUnit(out, 0xd800 | (code >> 10));
      putUnit(out, 0xdc00 | (code & 0x3ff));
    } else {
      putUnit(out, code);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: l10nwriter IN.txt OUT.binary\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "l10nwriter: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string message;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) {
      std::cerr << argv[1] << ":" << number << ": expected KEY<tab>TEXT\n";
      return 1;
    }
    std::string units;
    if (!utf16Of(line.substr(tab + 1), units)) {
      std::cerr << argv[1] << ":" << number << ": the text is no UTF-8\n";
      return 1;
    }
    std::string entry;
    putBytesField(entry, 1, line.substr(0, tab));
    putBytesField(entry, 2, units);
    putBytesField(message, 1, entry);
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << message;
  out.close();
  if (!out) {
    std::cerr << "l10nwriter: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
