// texturewriter DESCRIPTION OUTDIR: writes every texture of the
// description (see qv_TextureWriter.h) into OUTDIR as a PNG file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qv_TextureWriter.h"

// Parses the whole description before it writes anything, so a bad description leaves the output
// folder untouched. Textures are then rendered and written in order; the first failed write ends
// the run and leaves the earlier files in place. The exit code is 2 for wrong usage, 1 for a
// failure and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: texturewriter DESCRIPTION OUTDIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "texturewriter: cannot open %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<qvtool::TextureDesc> textures;
  std::string error;
  if (!qvtool::parseTextures(text.str(), textures, error)) {
    std::fprintf(stderr, "texturewriter: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  for (const qvtool::TextureDesc& texture : textures) {
    const std::filesystem::path path = std::filesystem::path(argv[2]) / texture.file;
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    const std::vector<uint8_t> bytes = qvtool::writeTexturePng(texture);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    // A folder that could not be made shows up here as a failed write, and testing after close
    // also catches errors from the final flush.
    if (!out) {
      std::fprintf(stderr, "texturewriter: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
