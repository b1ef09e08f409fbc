// qvimages OUTDIR — writes the set of small image files the loaders'
// fuzz targets start from: PNG of every colour type (with and without
// transparency, interlaced), grey, colour and CMYK JPEG, PKM and KTX
// (plain, several levels, cube map), and cube-map descriptions, each into
// OUTDIR/<kind>/; and into OUTDIR/storage_image/, for the resource loader's
// target, a file of each kind, a palette shorter than its indices, PNG
// ancillary chunks, and headers declaring more pixels than their files hold.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qv_ImageFixtures.h"

namespace {

using qvtool::Bytes;

// Reports success only if every byte was written and the file closed without error.
bool save(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // An empty vector may have a null data pointer, so fwrite is skipped and an empty file counts as
  // written.
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that it runs even after a short write; it also reports errors from
  // flushing buffered bytes.
  return std::fclose(file) == 0 && ok;
}

// Repeatable sample values in steps of 7, kept below modulo: with 16 they run 0, 7, 14, 5, 12.
// Modulo must not be 0.
std::vector<uint16_t> ramp(size_t count, uint32_t modulo) {
  std::vector<uint16_t> samples;
  for (size_t i = 0; i < count; ++i) samples.push_back(uint16_t((i * 7) % modulo));
  return samples;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qvimages OUTDIR\n");
    return 2;
  }
  const std::string out = argv[1];
  // Results are ignored, since the directories may exist already. OUTDIR itself is not created; if
  // it is missing, the saves fail and clear ok.
  for (const char* kind : {"png", "jpeg", "pkm", "ktx", "cube_map", "storage_image"})
    mkdir((out + "/" + kind).c_str(), 0755);
  // Gathered with &=, so one failed file does not keep the later ones from being written.
  bool ok = true;

  // channels has to agree with colorType, because writePng throws on a wrong sample count.
  struct PngKind {
    const char* name;
    int colorType;
    int depth;
    int channels;
  } pngs[] = {{"grey1", 0, 1, 1}, {"grey4", 0, 4, 1}, {"grey16", 0, 16, 1}, {"rgb8", 2, 8, 3},  {"rgb16", 2, 16, 3},
              {"pal2", 3, 2, 1},  {"pal8", 3, 8, 1},  {"ga8", 4, 8, 2},     {"rgba8", 6, 8, 4}, {"rgba16", 6, 16, 4}};
  for (const PngKind& k : pngs) {
    for (int variant = 0; variant < 2; ++variant) {
      qvtool::PngDesc desc;
      // A width of 5 leaves rows of shallow depths ending inside a byte: 5 bits at depth 1, 10
      // bits at depth 2.
      desc.width = 5;
      desc.height = 4;
      desc.colorType = k.colorType;
      desc.bitDepth = k.depth;
      desc.interlaced = variant == 1;
      desc.samples = ramp(size_t(5 * 4 * k.channels), k.colorType == 3 ? 1u << k.depth : 1u << k.depth);
      // One entry for each possible index, 4 or 256, so these palette images stay within their
      // palette.
      if (k.colorType == 3)
        for (uint32_t i = 0; i < (1u << k.depth); ++i) desc.palette.insert(desc.palette.end(), {uint8_t(i), 9, 99});
      // Gives alphas to the first two entries only; PNG treats the remaining ones as opaque.
      if (variant == 1 && k.colorType == 3) desc.paletteAlphas = {0, 128};
      // The colour stays at its default of zeros, which matches the first grey pixel, since ramp
      // starts at 0. Types 4 and 6 have their own alpha and get no such chunk, though their file
      // names end the same way.
      if (variant == 1 && (k.colorType == 0 || k.colorType == 2)) desc.hasTransparentColor = true;
      ok &= save(out + "/png/" + k.name + (variant == 1 ? "_trns_interlaced.png" : ".png"), qvtool::writePng(desc));
    }
  }

  for (int components : {1, 3, 4}) {
    std::vector<uint8_t> pixels;
    // The values wrap at 256, so entry 86 is 258 - 256 = 2.
    for (int i = 0; i < 16 * 8 * components; ++i) pixels.push_back(uint8_t(i * 3));
    ok &= save(out + "/jpeg/c" + std::to_string(components) + ".jpg", qvtool::writeJpeg(16, 8, components, pixels));
  }

  // A 5 by 3 image padded to 8 by 4 is two 4 by 4 blocks of 8 bytes, hence 16; the 8 by 8 one
  // below has four blocks, hence 32.
  ok &= save(out + "/pkm/etc_5x3.pkm", qvtool::writePkm(8, 4, 5, 3, std::vector<uint8_t>(16, 0x5A)));
  ok &= save(out + "/pkm/etc_8x8.pkm", qvtool::writePkm(8, 8, 8, 8, std::vector<uint8_t>(32, 0xA5)));

