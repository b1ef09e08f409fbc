// soundwriter [--ogg] DESCRIPTION OUTDIR: writes every sound of the
// description (see qv_SoundWriter.h) into OUTDIR as a WAV file, or with
// --ogg as an Ogg Vorbis file (under the description's file name as it is).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "qv_OggWriter.h"
#include "qv_SoundWriter.h"

int main(int argc, char** argv) {
  const bool ogg = argc == 4 && std::strcmp(argv[1], "--ogg") == 0;
  if (ogg) {
    --argc;
    ++argv;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: soundwriter [--ogg] DESCRIPTION OUTDIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "soundwriter: cannot open %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<qvtool::SoundDesc> sounds;
  std::string error;
  if (!qvtool::parseSounds(text.str(), sounds, error)) {
    std::fprintf(stderr, "soundwriter: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  for (const qvtool::SoundDesc& sound : sounds) {
    const std::vector<int16_t> samples = qvtool::renderSound(sound);
    const std::vector<uint8_t> bytes =
        ogg ? qvtool::writeOggVorbis(samples, sound.rate) : qvtool::writeWav(samples, sound.rate);
    const std::string path = std::string(argv[2]) + "/" + sound.file;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "soundwriter: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
