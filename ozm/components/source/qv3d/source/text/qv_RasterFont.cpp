/*
 * Turns a raster font file into page textures and per-glyph lookup tables. loadRasterFont checks
 * the signature, rf2LoadBuffer splits the bytes into glyph records and a PNG strip, and the
 * constructor decodes the strip and repacks its glyphs from one long row into square pages, one
 * texture each. packCells alone decides the layout: it runs without output during validation and
 * again to record the positions. Afterwards getCharIndex maps a character code to a record index,
 * which the other character getters take.
 */
#include "qv_RasterFont.h"

#include <algorithm>
#include <cstring>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "ozm_Log.h"
#include "ozm_Memory.h"
#include "qv_ImageBase.h"
#include "qv_ImageLoader.h"
#include "qv_RasterFontFormat.h"
#include "qv_Texture.h"

namespace qv {

namespace {

const DuplicatorRegistration g_rasterFontCopy(O3D_RasterFont, &copyObject<RasterFontImpl>);

constexpr int32_t kPage = rf2format::kPageSize;

// The undecodable-strip report names this module and place, as log readers
// know it.
constexpr const char* kFontModule = "qv3d/source/qv_RasterFont";
constexpr int32_t kUndecodableStripLine = 239;

// Takes 64 bits because line height minus char height is tested before the char height itself is
// checked: 0 minus INT32_MIN would not fit int32_t.
bool offsetAllowed(int64_t value) {
  return value >= -rf2format::kMaxGlyphOffset && value <= rf2format::kMaxGlyphOffset;
}

// Each read moves the cursor on by four bytes, so the order of these lines is the field order in
// the file. The caller must have made sure that the record lies inside the buffer.
RasterFontImpl::Symbol symbolAt(const uint8_t* records, int32_t index) {
  const uint8_t* cursor = records + size_t(index) * rf2format::kGlyphRecordSize;
  RasterFontImpl::Symbol s;
  s.code = readInt32(&cursor);
  s.width = readInt32(&cursor);
  s.offsetY = readInt32(&cursor);
  s.spacingAfter = readInt32(&cursor);
  s.offsetX = readInt32(&cursor);
  return s;
}

// Places the glyph cells in record order, rows left to right and pages top
// to bottom, one free pixel after every cell and every row. A new row is
// opened only when the whole of it fits the page: a row opened at y needs
// rows y .. y + charHeight - 1. place(index, page, x, y) receives each
// cell; the result is the page count, or -1 past the page limit.
template <class Place>
int32_t packCells(const uint8_t* records, int32_t glyphCount, int32_t charHeight, Place place) {
  int32_t x = 0;
  int32_t y = 0;
  int32_t page = 0;
  for (int32_t i = 0; i < glyphCount; ++i) {
    const int32_t w = symbolAt(records, i).width;
    // x can reach 512 exactly (after a cell ending at 510); even an empty
    // cell must not start there, or its x would spill into the next page.
    if (x + w > kPage || x >= kPage) {
      // With charHeight 20, rows open at 0, 21, 42 and so on up to 483. One more would start at
      // 504 and end past 512, so a new page begins instead.
      if (y + charHeight + 1 + charHeight <= kPage) {
        y += charHeight + 1;
      } else {
        ++page;
        y = 0;
        if (page >= rf2format::kMaxPages) return -1;
      }
      x = 0;
    }
    place(i, page, x, y);
    x += w + 1;
  }
  // Without glyphs this gives 1, so an empty font still has one page.
  return page + 1;
}

// Checks what the records promise before anything is built on them.
bool recordsValid(const uint8_t* records, int32_t glyphCount, int32_t charHeight) {
  // A cell no wider and no taller than a page is sure to fit at the start of a fresh page.
  // packCells does not test this itself, and the pixel copy in the constructor depends on it.
  if (glyphCount < 0 || charHeight < 1 || charHeight > kPage) return false;
  for (int32_t i = 0; i < glyphCount; ++i) {
    const RasterFontImpl::Symbol s = symbolAt(records, i);
    if (s.width < 0 || s.width > kPage) return false;
    if (!offsetAllowed(s.offsetX) || !offsetAllowed(s.offsetY) || !offsetAllowed(s.spacingAfter)) return false;
  }
  // Runs the packing with nothing to store, just to learn whether the glyphs stay within the page
  // limit. The widths must have passed first, so that x + w cannot overflow.
  return packCells(records, glyphCount, charHeight, [](int32_t, int32_t, int32_t, int32_t) {}) > 0;
}

int64_t sumOfWidths(const uint8_t* records, int32_t glyphCount) {
  int64_t sum = 0;
  for (int32_t i = 0; i < glyphCount; ++i) sum += symbolAt(records, i).width;
  return sum;
}

[[noreturn]] void refuseStrip() { fail(KW_OZM_EXCEPTION_IO, atPlace(), kFontModule, kUndecodableStripLine); }

// Frees the page buffers however the constructor leaves.
struct PageBuffers {
  explicit PageBuffers(int32_t count) : count(count) {
    buffers = static_cast<uint8_t**>(ozm_alloc_impl(uint32_t(sizeof(uint8_t*)) * uint32_t(count)));
    if (buffers == nullptr) {
      ozm_log_internal(0, "Exception thrown at file: %s, line: %d\n", "qv3d/include/com_Array", 48);
      ozm_PushExceptionInternal(KW_OZM_EXCEPTION_OUT_OF_MEMORY, 0);
    }
    // The destructor frees each entry and the font constructor allocates where it finds null, so
    // no entry may stay undefined.
    for (int32_t i = 0; i < count; ++i) buffers[i] = nullptr;
  }
  ~PageBuffers() {
    for (int32_t i = 0; i < count; ++i) ozm_free_impl(buffers[i]);
    ozm_free_impl(buffers);
  }
  PageBuffers(const PageBuffers&) = delete;
  PageBuffers& operator=(const PageBuffers&) = delete;

