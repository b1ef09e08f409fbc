// An independent look at the linker's branch patching: a test game packed
// by k7rpack is read and linked in-process, its code block is written out
// and disassembled by arm-linux-gnueabi-objdump, and every call the image
// imports must reach the stub of the function it names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../kernel/service_test_support.h"
#include "FileContents.h"
#include "ScratchFolder.h"
#include "runtime/kernel/api_table.h"
#include "runtime/kernel/game_image.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/stack_switch.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"

using namespace k7r;

namespace {

// The lambda that SetUp installs for readConfigBool captures nothing, so the setting it returns
// has to live at file scope.
bool thunksOff = false;

// offset counts from the start of the code block, so adding the block's load address gives the
// address of the call.
struct Import {
  uint32_t offset;
  std::string name;
  bool thumb;
};

// Copying instead of casting allows any offset: the strings ahead of a section can leave it at an
// odd address. The caller must keep at + 4 within the vector.
uint32_t load32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
uint16_t load16(const std::vector<uint8_t>& bytes, size_t at) {
  uint16_t value;
  std::memcpy(&value, bytes.data() + at, 2);
  return value;
}

// The call imports of a stored image, read from its sections.
std::vector<Import> callImports(const std::vector<uint8_t>& file) {
  const uint32_t areaSize = load32(file, 16);
  const uint32_t headerArea = load32(file, 44);
  const uint32_t config = load32(file, 48);
  // The sections follow the header area and the configuration text. With a header area of 96 bytes
  // and a text of 20, the first section starts at byte 116.
  size_t at = headerArea + config;
  const size_t end = at + areaSize;
  std::vector<std::string> names;
  std::vector<Import> imports;
  // A section's length includes its own 8-byte type and length. The names have to come before the
  // imports that index them, or names.at throws.
  while (at < end) {
    const uint32_t type = load32(file, at);
    const uint32_t length = load32(file, at + 4);
    const size_t body = at + 8;
    if (type == 0) {
      const uint16_t count = load16(file, body);
      size_t name = body + 2;
      for (uint16_t i = 0; i < count; ++i) {
        names.emplace_back(reinterpret_cast<const char*>(file.data() + name));
        // The strings lie back to back, and the 1 steps over each terminating zero.
        name += names.back().size() + 1;
      }
    } else if (type == 2 || type == 3) {
      const uint32_t count = load32(file, body);
      for (uint32_t i = 0; i < count; ++i) {
        const size_t record = body + 4 + i * 6;
        // The high half is stored first, though each half is little-endian: halves 0x0001 and
        // 0x0234 give 0x00010234. A load32 here would swap them.
        const uint32_t offset = (static_cast<uint32_t>(load16(file, record)) << 16) | load16(file, record + 2);
        imports.push_back({offset, names.at(load16(file, record + 4)), type == 3});
      }
    }
    at += length;
  }
  return imports;
}

int32_t entryOf(const std::string& name) {
  for (int32_t i = 0; i < kApiEntryCount; ++i) {
    if (name == kApiEntryNames[i]) return i;
  }
  return -1;
}

int32_t readFile(void* buffer, int32_t size, void* context) {
  return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(size), static_cast<FILE*>(context)));
}

class ImageDisassembly : public ::testing::TestWithParam<std::tuple<const char*, bool>> {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override {
    services_.set(&HostServices::dispatchDebugEvent, [](const char*) { return 0; });
    services_.set(&HostServices::readConfigBool, [](const char* key, bool defaultValue) {
      return std::strcmp(key, "DisableThunks") == 0 ? thunksOff : defaultValue;
    });
    ASSERT_EQ(initLoaderHeap(), 0);
    getDeviceState()->architectureOverride = 12;
    // This is set before the stack switch is configured and the table built, so a DisableThunks
    // query from either gets this case's value. The parameter says thunks on, hence the negation.
    thunksOff = !std::get<1>(GetParam());
    configureStackSwitch();
    buildApiTable(&loaderApiTable());
  }
  void TearDown() override {
    freeApiTable(&loaderApiTable());
    terminateLoaderHeap();
    resetStateBlocks();
  }
};

TEST_P(ImageDisassembly, ImportedCallsReachTheirStubs) {
  const std::string mode = std::get<0>(GetParam());
  const std::string path = std::string(GAMES_DIR) + "/hello-raw-" + mode + ".k7r";
  const std::vector<uint8_t> file = test_support::readBytes(path);
  ASSERT_GT(file.size(), 64u) << path;
  const std::vector<Import> imports = callImports(file);
  // With an empty import list the loop below would check nothing and still pass.
  ASSERT_GE(imports.size(), 3u);

  FILE* source = std::fopen(path.c_str(), "rb");
  GameImage* image = readGameImage(path.c_str(), readFile, source);
  std::fclose(source);
  ASSERT_NE(image, nullptr);
  // Branch destinations are 32-bit, so the block must lie below 4 GiB for this cast to keep its
  // whole address.
  const uint32_t code = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image->codeBlock));
  const uint32_t memorySize = load32(file, 28);

  const test_scratch::Folder folder("image_code");
  const std::string dump = folder.file(mode + ".bin");
  {
    // The inner scope closes the stream, which flushes the bytes before objdump opens the file.
    std::ofstream out(dump, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image->codeBlock), memorySize);
  }
  char vma[16];
  std::snprintf(vma, sizeof vma, "0x%x", code);
  const std::string listing = dump + ".txt";
  // A raw binary carries neither its address nor its instruction set. Without the adjusted address
  // the destinations would be relative to zero, and without force-thumb the Thumb code would be
  // decoded as ARM.
  const std::string command = "arm-linux-gnueabi-objdump -D -b binary -marm " +
                              std::string(mode == "thumb" ? "-Mforce-thumb " : "") + "--adjust-vma=" + vma + " '" +
                              dump + "' > '" + listing + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream text(listing);
  std::map<uint32_t, std::string> lines;
  for (std::string line; std::getline(text, line);) {
    unsigned address = 0;
    // A later line for the same address replaces an earlier one, so the label objdump prints at
    // the block's start gives way to the first instruction.
    if (std::sscanf(line.c_str(), " %x:", &address) == 1) lines[address] = line;
  }

  for (const Import& import : imports) {
    const int32_t entry = entryOf(import.name);
    ASSERT_GE(entry, 0) << import.name;
    const auto found = lines.find(code + import.offset);
    ASSERT_NE(found, lines.end()) << import.name << " at " << import.offset;
    const std::string& line = found->second;
    // "bl 0x..." / "blx 0x...": the destination objdump computes.
    const size_t at = line.find("\tbl");
    ASSERT_NE(at, std::string::npos) << line;
    unsigned destination = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + line.find("0x", at), "0x%x", &destination), 1) << line;
    // The stub has a separate entry for each instruction set, and the call has to land on the one
    // that matches its import record.
    const uint32_t stub = import.thumb ? stubThumbEntry(image, entry) : stubArmEntry(image, entry);
    EXPECT_EQ(destination, stub) << import.name << ": " << line;
  }
  unloadGameImage(image);
  std::remove(dump.c_str());
  std::remove(listing.c_str());
}

INSTANTIATE_TEST_SUITE_P(Code, ImageDisassembly,
                         ::testing::Combine(::testing::Values("arm", "thumb"), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_thunks" : "_direct");
                         });

}  // namespace
