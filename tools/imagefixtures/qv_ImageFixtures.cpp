/*
 * Turns image descriptions into encoded files held in byte vectors. writePng packs its samples
 * into rows first and then hands them to libpng through a PngWrite, whose write callback appends
 * to the result. assemblePng bypasses libpng and joins chunks exactly as given; pngHeader and
 * pngImageData make the data for two of them, and the caller picks their order. writePng and
 * writeJpeg throw when the sample count does not match the dimensions, while writePkm and writeKtx
 * write what they get without comparing sizes. No state is kept between calls.
 */
#include "qv_ImageFixtures.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace qvtool {

namespace {

// libpng hands over the file in pieces; the io pointer is the Bytes that writePngChunks
// registered, so the pieces line up in call order.
void appendToBytes(png_structp png, png_bytep data, png_size_t length) {
  Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Must be passed even though it does nothing: with a null flush function libpng falls back to its
// stdio flush, which would take the Bytes for a FILE.
void noFlush(png_structp) {}

// Samples per pixel. Grey and palette images share the default of 1; an invalid type also gets 1
// here and is left for libpng to refuse.
int channelsOf(int colorType) {
  switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

// What the libpng step writes; plain data, since libpng leaves the step by
// longjmp on an error.
struct PngWrite {
  // All pointers are borrowed from locals of writePng and its argument, so a PngWrite must not
  // outlive that call.
  const PngDesc* desc;
  Bytes* out;
  png_colorp palette;
  int paletteSize;
  png_color_16p key;
  png_bytepp rows;
};

bool writePngChunks(png_structp png, png_infop info, const PngWrite& w) {
  // A libpng error jumps back here and the function returns false. It has to come before the first
  // call that can fail, and no local with a destructor may be added below, since the jump would
  // skip it.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  const PngDesc& desc = *w.desc;
  png_set_write_fn(png, w.out, appendToBytes, noFlush);
  png_set_IHDR(png, info, desc.width, desc.height, desc.bitDepth, desc.colorType,
               desc.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Palette and transparency must be set before png_write_info, which writes the chunks that
  // precede the image data.
  if (w.paletteSize > 0) png_set_PLTE(png, info, w.palette, w.paletteSize);
  // Palette alphas win over a transparent colour when a description has both.
  if (!desc.paletteAlphas.empty())
    png_set_tRNS(png, info, const_cast<png_bytep>(desc.paletteAlphas.data()), int(desc.paletteAlphas.size()), nullptr);
  else if (desc.hasTransparentColor)
    png_set_tRNS(png, info, nullptr, 0, w.key);
  png_write_info(png, info);
  // Takes whole rows even for an interlaced image; libpng makes the seven Adam7 passes itself.
  png_write_image(png, w.rows);
  png_write_end(png, info);
  return true;
}

}  // namespace

Bytes writePng(const PngDesc& desc) {
  const int channels = channelsOf(desc.colorType);
  const size_t perRow = size_t(desc.width) * channels;
  // Keeps the packing loop inside samples: 5 by 4 RGBA needs exactly 5 * 4 * 4 = 80 entries.
  if (desc.samples.size() != perRow * desc.height) throw std::runtime_error("PNG sample count");
  Bytes out;
  // Packed rows, built before libpng may jump.
  const size_t rowBytes = (perRow * desc.bitDepth + 7) / 8;
  // Zero-filled because samples under 16 bits are merged in with |=, and so that the unused bits
  // at the end of a row are 0.
  std::vector<Bytes> rows(desc.height, Bytes(rowBytes, 0));
  for (uint32_t y = 0; y < desc.height; ++y) {
    for (size_t i = 0; i < perRow; ++i) {
      uint32_t v = desc.samples[y * perRow + i];
      // PNG stores 16-bit samples high byte first.
      if (desc.bitDepth == 16) {
        rows[y][2 * i] = uint8_t(v >> 8);
        rows[y][2 * i + 1] = uint8_t(v);
      } else {
        size_t bit = i * desc.bitDepth;
        // The first sample goes into the highest bits. With depth 2, sample 5 starts at bit 10, so
        // it lands in byte 1 shifted left by 8 - 2 - 2 = 4. A sample wider than the depth would
        // spill into its left neighbour.
        rows[y][bit / 8] |= uint8_t(v << (8 - desc.bitDepth - bit % 8));
      }
    }
  }
  // The pointers stay valid because rows is not resized from here on.
  std::vector<png_bytep> rowPointers(desc.height);
  for (uint32_t y = 0; y < desc.height; ++y) rowPointers[y] = rows[y].data();
  std::vector<png_color> palette(desc.palette.size() / 3);
  for (size_t i = 0; i < palette.size(); ++i)
    palette[i] = {desc.palette[3 * i], desc.palette[3 * i + 1], desc.palette[3 * i + 2]};
  png_color_16 key = {};
  // Grey and red share the first entry; libpng reads only the fields that fit the colour type.
  key.gray = desc.transparentColor[0];
  key.red = desc.transparentColor[0];
  key.green = desc.transparentColor[1];
  key.blue = desc.transparentColor[2];
  // Made after everything that can throw, so no way out leaves them behind.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Covers both failures, as info is also null when png could not be made; destroying a null png
  // does nothing.
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("libpng write structures");
  }
  PngWrite write = {&desc, &out, palette.data(), int(palette.size()), &key, rowPointers.data()};
  const bool written = writePngChunks(png, info, write);
  // Runs before the throw below, so both structures are released whether or not the write
  // succeeded.
  png_destroy_write_struct(&png, &info);
  if (!written) throw std::runtime_error("libpng refused the image");
  return out;
}

namespace {

void putBigEndian32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (24 - 8 * i)));
}

}  // namespace