  qvtool::KtxDesc rgba;
  rgba.width = 4;
  rgba.height = 4;
  // Four bytes a pixel for 4 by 4, 2 by 2 and 1 by 1: 64, 16 and 4. The fill value differs for
  // each level.
  rgba.levels = {Bytes(64, 1), Bytes(16, 2), Bytes(4, 3)};
  ok &= save(out + "/ktx/rgba_levels.ktx", qvtool::writeKtx(rgba));
  qvtool::KtxDesc etc;
  etc.glInternalFormat = 0x8D64;
  etc.width = 8;
  etc.height = 8;
  etc.levels = {Bytes(32, 7)};
  // Puts bytes between header and first level, so a reader has to step over them.
  etc.keyValueData = Bytes(8, 0);
  ok &= save(out + "/ktx/etc_single.ktx", qvtool::writeKtx(etc));
  qvtool::KtxDesc cube;
  cube.glInternalFormat = 0x8363;
  cube.width = 2;
  cube.height = 2;
  cube.faces = 6;
  // Two bytes a pixel, repeated for each of the six faces. The second level's 2-byte faces are
  // each padded to 4 while the size field says 2.
  cube.levels = {Bytes(8, 4), Bytes(2, 5)};
  ok &= save(out + "/ktx/cube_565.ktx", qvtool::writeKtx(cube));

  const std::string same = "a.pkm\nbb.pkm\nc.pkm\ndd.pkm\ne.pkm\nff.pkm\n";
  // Ends without a line break, unlike the other two descriptions.
  const std::string crlf = "/abs/a.pkm\r\n/abs/c.pkm\r\n/abs/e.pkm\r\n/abs/g.pkm\r\n/abs/i.pkm\r\n/abs/k.pkm";
  // Two names and an empty line, where the other descriptions have six names.
  const std::string missing = "a.pkm\nx.pkm\n\n";
  ok &= save(out + "/cube_map/mixed_sizes.txt", Bytes(same.begin(), same.end()));
  ok &= save(out + "/cube_map/absolute_crlf.txt", Bytes(crlf.begin(), crlf.end()));
  ok &= save(out + "/cube_map/missing_face.txt", Bytes(missing.begin(), missing.end()));
  const std::string loader = out + "/storage_image/";
  qvtool::PngDesc grey;
  grey.width = 3;
  grey.height = 2;
  grey.samples = ramp(6, 256);
  ok &= save(loader + "grey.png", qvtool::writePng(grey));
  std::vector<uint8_t> rgb;
  for (int i = 0; i < 8 * 8 * 3; ++i) rgb.push_back(uint8_t(i * 5));
  ok &= save(loader + "rgb.jpg", qvtool::writeJpeg(8, 8, 3, rgb));
  ok &= save(loader + "etc.pkm", qvtool::writePkm(8, 4, 5, 3, std::vector<uint8_t>(16, 0x5A)));
  ok &= save(loader + "levels.ktx", qvtool::writeKtx(rgba));
  // Six palette bytes make two entries, so of the indices 0, 1, 5 and 255 the last two lie past
  // the end.
  ok &= save(loader + "short_palette.png", qvtool::assemblePng({{"IHDR", qvtool::pngHeader(4, 1, 8, 3)},
                                                                {"PLTE", {10, 20, 30, 40, 50, 60}},
                                                                {"IDAT", qvtool::pngImageData({{0, 1, 5, 255}})},
                                                                {"IEND", {}}}));
  ok &= save(loader + "text_chunks.png",
             qvtool::assemblePng({{"IHDR", qvtool::pngHeader(2, 1, 8, 0)},
                                  {"tEXt", {'k', 0, 'v'}},
                                  {"zTXt", {'k', 0, 0, 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}},
                                  {"IDAT", qvtool::pngImageData({{7, 200}})},
                                  {"IEND", {}}}));
  // Declares 16384 * 16384 = 268435456 pixels over a single packed row of three bytes.
  ok &= save(loader + "huge_header.png", qvtool::assemblePng({{"IHDR", qvtool::pngHeader(16384, 16384, 8, 0)},
                                                              {"IDAT", qvtool::pngImageData({{1, 2, 3}})},
                                                              {"IEND", {}}}));
  qvtool::KtxDesc huge;
  huge.glInternalFormat = 0x1909;
  huge.width = 16384;
  huge.height = 16384;
  // The only level holds 4 bytes, against the same huge dimensions.
  huge.levels = {Bytes(4, 9)};
  ok &= save(loader + "huge_header.ktx", qvtool::writeKtx(huge));
  if (!ok) {
    std::fprintf(stderr, "qvimages: cannot write into %s\n", out.c_str());
    return 1;
  }
  return 0;
}
