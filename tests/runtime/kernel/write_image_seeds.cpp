// Writes the seed images of the game image fuzz target (first byte: the
// target's mode) into the folder given, and with a second folder the image
// files of the host's open-image target there (the images as files: stored,
// zlib and gzip compressed): run by hand when the format grows.
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "image_builder.h"

namespace {

// The host folder's files, empty when there is none.
std::string hostFolder;

void save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// zlib's deflate with the zlib (windowBits 15) or the gzip (31) wrapper.
std::vector<uint8_t> deflated(const std::vector<uint8_t>& bytes, int windowBits) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::vector<uint8_t> out(deflateBound(&stream, uLong(bytes.size())) + 32);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = uInt(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = uInt(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : std::vector<uint8_t>();
}

void write(const std::string& folder, const char* name, uint8_t mode, const TestImage& image) {
  std::vector<uint8_t> bytes = image.file();
  if (!hostFolder.empty()) {
    const std::string stem = hostFolder + "/" + std::string(name, std::string(name).rfind('.'));
    save(stem + ".k7r", bytes);
    save(stem + "-zlib.k7r", deflated(bytes, 15));
    save(stem + "-gzip.k7r", deflated(bytes, 31));
  }
  bytes.insert(bytes.begin(), mode);
  save(folder + "/" + name, bytes);
}

TestImage base() {
  TestImage image;
  for (uint32_t i = 0; i < 16; ++i) image.putWord(i * 4, 0xE1A00000);
  image.memorySize = 96;
  image.names = {"writeDebugLine", "exitWithCode", "missingCall"};
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER [HOST_FOLDER]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  if (argc == 3) hostFolder = argv[2];
  TestImage plain = base();
  plain.putWord(0, 0xEB000000);
  plain.putWord(8, plain.linkBase + 12);
  plain.absolute = {8};
  plain.armBranches = {{0, 0}};
  plain.pointers = {{4, 1}};
  write(folder, "plain-thunks.bin", 0, plain);
  write(folder, "plain-old.bin", 3, plain);

  TestImage split = base();
  split.codeSize = 32;
  split.putWord(32, split.linkBase + 32);
  split.putWord(36, split.linkBase + 4);
  split.putWord(20, 0xF800F000);
  split.absolute = {32, 36};
  split.thumbCalls = {{20, 1}};
  split.icf = "[k7r]\nMemSize=4\n";
  split.trailing = {1, 2, 3};
  split.additional = {4, 5};
  write(folder, "split-direct.bin", 1, split);

  TestImage missing = base();
  missing.pointers = {{0, 2}, {4, 2}};
  write(folder, "missing.bin", 1, missing);

  TestImage old = base();
  old.versionWord = 0x1004;
  old.absolute = {0};
  write(folder, "old-format.bin", 1, old);
  return 0;
}