Bytes assemblePng(const std::vector<PngChunk>& chunks) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const PngChunk& chunk : chunks) {
    if (chunk.type.size() != 4) throw std::runtime_error("PNG chunk type");
    // Counts the data alone, without type and CRC; a negative declaredLength means the true size.
    putBigEndian32(out, chunk.declaredLength >= 0 ? uint32_t(chunk.declaredLength) : uint32_t(chunk.data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), chunk.type.begin(), chunk.type.end());
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    // Starts at the type and leaves out the length field, so a chunk with a false length still
    // carries a matching CRC.
    putBigEndian32(out, uint32_t(crc32(0, out.data() + typeAt, uInt(out.size() - typeAt))));
  }
  return out;
}

Bytes pngHeader(uint32_t width, uint32_t height, int bitDepth, int colorType) {
  Bytes out;
  putBigEndian32(out, width);
  putBigEndian32(out, height);
  // Completes the 13 bytes of the header: two 4-byte sizes and these five.
  out.insert(out.end(), {uint8_t(bitDepth), uint8_t(colorType), 0, 0, 0});
  return out;
}

Bytes pngImageData(const std::vector<Bytes>& rows) {
  Bytes raw;
  for (const Bytes& row : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  // compressBound gives the worst case; compress then puts the real length into size, and the
  // buffer is cut to it.
  uLongf size = compressBound(uLong(raw.size()));
  Bytes out(size);
  if (compress(out.data(), &size, raw.data(), uLong(raw.size())) != Z_OK) throw std::runtime_error("zlib");
  out.resize(size);
  return out;
}

Bytes writeJpeg(uint32_t width, uint32_t height, int components, const std::vector<uint8_t>& pixels, int quality) {
  if (pixels.size() != size_t(width) * height * components) throw std::runtime_error("JPEG pixel count");
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // The error manager must be in place before jpeg_create_compress, which already reports through
  // it.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 libjpeg allocates the memory itself, and the caller has to free
  // it.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  // Derives its settings from in_color_space, so that must be set first; the quality comes after,
  // or it would be overwritten.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(pixels.data()) + size_t(cinfo.next_scanline) * width * components;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // Copied only after jpeg_finish_compress, which flushes the last bytes and sets the final buffer
  // and size.
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

Bytes writePkm(uint16_t paddedWidth, uint16_t paddedHeight, uint16_t width, uint16_t height,
               const std::vector<uint8_t>& data, uint8_t typeHigh) {
  Bytes out = {'P', 'K', 'M', ' ', '1', '0', typeHigh, 0};
  // The four sizes are stored high byte first and bring the header to 16 bytes.
  for (uint16_t v : {paddedWidth, paddedHeight, width, height}) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes writeKtx(const KtxDesc& desc) {
  static const uint8_t kIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes out(kIdentifier, kIdentifier + 12);
  // Applies the chosen byte order to header words and level sizes; level and key data are copied
  // as they are.
  auto put32 = [&out, &desc](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (desc.bigEndian ? 24 - 8 * i : 8 * i)));
  };
  const uint32_t levels = desc.declaredLevels >= 0 ? uint32_t(desc.declaredLevels) : uint32_t(desc.levels.size());
  // Lets a reader detect the byte order: little-endian output gives 01 02 03 04, big-endian 04 03
  // 02 01.
  put32(0x04030201u);
  put32(0x1401);  // glType: unsigned byte
  put32(1);       // glTypeSize
  put32(desc.glInternalFormat);
  put32(desc.glInternalFormat);
  put32(desc.glInternalFormat);
  put32(desc.width);
  put32(desc.height);
  put32(0);  // pixelDepth
  put32(0);  // numberOfArrayElements
  put32(desc.faces);
  put32(levels);
  put32(uint32_t(desc.keyValueData.size()));
  out.insert(out.end(), desc.keyValueData.begin(), desc.keyValueData.end());
  for (const Bytes& level : desc.levels) {
    // The size of one face without its padding, also when several faces follow.
    put32(uint32_t(level.size()));
    // Padding is measured from the start of the file. The header takes 12 + 13 * 4 = 64 bytes, so
    // each face starts on a multiple of 4 as long as keyValueData is a multiple of 4 long.
    for (uint32_t face = 0; face < desc.faces; ++face) {
      out.insert(out.end(), level.begin(), level.end());
      while (out.size() % 4 != 0) out.push_back(0);
    }
  }
  return out;
}

}  // namespace qvtool
