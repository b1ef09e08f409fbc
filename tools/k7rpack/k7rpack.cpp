// k7rpack: turns a final ARM ELF executable, linked with --emit-relocs at a
// fixed base, into a game image (.k7r). Absolute words to defined symbols
// become absolute relocations; calls and pointers to undefined symbols
// become imports (ARM BL/B, Thumb BL/BLX, pointer words); any relocation the
// format cannot express is a hard error naming it. The image may be stored
// raw or compressed (zlib, gzip, LZMA-alone).
//
//   k7rpack [--split] [--compress=raw|zlib|gzip|lzma] [--version=MAJOR.MINOR.REVISION | --version-word=N]
//           [--arch=N] [--fpu] [--icf=FILE] input.elf output.k7r
#include <elf.h>
#include <lzma.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// Ends the process at once, so callers need no error path; code after a failed check may rely on
// the condition.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "k7rpack: %s\n", message.c_str());
  std::exit(1);
}

std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// An empty file gives an empty vector and is no error here.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes low byte first on any host, as put16 does; the image's numeric fields go through these
// two.
void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// Used for error messages only. Some elf.h constants have older names than the ones printed:
// R_ARM_THM_PC22 and R_ARM_THM_CALL are the same number.
const char* relocationName(uint32_t type) {
  switch (type) {
    case R_ARM_PC24: return "R_ARM_PC24";
    case R_ARM_ABS32: return "R_ARM_ABS32";
    case R_ARM_REL32: return "R_ARM_REL32";
    case R_ARM_THM_PC22: return "R_ARM_THM_CALL";
    case R_ARM_CALL: return "R_ARM_CALL";
    case R_ARM_JUMP24: return "R_ARM_JUMP24";
    case R_ARM_THM_JUMP24: return "R_ARM_THM_JUMP24";
    case R_ARM_TARGET1: return "R_ARM_TARGET1";
    case R_ARM_PREL31: return "R_ARM_PREL31";
    case R_ARM_MOVW_ABS_NC: return "R_ARM_MOVW_ABS_NC";
    case R_ARM_MOVT_ABS: return "R_ARM_MOVT_ABS";
    case R_ARM_THM_MOVW_ABS_NC: return "R_ARM_THM_MOVW_ABS_NC";
    case R_ARM_THM_MOVT_ABS: return "R_ARM_THM_MOVT_ABS";
    case R_ARM_THM_JUMP19: return "R_ARM_THM_JUMP19";
    case R_ARM_THM_PC11: return "R_ARM_THM_JUMP11";
    case R_ARM_THM_PC9: return "R_ARM_THM_JUMP8";
    default: return "an unsupported relocation";
  }
}

struct Options {
  bool split = false;
  std::string compression = "raw";
  // Version 4.36.0, one byte a part: 0x04, 0x24, 0x00. It is high enough for hasExtension.
  uint32_t versionWord = 0x042400;
  uint8_t architecture = 12;  // ARM7
  uint8_t floatingPoint = 0;
  std::string icfPath;
  std::string input;
  std::string output;
};

