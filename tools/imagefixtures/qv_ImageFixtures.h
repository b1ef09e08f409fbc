// Writers of small image files in memory, for tests and fuzz seeds. They
// share nothing with the engine's loaders: PNG and JPEG go through libpng's
// and libjpeg's writers, PKM and KTX are laid out here from their formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvtool {

typedef std::vector<uint8_t> Bytes;

struct PngDesc {
  uint32_t width = 1;
  uint32_t height = 1;
  // PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA.
  int colorType = 0;
  int bitDepth = 8;
  bool interlaced = false;
  // Samples row after row, channel after channel, each in 0..2^bitDepth-1
  // (palette indices for type 3).
  std::vector<uint16_t> samples;
  // Palette entries as red, green, blue triples (type 3).
  std::vector<uint8_t> palette;
  // A transparency chunk: the palette alphas (type 3) ...
  std::vector<uint8_t> paletteAlphas;
  // ... or the transparent colour (grey uses key[0]; RGB all three).
  bool hasTransparentColor = false;
  uint16_t transparentColor[3] = {0, 0, 0};
};
Bytes writePng(const PngDesc& desc);

// One PNG chunk laid out by hand: what libpng's writer refuses to make
// (indices past the palette, chunks longer than the file). The length
// field is the data's size unless declaredLength says otherwise; the CRC
// covers the type and the data as written.
struct PngChunk {
  std::string type;
  Bytes data;
  int64_t declaredLength = -1;
};
// The signature followed by the chunks in order.
Bytes assemblePng(const std::vector<PngChunk>& chunks);
// An IHDR chunk's data (compression, filter and interlace 0).
Bytes pngHeader(uint32_t width, uint32_t height, int bitDepth, int colorType);
// An IDAT chunk's data: the rows (already packed, without filter bytes),
// each given filter type 0, compressed with zlib.
Bytes pngImageData(const std::vector<Bytes>& rows);

// A baseline JPEG of 1 (grey), 3 (RGB) or 4 (CMYK) components; pixels are
// row after row, component after component.
Bytes writeJpeg(uint32_t width, uint32_t height, int components, const std::vector<uint8_t>& pixels, int quality = 95);

// A PKM header (type byte 6 given, byte 7 0) followed by the data.
Bytes writePkm(uint16_t paddedWidth, uint16_t paddedHeight, uint16_t width, uint16_t height,
               const std::vector<uint8_t>& data, uint8_t typeHigh = 0);

struct KtxDesc {
  uint32_t glInternalFormat = 0x1908;
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t faces = 1;
  // Levels as written, each face's bytes (padded to 4 in the file).
  std::vector<Bytes> levels;
  // The level count in the header (default: levels.size()).
  int64_t declaredLevels = -1;
  Bytes keyValueData;
  bool bigEndian = false;
};
// A KTX 1.1 file; with faces > 1 each level holds the same bytes per face.
Bytes writeKtx(const KtxDesc& desc);

}  // namespace qvtool