  int32_t count;
  uint8_t** buffers = nullptr;
};

}  // namespace

int32_t readInt32(const uint8_t** cursor) {
  const uint8_t* p = *cursor;
  *cursor = p + 4;
  // Little-endian, assembled byte by byte, so neither alignment nor the host's byte order matters:
  // 2C 01 00 00 gives 300 and FF FF FF FF gives -1.
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Splits a font file into two fresh copies, which the caller must free. The outputs are written
// only after the last check, so a failure leaves them untouched. The first four bytes are skipped
// unread; loadRasterFont compares the signature.
int32_t rf2LoadBuffer(uint32_t length, const uint8_t* data, int32_t* charHeight, int32_t* lineSpacing,
                      int32_t* glyphCount, uint8_t** glyphs, uint8_t** image, int32_t* imageLength) {
  QV_REQUIRE(data != nullptr && length >= uint32_t(rf2format::kHeaderSize), KW_OZM_EXCEPTION_IO, atPlace());
  const uint8_t* cursor = data + 4;
  const int32_t height = readInt32(&cursor);
  const int32_t lineHeight = readInt32(&cursor);
  const int32_t count = readInt32(&cursor);
  QV_REQUIRE(count >= 0, KW_OZM_EXCEPTION_IO, atPlace());
  // The line height is held like the glyph offsets: not negative, and the
  // spacing it gives (line height minus char height) within their range,
  // so that a text's line sums stay far from overflow.
  QV_REQUIRE(lineHeight >= 0 && offsetAllowed(int64_t(lineHeight) - int64_t(height)), KW_OZM_EXCEPTION_IO, atPlace());
  // Computed in 64 bits, since a large count times the record size could wrap in 32 and slip
  // through the next test. That test also makes the later cast to uint32_t lossless.
  const uint64_t recordBytes = uint64_t(count) * uint64_t(rf2format::kGlyphRecordSize);
  QV_REQUIRE(recordBytes <= uint64_t(length) - uint64_t(rf2format::kHeaderSize), KW_OZM_EXCEPTION_IO, atPlace());
  const uint8_t* records = data + rf2format::kHeaderSize;
  // Must come after the size test above, which shows that all the records lie inside the buffer.
  QV_REQUIRE(recordsValid(records, count, height), KW_OZM_EXCEPTION_IO, atPlace());
  const uint64_t rest = uint64_t(length) - uint64_t(rf2format::kHeaderSize) - recordBytes;
  QV_REQUIRE(rest <= uint64_t(INT32_MAX), KW_OZM_EXCEPTION_IO, atPlace());

  uint8_t* recordCopy = static_cast<uint8_t*>(ozm_alloc_impl(uint32_t(recordBytes)));
  QV_REQUIRE(recordCopy != nullptr || recordBytes == 0, KW_OZM_EXCEPTION_OUT_OF_MEMORY, atPlace());
  uint8_t* imageCopy = static_cast<uint8_t*>(ozm_alloc_impl(uint32_t(rest)));
  if (imageCopy == nullptr && rest != 0) {
    // Nothing else owns recordCopy yet, so it has to be freed by hand before fail leaves.
    ozm_free_impl(recordCopy);
    fail(KW_OZM_EXCEPTION_OUT_OF_MEMORY, atPlace(), __FILE__, __LINE__);
  }
  if (recordBytes != 0) std::memcpy(recordCopy, records, size_t(recordBytes));
  if (rest != 0) std::memcpy(imageCopy, records + recordBytes, size_t(rest));

  *charHeight = height;
  *lineSpacing = lineHeight - height;
  *glyphCount = count;
  *glyphs = recordCopy;
  *image = imageCopy;
  *imageLength = int32_t(rest);
  return 1;
}

RasterFontImpl::RasterFontImpl() = default;

RasterFontImpl::RasterFontImpl(const RasterFontImpl* source) : QVBaseImpl(source) {}

RasterFontImpl::RasterFontImpl(int32_t charHeight, int32_t lineSpacing, int32_t glyphCount, const uint8_t* glyphs,
                               const uint8_t* image, int32_t imageLength) {
  QV_REQUIRE(glyphCount == 0 || glyphs != nullptr, KW_OZM_EXCEPTION_IO, atPlace());
  // The records are checked here as well, so the constructor does not rely on rf2LoadBuffer having
  // run. Null records are refused first because this check would read them.
  QV_REQUIRE(recordsValid(glyphs, glyphCount, charHeight) && offsetAllowed(lineSpacing), KW_OZM_EXCEPTION_IO,
             atPlace());

  // 1, 2: the records and the cell positions.
  QV_REQUIRE(m_symbols.resize(glyphCount), KW_OZM_EXCEPTION_OUT_OF_MEMORY, atPlace());
  for (int32_t i = 0; i < glyphCount; ++i) m_symbols[i] = symbolAt(glyphs, i);
  QV_REQUIRE(m_glyphX.reallocate(glyphCount) && m_glyphY.reallocate(glyphCount), KW_OZM_EXCEPTION_OUT_OF_MEMORY,
             atPlace());

  // 3: the atlas.
  const int32_t pageCount =
      packCells(glyphs, glyphCount, charHeight, [this](int32_t i, int32_t page, int32_t x, int32_t y) {
        // Page and x share one number: page 2 with x 37 is stored as 1061, and division and
        // remainder by 512 give both back. An int16_t has room for pages 0 to 63 this way.
        m_glyphX[i] = int16_t(page * kPage + x);
        m_glyphY[i] = int16_t(y);
      });

  // 4: the strip, which must hold every glyph's columns and rows.
  boost::intrusive_ptr<BitmapImpl> strip =
      image != nullptr && imageLength > 0 ? loadPNG(imageLength, image, 0) : boost::intrusive_ptr<BitmapImpl>();
  if (!strip) refuseStrip();
  const int32_t formatId = strip->getFormat() & 0x0FFF;
  const int32_t bitsPerPixel = ImageBaseImpl::bitsPerPixel(formatId);
  // Rows are copied byte-wise: a format of whole bytes per pixel only.
  QV_REQUIRE(bitsPerPixel >= 8 && bitsPerPixel % 8 == 0, KW_OZM_EXCEPTION_IO, atPlace());
  // The row copies below rely on this: they read charHeight rows and, across, the sum of all glyph
  // widths.
  QV_REQUIRE(int64_t(strip->getWidth()) >= sumOfWidths(glyphs, glyphCount) && strip->getHeight() >= charHeight,
             KW_OZM_EXCEPTION_IO, atPlace());
  const int32_t bytesPerPixel = bitsPerPixel / 8;
  const uint32_t pageBytes = uint32_t(kPage) * uint32_t(kPage) * uint32_t(bytesPerPixel);
  const size_t stripRowBytes = size_t(strip->getWidth()) * size_t(bytesPerPixel);

  BitmapImpl::LockGuard lock(strip, BitmapImpl::READ);
  const uint8_t* pixels = lock.pixels();
  QV_REQUIRE(pixels != nullptr, KW_OZM_EXCEPTION_IO, atPlace());

  // 5, 6: the page buffers, the code map and the cells' pixels.
  PageBuffers pages(pageCount);
  // Left edge of the current glyph in the strip, where glyphs stand side by side without the free
  // pixel used in the pages: widths 5, 7 and 6 start at 0, 5 and 12.
  int32_t column = 0;
  for (int32_t i = 0; i < glyphCount; ++i) {
    const Symbol& s = m_symbols[i];
    // Keeps m_charMap sorted by code, as the binary search in getCharIndex requires. A duplicate
    // code only redirects its entry; the earlier glyph keeps its cell and stays reachable by
    // index.
    auto at = std::lower_bound(m_charMap.data(), m_charMap.data() + m_charMap.size(), s.code,
                               [](const std::pair<int32_t, int32_t>& e, int32_t code) { return e.first < code; });
    const int32_t slot = int32_t(at - m_charMap.data());
    if (slot < m_charMap.size() && at->first == s.code) {
      at->second = i;  // the later record of a code wins
    } else {
      QV_REQUIRE(m_charMap.insert(slot, std::make_pair(s.code, i)), KW_OZM_EXCEPTION_OUT_OF_MEMORY, atPlace());
    }

    const int32_t page = m_glyphX[i] / kPage;
    const int32_t x = m_glyphX[i] % kPage;
    const int32_t y = m_glyphY[i];
    // A reference, so that the buffer allocated below is stored in pages and freed by its
    // destructor.
    uint8_t*& buffer = pages.buffers[page];
    if (buffer == nullptr) {
      buffer = static_cast<uint8_t*>(ozm_alloc_impl(pageBytes));
      QV_REQUIRE(buffer != nullptr, KW_OZM_EXCEPTION_OUT_OF_MEMORY, atPlace());
      // The gaps between cells are sampled at glyph edges under linear
      // filtering: keep them transparent black.
      std::memset(buffer, 0, pageBytes);
    }
    for (int32_t row = 0; row < charHeight; ++row) {
      const uint8_t* from = pixels + size_t(row) * stripRowBytes + size_t(column) * size_t(bytesPerPixel);
      // For x 37, y 21, row 0 and four bytes per pixel the offset is (21 * 512 + 37) * 4 = 43156.
      // packCells has kept the cell within the page, so the copy stays inside the buffer.
      uint8_t* to = buffer + (size_t(y + row) * size_t(kPage) + size_t(x)) * size_t(bytesPerPixel);
      std::memcpy(to, from, size_t(s.width) * size_t(bytesPerPixel));
    }
    column += s.width;
  }

  // 7: one texture per page.
  QV_REQUIRE(m_textures.resize(pageCount), KW_OZM_EXCEPTION_OUT_OF_MEMORY, atPlace());
  for (int32_t page = 0; page < pageCount; ++page) {
    auto bitmap = makeObject<BitmapImpl>(formatId, kPage, kPage, pages.buffers[page], int32_t(pageBytes));
    auto texture = makeObject<Texture2DImpl>(bitmap);
    texture->setFiltering(ITexture::FILTER_LINEAR, ITexture::FILTER_LINEAR);
    texture->setChanged(true);
    // Cells can touch the page border, where no free pixel separates them from it. Clamping keeps
    // linear filtering there from blending in the opposite edge.
    texture->setWrapping(ITexture::WRAP_CLAMP, ITexture::WRAP_CLAMP);
    m_textures[page] = texture;
  }

  // 8.
  m_charHeight = charHeight;
  m_lineSpacing = lineSpacing;
}

RasterFontImpl::~RasterFontImpl() = default;

// Returns the record index for a code, or -1 if it has none. Test the result before passing it to
// the getters below, which do not look for -1.
int32_t RasterFontImpl::getCharIndex(int16_t code) const {
  const int32_t key = code;
  const auto* end = m_charMap.data() + m_charMap.size();
  const auto* at = std::lower_bound(m_charMap.data(), end, key,
                                    [](const std::pair<int32_t, int32_t>& e, int32_t k) { return e.first < k; });
  return at != end && at->first == key ? at->second : -1;
}

void RasterFontImpl::getCharDimensions(int32_t index, int32_t* width, int32_t* offsetY, int32_t* offsetX,
                                       int32_t* spacingAfter) const {
  const Symbol& s = m_symbols[index];
  *width = s.width;
  *offsetY = s.offsetY;
  *offsetX = s.offsetX;
  *spacingAfter = s.spacingAfter;
}

// The remainder strips the page number from m_glyphX; m_glyphY holds no page, so there it changes
// nothing.
void RasterFontImpl::getCharOffsets(int32_t index, int32_t* x, int32_t* y) const {
  *x = m_glyphX[index] % kPage;
  *y = m_glyphY[index] % kPage;
}

boost::intrusive_ptr<Texture2DImpl> RasterFontImpl::getCharTexture(int32_t index) const {
  return getPageTexture(m_glyphX[index] / kPage);
}

// Gives null for a page out of range, so a caller can walk the pages from 0 until it gets null.
boost::intrusive_ptr<Texture2DImpl> RasterFontImpl::getPageTexture(int32_t page) const {
  if (page < 0 || page >= m_textures.size()) return nullptr;
  return m_textures[page];
}

boost::intrusive_ptr<BitmapImpl> RasterFontImpl::createImageFromBuffer(const uint8_t* data, int32_t length) {
  boost::intrusive_ptr<BitmapImpl> bitmap =
      data != nullptr && length > 0 ? loadPNG(length, data, 0) : boost::intrusive_ptr<BitmapImpl>();
  if (!bitmap) refuseStrip();
  return bitmap;
}

boost::intrusive_ptr<RasterFontImpl> loadRasterFont(const uint8_t* data, uint32_t length) {
  QV_REQUIRE(data != nullptr && length >= uint32_t(rf2format::kHeaderSize) &&
                 std::memcmp(data, rf2format::kSignature, sizeof rf2format::kSignature) == 0,
             KW_OZM_EXCEPTION_IO, atPlace());
  int32_t charHeight = 0;
  int32_t lineSpacing = 0;
  int32_t glyphCount = 0;
  uint8_t* glyphs = nullptr;
  uint8_t* image = nullptr;
  int32_t imageLength = 0;
  rf2LoadBuffer(length, data, &charHeight, &lineSpacing, &glyphCount, &glyphs, &image, &imageLength);
  // Frees both copies on return and on an exception from the font constructor. They are gone once
  // this function ends, so the font must have taken what it needs from them by then.
  struct Owned {
    uint8_t* glyphs;
    uint8_t* image;
    ~Owned() {
      ozm_free_impl(glyphs);
      ozm_free_impl(image);
    }
  } owned{glyphs, image};
  return makeObject<RasterFontImpl>(charHeight, lineSpacing, glyphCount, glyphs, image, imageLength);
}

}  // namespace qv