Options parseOptions(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Returns what follows the prefix; valid only once arg is known to start with it.
    const auto value = [&](const char* prefix) { return arg.substr(std::strlen(prefix)); };
    if (arg == "--split") {
      options.split = true;
    } else if (arg.rfind("--compress=", 0) == 0) {
      options.compression = value("--compress=");
      if (options.compression != "raw" && options.compression != "zlib" && options.compression != "gzip" &&
          options.compression != "lzma") {
        fail("unknown compression " + options.compression);
      }
    } else if (arg.rfind("--version=", 0) == 0) {
      unsigned major = 0;
      unsigned minor = 0;
      unsigned revision = 0;
      // Each part must fit the byte it gets in the version word, and major 0 is refused.
      if (std::sscanf(value("--version=").c_str(), "%u.%u.%u", &major, &minor, &revision) != 3 || major == 0 ||
          major > 255 || minor > 255 || revision > 255) {
        fail("bad version " + arg);
      }
      options.versionWord = (major << 16) | (minor << 8) | revision;
    } else if (arg.rfind("--version-word=", 0) == 0) {
      // Sets the same field as --version without range checks, so the later of the two options
      // wins. Base 0 accepts decimal, 0x and octal numbers.
      options.versionWord = static_cast<uint32_t>(std::strtoul(value("--version-word=").c_str(), nullptr, 0));
    } else if (arg.rfind("--arch=", 0) == 0) {
      options.architecture = static_cast<uint8_t>(std::strtoul(value("--arch=").c_str(), nullptr, 0));
    } else if (arg == "--fpu") {
      options.floatingPoint = 1;
    } else if (arg.rfind("--icf=", 0) == 0) {
      options.icfPath = value("--icf=");
    } else if (arg.rfind("--", 0) == 0) {
      // Must stay behind all known options, as it catches every remaining argument that starts
      // with two dashes.
      fail("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) {
    fail(
        "usage: k7rpack [--split] [--compress=raw|zlib|gzip|lzma] [--version=M.m.r | --version-word=N] [--arch=N] "
        "[--fpu] [--icf=FILE] input.elf output.k7r");
  }
  options.input = positional[0];
  options.output = positional[1];
  return options;
}

// The version at which images carry the header extension (split images).
bool hasExtension(uint32_t versionWord) {
  // Bits above the major byte are ignored. For 0x042400 major is 4 and minor 36, so the extension
  // is written; 4.9 falls just short.
  const uint32_t major = (versionWord >> 16) & 0xFF;
  const uint32_t minor = (versionWord >> 8) & 0xFF;
  return major != 0 && (major > 4 || (major == 4 && minor >= 10));
}

// One place in the image to be bound to an undefined symbol: offset counts from the image base,
// nameIndex points into PackedImage::names.
struct Import {
  uint32_t offset;
  uint16_t nameIndex;
};

// What pack works out and imageFile writes. Sizes and offsets are relative to base, the lowest
// loaded address; bytes holds fileSize bytes, and memorySize also counts the zero-initialised
// sections after them.
struct PackedImage {
  uint32_t base = 0;
  uint32_t fileSize = 0;
  uint32_t memorySize = 0;
  // Stays 0 unless the image is split.
  uint32_t codeSize = 0;
  uint32_t entryOffset = 0;
  std::vector<uint8_t> bytes;
  std::vector<std::string> names;
  // Offsets of words that already hold a link-time address and must change when the image moves.
  std::vector<uint32_t> absolute;
  std::vector<Import> armBranches, thumbCalls, pointers;
};

// Owns the file's bytes and checks header, section table and section extents once in the
// constructor, so that later reads can go straight to the data.
class ElfReader {
 public:
  explicit ElfReader(std::vector<uint8_t> file) : file_(std::move(file)) {
    if (file_.size() < sizeof(Elf32_Ehdr)) fail("not an ELF file");
    std::memcpy(&header_, file_.data(), sizeof header_);
    if (std::memcmp(header_.e_ident, ELFMAG, SELFMAG) != 0 || header_.e_ident[EI_CLASS] != ELFCLASS32 ||
        header_.e_ident[EI_DATA] != ELFDATA2LSB || header_.e_machine != EM_ARM) {
      fail("not a 32-bit little-endian ARM ELF file");
    }
    if (header_.e_type != ET_EXEC) fail("not a final executable (link it with the kit's linker script)");
    // The sum is made in 64 bits so that a large e_shoff cannot wrap round and pass.
    if (header_.e_shentsize != sizeof(Elf32_Shdr) ||
        header_.e_shoff + static_cast<uint64_t>(header_.e_shnum) * sizeof(Elf32_Shdr) > file_.size()) {
      fail("section headers outside the file");
    }
    sections_.resize(header_.e_shnum);
    std::memcpy(sections_.data(), file_.data() + header_.e_shoff, header_.e_shnum * sizeof(Elf32_Shdr));
    for (const Elf32_Shdr& section : sections_) {
      // SHT_NOBITS sections take no room in the file, so their offset and size say nothing about
      // it.
      if (section.sh_type != SHT_NOBITS && section.sh_offset + static_cast<uint64_t>(section.sh_size) > file_.size()) {
        fail("section contents outside the file");
      }
    }
  }

  const Elf32_Ehdr& header() const { return header_; }
  const std::vector<Elf32_Shdr>& sections() const { return sections_; }
  // Points into file_, so it lives as long as the reader. Not meant for SHT_NOBITS sections, whose
  // extent the constructor leaves unchecked.
  const uint8_t* contents(const Elf32_Shdr& section) const { return file_.data() + section.sh_offset; }

  std::string sectionName(const Elf32_Shdr& section) const {
    return stringAt(sections_.at(header_.e_shstrndx), section.sh_name);
  }
  std::string stringAt(const Elf32_Shdr& table, uint32_t offset) const {
    if (offset >= table.sh_size) fail("string outside its table");
    const char* start = reinterpret_cast<const char*>(contents(table)) + offset;
    // A string without a terminating zero ends with its table instead of running on.
    return std::string(start, strnlen(start, table.sh_size - offset));
  }
  Elf32_Sym symbol(const Elf32_Shdr& table, uint32_t index) const {
    if ((index + 1) * sizeof(Elf32_Sym) > table.sh_size) fail("symbol index outside the symbol table");
    Elf32_Sym symbol;
    // Copied out, since the entry may not be aligned within the byte vector.
    std::memcpy(&symbol, contents(table) + index * sizeof(Elf32_Sym), sizeof symbol);
    return symbol;
  }

 private:
  std::vector<uint8_t> file_;
  Elf32_Ehdr header_{};
  std::vector<Elf32_Shdr> sections_;
};

// Lays the loaded sections out as one flat image, then sorts every relocation into an absolute
// word, an import or nothing to do. For example, code at 0x10000 of 0x2000 bytes, data at 0x12000
// of 0x100 and zero data at 0x12100 of 0x400 give fileSize 0x2100, memorySize 0x2500 and, when
// split, codeSize 0x2000.
PackedImage pack(const ElfReader& elf, bool split) {
  PackedImage image;
  uint32_t low = UINT32_MAX;
  uint32_t fileEnd = 0;
  uint32_t memoryEnd = 0;
  uint32_t writableStart = UINT32_MAX;
  uint32_t readOnlyEnd = 0;
  for (const Elf32_Shdr& section : elf.sections()) {
    // Empty sections are left out because their address could stretch the image without adding to
    // it.
    if ((section.sh_flags & SHF_ALLOC) == 0 || section.sh_size == 0) continue;
    const uint32_t end = section.sh_addr + section.sh_size;
    low = std::min(low, section.sh_addr);
    memoryEnd = std::max(memoryEnd, end);
    // Only sections with bytes in the file move fileEnd; zero-initialised ones count towards
    // memory alone.
    if (section.sh_type != SHT_NOBITS) fileEnd = std::max(fileEnd, end);
    // Tracks where writable sections begin and read-only ones end, which decides below whether one
    // cut can separate them.
    if (section.sh_flags & SHF_WRITE) {
      writableStart = std::min(writableStart, section.sh_addr);
    } else {
      readOnlyEnd = std::max(readOnlyEnd, end);
    }
  }
  if (low == UINT32_MAX) fail("no sections to load");
  for (const Elf32_Shdr& section : elf.sections()) {
    // The format has a single file size followed by memory without bytes, so a section without
    // bytes must not lie in the middle.
    if ((section.sh_flags & SHF_ALLOC) && section.sh_type == SHT_NOBITS && section.sh_size != 0 &&
        section.sh_addr < fileEnd) {
      fail("section " + elf.sectionName(section) + " holds no bytes but lies before the end of the file bytes");
    }
  }
  image.base = low;
  image.fileSize = fileEnd - low;
  image.memorySize = memoryEnd - low;
  // Gaps between sections, such as alignment padding, stay zero.
  image.bytes.assign(image.fileSize, 0);
  for (const Elf32_Shdr& section : elf.sections()) {
    if ((section.sh_flags & SHF_ALLOC) == 0 || section.sh_type == SHT_NOBITS || section.sh_size == 0) continue;
    std::memcpy(image.bytes.data() + (section.sh_addr - low), elf.contents(section), section.sh_size);
  }
  if (split) {
    if (writableStart == UINT32_MAX) {
      // With nothing writable the whole image is code.
      image.codeSize = image.memorySize;
    } else {
      if (readOnlyEnd > writableStart) fail("read-only sections after writable ones: the image cannot be split");
      image.codeSize = writableStart - low;
    }
    // Reached when every loaded section is writable, which puts the cut at the very start.
    if (image.codeSize == 0) fail("no code before the data: the image cannot be split");
  }
  const uint32_t entry = elf.header().e_entry;
  // Bit 0 marks Thumb code and is no part of the address, so it is masked for the range check. In
  // a split image the entry has to lie in the code block.
  if ((entry & ~1u) < low || (entry & ~1u) >= low + (split ? image.codeSize : image.memorySize)) {
    fail("entry point " + hex(entry) + " outside the image's code");
  }
  image.entryOffset = entry - low;  // the Thumb bit stays: the loader calls the address as it is

  std::map<std::string, uint16_t> nameIndex;
  // Gives each name one index in order of first use, so repeated calls to the same function share
  // an entry in names.
  const auto indexOf = [&](const std::string& name) {
    const auto found = nameIndex.find(name);
    if (found != nameIndex.end()) return found->second;
    if (image.names.size() >= 32767) fail("more than 32767 imported names");
    const auto index = static_cast<uint16_t>(image.names.size());
    image.names.push_back(name);
    nameIndex.emplace(name, index);
    return index;
  };
  // Block 0 is code, block 1 data; with codeSize 0x2000, base + 0x1FFC is in 0 and base + 0x2000
  // in 1. Without a split everything is block 0, so no reference can cross.
  const auto blockOf = [&](uint32_t address) { return split && address - low >= image.codeSize ? 1 : 0; };

  for (const Elf32_Shdr& relocations : elf.sections()) {
    // RELA keeps addends in the relocation entries, while the code below expects them in the image
    // words.
    if (relocations.sh_type == SHT_RELA) fail("RELA relocations in " + elf.sectionName(relocations));
    if (relocations.sh_type != SHT_REL) continue;
    // For a relocation section sh_info is the section it patches and sh_link its symbol table;
    // both are used as indices next.
    if (relocations.sh_info >= elf.sections().size() || relocations.sh_link >= elf.sections().size()) {
      fail("relocation section " + elf.sectionName(relocations) + " names no section");
    }
    const Elf32_Shdr& target = elf.sections()[relocations.sh_info];
    if ((target.sh_flags & SHF_ALLOC) == 0) continue;  // debug information
    const Elf32_Shdr& symbols = elf.sections()[relocations.sh_link];
    const Elf32_Shdr& strings = elf.sections().at(symbols.sh_link);
    const uint32_t count = relocations.sh_size / sizeof(Elf32_Rel);
    for (uint32_t i = 0; i < count; ++i) {
      Elf32_Rel rel;
      std::memcpy(&rel, elf.contents(relocations) + i * sizeof(Elf32_Rel), sizeof rel);
      const uint32_t type = ELF32_R_TYPE(rel.r_info);
      const uint32_t symbolIndex = ELF32_R_SYM(rel.r_info);
      // Neither type holds an address that depends on where the image sits.
      if (type == R_ARM_NONE || type == R_ARM_V4BX) continue;
      // Four bytes must be inside the file part because a whole word is read below, even for the
      // 2-byte Thumb branches. A relocation in zero-initialised memory is refused here too.
      if (rel.r_offset < low || rel.r_offset + 4ull > low + static_cast<uint64_t>(image.fileSize)) {
        fail(std::string(relocationName(type)) + " at " + hex(rel.r_offset) + " outside the image bytes");
      }
      const uint32_t offset = rel.r_offset - low;
      const Elf32_Sym symbol = elf.symbol(symbols, symbolIndex);
      // Symbol 0 is the null entry and always counts as undefined in ELF; it names nothing to
      // import, so it takes the path for defined symbols.
      const bool undefined = symbolIndex != 0 && symbol.st_shndx == SHN_UNDEF;
      const std::string name = elf.stringAt(strings, symbol.st_name);
      // Built ahead of the switches so that each failure can name the type, place and symbol.
      const std::string where = std::string(relocationName(type)) + " (type " + std::to_string(type) + ") at " +
                                hex(rel.r_offset) + (name.empty() ? "" : " against " + name);
      uint32_t word;
      std::memcpy(&word, image.bytes.data() + offset, 4);
      if (undefined) {
        switch (type) {
          case R_ARM_CALL:
          case R_ARM_JUMP24:
          case R_ARM_PC24:
            // The linker may have left a BLX; the loader decides the form.
            if ((word >> 24) == 0xFA || (word >> 24) == 0xFB) {
              word = 0xEB000000u | (word & 0xFFFFFF);
              std::memcpy(image.bytes.data() + offset, &word, 4);
            }
            // The format's record has no addend; the branch word itself stays in the image.
            image.armBranches.push_back({offset, indexOf(name)});
            break;
          // Thumb calls go into a list of their own, and their instruction is left as the linker
          // wrote it.
          case R_ARM_THM_PC22: image.thumbCalls.push_back({offset, indexOf(name)}); break;
          case R_ARM_ABS32:
          case R_ARM_TARGET1:
            // An undefined symbol counts as 0 at link time, so anything else in the word is an
            // addend, and an import record has only an offset and a name.
            if (word != 0) fail("cannot express " + where + ": a pointer import with an addend");
            image.pointers.push_back({offset, indexOf(name)});
            break;
          default: fail("cannot express " + where + " to an undefined symbol");
        }
        continue;
      }
      switch (type) {
        case R_ARM_ABS32:
        case R_ARM_TARGET1:
          // Words that hold no address of the image (absolute symbols) stay.
          if (symbol.st_shndx == SHN_ABS) break;
          // The linker has already stored the address in the word, so its offset is all that needs
          // recording.
          image.absolute.push_back(offset);
          break;
        case R_ARM_CALL:
        case R_ARM_JUMP24:
        case R_ARM_PC24:
        case R_ARM_THM_PC22:
        case R_ARM_THM_JUMP24:
        case R_ARM_THM_JUMP19:
        case R_ARM_THM_PC11:
        case R_ARM_THM_PC9:
        case R_ARM_REL32:
        case R_ARM_PREL31: {
          // Relative within one block: nothing moves apart. Across the
          // blocks of a split image the distance changes at load time.
          const uint32_t destination = symbol.st_value & ~1u;
          // Absolute symbols are exempt, since they belong to neither block.
          if (symbol.st_shndx != SHN_ABS && blockOf(destination) != blockOf(rel.r_offset)) {
            fail("cannot express " + where + ": relative reference between code and data of a split image");
          }
          break;
        }
        // Includes the MOVW and MOVT pairs, which spread an address over two instructions and so
        // cannot be patched as a word.
        default: fail("cannot express " + where);
      }
    }
  }
  return image;
}

// Wraps a body in a type and a size. The size includes these 8 bytes, so a 10-byte body is stored
// as 18.
std::vector<uint8_t> section(uint32_t type, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out;
  put32(out, type);
  put32(out, static_cast<uint32_t>(body.size() + 8));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Builds the sections in the order of their types, 0 to 4, and leaves out empty ones, so an image
// without relocations gets an empty area.
std::vector<uint8_t> sectionArea(const PackedImage& image) {
  std::vector<uint8_t> area;
  const auto append = [&area](const std::vector<uint8_t>& bytes) {
    area.insert(area.end(), bytes.begin(), bytes.end());
  };
  if (!image.names.empty()) {
    std::vector<uint8_t> body;
    // The count fits 16 bits because pack stops at 32767 names. Names follow in index order, each
    // ended by a zero byte, so import records can refer to them by position.
    put16(body, static_cast<uint16_t>(image.names.size()));
    for (const std::string& name : image.names) {
      body.insert(body.end(), name.begin(), name.end());
      body.push_back(0);
    }
    append(section(0, body));
  }
  if (!image.absolute.empty()) {
    std::vector<uint8_t> body;
    put32(body, static_cast<uint32_t>(image.absolute.size()));
    for (uint32_t offset : image.absolute) put32(body, offset);
    append(section(1, body));
  }
  const auto imports = [&](uint32_t type, const std::vector<Import>& records) {
    if (records.empty()) return;
    std::vector<uint8_t> body;
    put32(body, static_cast<uint32_t>(records.size()));
    for (const Import& record : records) {
      // The offset is stored as two halves, high half first, each low byte first: 0x00012345
      // becomes 01 00 45 23. A record is therefore 6 bytes.
      put16(body, static_cast<uint16_t>(record.offset >> 16));
      put16(body, static_cast<uint16_t>(record.offset & 0xFFFF));
      put16(body, record.nameIndex);
    }
    append(section(type, body));
  };
  imports(2, image.armBranches);
  imports(3, image.thumbCalls);
  imports(4, image.pointers);
  return area;
}

// Writes header, optional extension, ICF text, section area and image bytes in that order. The
// sequence of put calls is the header's layout, so adding, dropping or moving one shifts every
// field after it.
std::vector<uint8_t> imageFile(const PackedImage& image, const Options& options, const std::string& icf) {
  const bool extension = hasExtension(options.versionWord);
  // The code size has its place in the extension only, so an older version could not say where the
  // blocks divide.
  if (options.split && !extension) fail("split images need version 4.10 or later");
  const std::vector<uint8_t> area = sectionArea(image);
  // The fixed fields add up to 16 words, 64 bytes; the extension adds two more, giving 72. This
  // has to follow any change to the calls below.
  const uint32_t headerArea = 64 + (extension ? 8 : 0);
  std::vector<uint8_t> out;
  put32(out, 0x55334558);  // "XE3U"
  put32(out, options.versionWord);
  put16(out, 0);
  out.push_back(options.architecture);
  out.push_back(options.floatingPoint);
  put32(out, 0);
  put32(out, static_cast<uint32_t>(area.size()));
  put32(out, 0);
  put32(out, image.fileSize);
  put32(out, image.memorySize);
  put32(out, 0);
  put32(out, 0);  // no trailing block
  put32(out, image.entryOffset);
  put32(out, headerArea);
  put32(out, static_cast<uint32_t>(icf.size()));
  put32(out, image.base);
  put32(out, 0);  // no additional data
  put32(out, 0);
  if (extension) {
    // The first word is the extension's own length, both words included. The second is 0 for an
    // image that is not split.
    put32(out, 8);
    put32(out, image.codeSize);
  }
  out.insert(out.end(), icf.begin(), icf.end());
  out.insert(out.end(), area.begin(), area.end());
  out.insert(out.end(), image.bytes.begin(), image.bytes.end());
  return out;
}

// Compresses in one call. windowBits picks the wrapper: 15 gives a zlib stream, -15 bare deflate
// data.
std::vector<uint8_t> deflateBytes(const std::vector<uint8_t>& input, int windowBits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    fail("zlib set-up failed");
  }
  std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(input.size())) + 64);
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  // deflateBound made the buffer large enough for a single finishing call, so anything but
  // Z_STREAM_END is a failure.
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) fail("zlib compression failed");
  // Cut to the real length while the stream still holds it, before deflateEnd.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A gzip member with every header flag set (text, header CRC, extra field,
