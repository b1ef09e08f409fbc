// Writes the seed files of the media probe's fuzz target into the folder
// given: the probe and sniffer tests' fixtures as files. Run by hand when
// the fixtures grow.
#include <cstdio>
#include <fstream>
#include <string>

#include "media_fixtures.h"

using namespace media_fixtures;

namespace {

void save(const std::string& folder, const char* name, const Bytes& bytes) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SEED_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  save(folder, "mp4-h264-aac", movie({"isom", "avc1"}, {"avc1", "mp4a"}));
  save(folder, "3gp-h263-amr", movie({"3gp6"}, {"s263", "samr"}));
  save(folder, "mp4-audio-only", movie({"mp42"}, {"mp4a"}));
  save(folder, "jpeg-jfif", jpeg(false));
  save(folder, "jpeg-exif", jpeg(true));
  save(folder, "swf", swf(true));
  save(folder, "wav", riff("WAVE"));
  save(folder, "qcp", riff("QLCM"));
  save(folder, "mp3-frame", head({0xFF, 0xFB, 0x90, 0x44}));
  save(folder, "adts", head({0xFF, 0xF1, 0x50, 0x80}));
  save(folder, "amr", textHead("#!AMR\n"));
  save(folder, "midi", textHead("MThd"));
  return 0;
}
