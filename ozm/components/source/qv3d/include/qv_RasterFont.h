// Raster fonts: the glyph table of an .rf2 file and its glyphs repacked
// from the file's single strip image into 512 x 512 texture pages. A font is
// built whole by its constructor (on any loader thread, without GL) and
// never changes afterwards, so its queries may run on any thread.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <utility>

#include "ozm_Vector.h"
#include "qv_Bitmap.h"
#include "qv_MemoryObject.h"
#include "qv_QVBase.h"
#include "qv_Texture2D.h"

namespace qv {

// The little-endian int32 at the cursor; the cursor moves on by 4 bytes.
int32_t readInt32(const uint8_t** cursor);

// Splits an .rf2 file into its header values, a copy of the glyph records
// (glyphCount x 20 bytes) and a copy of the glyph image (the rest of the
// file). Both copies come from the engine heap; the caller frees them with
// ozm_free_impl after building the font. The signature is the caller's to
// check. A file too short for its records, a glyph count below 0, a char
// height outside 1..512, a glyph width outside 0..512, an offset or spacing
// beyond +-65535, or glyphs that need more than 64 pages are refused with
// the I/O exception (type 8) before anything is allocated. Returns 1.
int32_t rf2LoadBuffer(uint32_t length, const uint8_t* data, int32_t* charHeight, int32_t* lineSpacing,
                      int32_t* glyphCount, uint8_t** glyphs, uint8_t** image, int32_t* imageLength);

class RasterFontImpl : public QVBaseImpl {
 public:
  // One glyph record, fields in file order.
  struct Symbol {
    int32_t code = 0;
    int32_t width = 1;
    // Down from the top of the line's cell to the drawn cell.
    int32_t offsetY = 0;
    // Pen movement after the glyph.
    int32_t spacingAfter = 0;
    // From the pen to the glyph's left edge; the pen moves by it too.
    int32_t offsetX = 0;
  };

  static constexpr int32_t TEXTURE_SIZE = 512;

  // An empty font: no glyphs, no pages.
  RasterFontImpl();
  // For duplicate: an empty font as well (nothing of the source is read).
  explicit RasterFontImpl(const RasterFontImpl* source);
  // Builds the font from the records and the PNG strip; both buffers stay
  // the caller's. Records the reader would refuse are refused the same way
  // (type 8); a strip that does not decode, or is narrower than the sum of
  // the widths or lower than charHeight, is type 8 too.
  RasterFontImpl(int32_t charHeight, int32_t lineSpacing, int32_t glyphCount, const uint8_t* glyphs,
                 const uint8_t* image, int32_t imageLength);
  ~RasterFontImpl() override;

  int32_t getO3DType() const override { return O3D_RasterFont; }

  int32_t getCharHeight() const { return m_charHeight; }
  int32_t getLineSpacing() const { return m_lineSpacing; }
  int32_t getTextureSize() const { return TEXTURE_SIZE; }
  int32_t getGlyphCount() const { return m_symbols.size(); }
  int32_t getPageCount() const { return m_textures.size(); }

  // Glyph index of the code (a text character widened as signed), or -1.
  int32_t getCharIndex(int16_t code) const;
  // Indices below come from getCharIndex; they are not range-checked.
  void getCharDimensions(int32_t index, int32_t* width, int32_t* offsetY, int32_t* offsetX,
                         int32_t* spacingAfter) const;
  const Symbol& getSymbol(int32_t index) const { return m_symbols[index]; }
  // The glyph cell's place within its page.
  void getCharOffsets(int32_t index, int32_t* x, int32_t* y) const;
  // The glyph's page texture; null for a page the font does not have.
  boost::intrusive_ptr<Texture2DImpl> getCharTexture(int32_t index) const;
  boost::intrusive_ptr<Texture2DImpl> getPageTexture(int32_t page) const;

  // Decodes a PNG held in memory; one that does not decode is type 8.
  static boost::intrusive_ptr<BitmapImpl> createImageFromBuffer(const uint8_t* data, int32_t length);

 private:
  ozm_Vector<Symbol> m_symbols;
  // (code, glyph index), sorted by code; a code appears once.
  ozm_Vector<std::pair<int32_t, int32_t>> m_charMap;
  // Per glyph: page * 512 + x of its atlas cell, and its y.
  m3g_MemBuffer<int16_t> m_glyphX;
  m3g_MemBuffer<int16_t> m_glyphY;
  int32_t m_charHeight = 0;
  int32_t m_lineSpacing = 0;
  // One per page, in page order; shared with the renderables of texts.
  ozm_Vector<boost::intrusive_ptr<Texture2DImpl>> m_textures;
};

// Reads a whole .rf2 file (signature included) into a new font; a file
// without the signature, or one the reader refuses, is type 8.
boost::intrusive_ptr<RasterFontImpl> loadRasterFont(const uint8_t* data, uint32_t length);

}  // namespace qv