// name, comment), so that readers must step over all of them.
std::vector<uint8_t> gzipBytes(const std::vector<uint8_t>& input) {
  std::vector<uint8_t> out = {0x1F, 0x8B, 8, 0x1F, 0, 0, 0, 0, 2, 3};
  // One extra subfield: two identifying bytes, the length 4 low byte first, then four bytes of
  // data.
  const std::vector<uint8_t> extra = {'K', 'P', 4, 0, 'k', '7', 'r', 'p'};
  put16(out, static_cast<uint16_t>(extra.size()));
  out.insert(out.end(), extra.begin(), extra.end());
  for (const char* text : {"game.k7r", "packed by k7rpack"}) {
    out.insert(out.end(), text, text + std::strlen(text));
    out.push_back(0);
  }
  // The header CRC is the low half of the CRC-32 over all bytes so far, so nothing may be added to
  // the header after this line.
  put16(out, static_cast<uint16_t>(crc32(0, out.data(), static_cast<uInt>(out.size())) & 0xFFFF));
  // Bare deflate data, because the gzip header above and the trailer below take the place of
  // zlib's own.
  const std::vector<uint8_t> body = deflateBytes(input, -15);
  out.insert(out.end(), body.begin(), body.end());
  // The trailer describes the uncompressed input: its CRC-32, then its length modulo 2^32.
  put32(out, static_cast<uint32_t>(crc32(0, input.data(), static_cast<uInt>(input.size()))));
  put32(out, static_cast<uint32_t>(input.size()));
  return out;
}

// LZMA-alone (13-byte header: properties, dictionary size, 64-bit size).
// The encoder leaves the size unknown; it is filled in, so that readers
// that need it know where the data ends.
std::vector<uint8_t> lzmaBytes(const std::vector<uint8_t>& input) {
  lzma_options_lzma settings;
  if (lzma_lzma_preset(&settings, 6)) fail("LZMA preset failed");
  // Picks the smallest power of two from 4096 up that covers the input, at most 8 MiB: 5000 bytes
  // get 8192. A larger dictionary would only cost memory when reading.
  uint32_t dictionary = 4096;
  while (dictionary < input.size() && dictionary < (8u << 20)) dictionary <<= 1;
  settings.dict_size = dictionary;
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&stream, &settings) != LZMA_OK) fail("LZMA set-up failed");
  // Leaves room for input that does not shrink. If it were still too small, lzma_code would stop
  // with an error and the check below would report it.
  std::vector<uint8_t> out(input.size() + input.size() / 2 + 4096);
  stream.next_in = input.data();
  stream.avail_in = input.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  lzma_ret result;
  // LZMA_OK means there is more to do; the end of the stream and every error leave the loop.
  do {
    result = lzma_code(&stream, LZMA_FINISH);
  } while (result == LZMA_OK);
  if (result != LZMA_STREAM_END) fail("LZMA compression failed");
  out.resize(stream.total_out);
  lzma_end(&stream);
  const uint64_t size = input.size();
  // The size field starts at byte 5, after one properties byte and four of dictionary size, and is
  // stored low byte first.
  for (int i = 0; i < 8; ++i) out[5 + i] = static_cast<uint8_t>(size >> (8 * i));
  return out;
}

}  // namespace

// Reads, packs, builds the file in memory, compresses it if asked and writes it last, so a failure
// in any earlier step leaves the output path untouched.
int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  const ElfReader elf(readFile(options.input));
  const PackedImage image = pack(elf, options.split);
  std::string icf;
  if (!options.icfPath.empty()) {
    const std::vector<uint8_t> text = readFile(options.icfPath);
    icf.assign(text.begin(), text.end());
  }
  // The whole file is compressed, header included, so a reader must unpack it before it can see
  // the header.
  std::vector<uint8_t> file = imageFile(image, options, icf);
  // compression holds one value, so at most one of the three runs; raw matches none and leaves the
  // file as it is.
  if (options.compression == "zlib") file = deflateBytes(file, 15);
  if (options.compression == "gzip") file = gzipBytes(file);
  if (options.compression == "lzma") file = lzmaBytes(file);
  std::ofstream out(options.output, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  if (!out) fail("cannot write " + options.output);
  return 0;
}
