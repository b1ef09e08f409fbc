/*
 * Reads bitmap fonts and answers metric queries from them. load looks the name up in the shared
 * cache and otherwise constructs a font, whose constructor opens the resource and hands it to
 * read; read takes the header, the glyph tables and the image in file order, and makeTiles then
 * prepares the blending appearances. A failed check goes through refuse, so a damaged file gives a
 * font without glyphs, not null. Each load needs its own unload, since the use count decides when
 * the cache lets a font go.
 */
#include "jgp_RasterFont.h"

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/mid_Image.h"
#include "midp/mid_Class.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_String.h"

namespace {

// The cache: names and their fonts in loading order.
class FontCache : public com_Referenced {
 public:
  ~FontCache() override {
    names.window(0, names.size(), 0);
    fonts.window(0, fonts.size(), 0);
  }
  int32_t find(const mid_String* name) const {
    for (int32_t i = 0; i < names.size(); ++i)
      if (names[i]->equals(name)) return i;
    return -1;
  }
  com_Vector<mid_String*> names;
  com_Vector<jgp_RasterFont*> fonts;
};

// Counted.
FontCache* cache = nullptr;

const jgp_RasterFont::Glyph emptyGlyph = {0, 0, 0, 0, 0};

void logLine(const char* text, const mid_String* name) {
  com_LogStream& log = com_LogStream::get(com_LogStream::Error);
  log.write(text);
  if (name != nullptr && name->length() > 0) {
    const int32_t n = name->length();
    // The buffer starts zeroed and takes at most 255 characters, so a terminator always remains; a
    // name of 300 characters is cut after the first 255.
    char16_t shown[256] = {};
    const int32_t k = n < 255 ? n : 255;
    for (int32_t i = 0; i < k; ++i) shown[i] = name->charAt(i);
    log.write(shown);
  }
  log.write("\n");
}

bool within(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

// Bytes of the container the image was read from: a lone record (four
// words and the pixels) or a head of four words and the records. -1 when a
// tile has no picture.
int64_t containerLength(const mid_Image& image) {
  const int32_t n = image.tiles->length();
  int64_t bytes = 0;
  bool lone = false;
  for (int32_t i = 0; i < n; ++i) {
    const m3g_Appearance* tile = image.getTile(i);
    const m3g_Texture2D* texture = tile != nullptr ? tile->textures[0] : nullptr;
    const m3g_Image2D* picture = texture != nullptr ? texture->getImage() : nullptr;
    if (picture == nullptr || picture->length <= 0) return -1;
    // Each record counts its 16-byte head: two tiles of 4096 bytes give twice 4112 plus 16, or
    // 8240, while a lone one gives 4112.
    bytes += 16 + picture->length;
    lone = n == 1 && picture->getWidth() == image.getWidth() && picture->getHeight() == image.getHeight();
  }
  return lone ? bytes : bytes + 16;
}

}  // namespace

com_ClassInfo* jgp_RasterFont::getClassInfo() {
  return com_ClassInfo::define<jgp_RasterFont, mid_Object>("jgp_RasterFont");
}
com_ClassInfo* jgp_RasterFont::getClass() const { return getClassInfo(); }

jgp_RasterFont::jgp_RasterFont(const mid_String* name, int32_t /*ignored*/, int32_t letterSpacing, int32_t spaceSpacing)
    : m_letterSpacing(letterSpacing), m_spaceSpacing(spaceSpacing) {
  mid_String::create(&m_name, name);
  com_Ref<mid_InputStream> stream;
  com_Ref<mid_Class> type(new mid_Class(getClassInfo()));
  if (type && name != nullptr) type->getResourceAsStream(stream.slot(), name);
  if (!stream) {
    logLine("Unable to load raster font due to: File not found - ", name);
    return;
  }
  read(stream.get());
  stream->close();
}

jgp_RasterFont::~jgp_RasterFont() {
  com_clear(&m_name);
  com_clear(&m_image);
  com_clear(&m_tiles);
}

void jgp_RasterFont::refuse(const char* why) {
  com_LogStream::get(com_LogStream::Error).write("Unable to load raster font due to: ").write(why);
  logLine(" - ", m_name);
  // A check can fail after the tables or the image are in place, so everything read so far is
  // dropped; the name and the spacings stay.
  m_glyphs.window(0, m_glyphs.size(), 0);
  m_srcX.window(0, m_srcX.size(), 0);
  m_srcY.window(0, m_srcY.size(), 0);
  m_spaceIndex = 0;
  m_cellHeight = 0;
  m_lineGap = 0;
  com_clear(&m_image);
  com_clear(&m_tiles);
}

void jgp_RasterFont::read(mid_InputStream* stream) {
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(stream));
  if (!in) return;
  // The upper 24 bits are the signature and the low byte is the version, so 0x52585801 is the one
  // value that passes both tests below.
  const auto head = static_cast<uint32_t>(in->readInt());
  if (in->hasError()) return refuse("Damaged file: no header");
  // Both are refused: what follows a wrong signature or version is no
  // font this reader knows.
  if ((head >> 8) != 0x525858u) {
    com_Exception::raiseWithMessage(com_Exception::Exception, "Wrong file signature");
    return refuse("Wrong file signature");
  }
  if ((head & 0xFF) != 1) {
    com_Exception::raiseWithMessage(com_Exception::Exception, "Unsupported file format version");
    return refuse("Unsupported file format version");
  }
  const int32_t cellHeight = in->readInt();
  const int32_t lineHeight = in->readInt();
  const int32_t count = in->readInt();
  if (in->hasError()) return refuse("Damaged file: short header");
  if (!within(cellHeight, 1, mid_Image::MaxSide)) return refuse("Damaged file: cell height out of range");
  // The gap is kept as a signed byte.
  if (!within(lineHeight, 0, mid_Image::MaxSide + 127) || !within(lineHeight - cellHeight, -128, 127))
    return refuse("Damaged file: line height out of range");
  // Every glyph takes 24 bytes before the image.
  const int32_t left = stream->available();
  // Five ints and two shorts make the 24 bytes, so 100 glyphs need 2400 bytes left. Testing this
  // before the tables grow keeps a damaged count from reserving room the file cannot fill.
  if (!within(count, 1, MaxGlyphs) || int64_t{count} * 24 > left)
    return refuse("Damaged file: glyph count larger than the file");
  if (!m_glyphs.window(0, 0, count) || !m_srcX.window(0, 0, count) || !m_srcY.window(0, 0, count))
    return refuse("Out of memory");
  m_cellHeight = cellHeight;
  m_lineGap = lineHeight - cellHeight;
  for (int32_t i = 0; i < count; ++i) {
    Glyph& g = m_glyphs[i];
    // The file stores trailing before xOffset, the reverse of the struct, so the fields are read
    // one by one.
    g.code = in->readInt();
    g.width = in->readInt();
    g.yOffset = in->readInt();
    g.trailing = in->readInt();
    g.xOffset = in->readInt();
  }
  for (int32_t i = 0; i < count; ++i) m_srcX[i] = in->readShort();
  for (int32_t i = 0; i < count; ++i) m_srcY[i] = in->readShort();
  if (in->hasError()) return refuse("Damaged file: short glyph tables");
  // The mark limits the test below to exceptions raised by the image reader, not ones already
  // pending.
  const com_Exception::Mark mark = com_Exception::mark();
  // Measured before createImage consumes the stream; bytes beyond the needed length are accepted.
  const int32_t imageBytes = stream->available();
  mid_Image::createImage(stream, &m_image);
  if (m_image == nullptr || com_Exception::raisedSince(mark)) {
    // The image reader's exception stays pending.
    return refuse("Damaged file: no readable font image");
  }
  // The image reader fills what a short file lacks; a font must hold its
  // whole image.
  const int64_t needed = containerLength(*m_image);
  if (needed < 0 || imageBytes < needed) return refuse("Damaged file: font image cut short");
  // Glyph values wait for the image because their cells are checked against its size. In an image
  // 128 wide, a glyph at x 100 may be 28 wide but not 29; the sums use 64 bits so a huge width
  // cannot wrap around and pass.
  for (int32_t i = 0; i < count; ++i) {
    const Glyph& g = m_glyphs[i];
    if (!within(g.code, 0, 0xFFFF)) return refuse("Damaged file: glyph code out of range");
    if (!within(g.yOffset, -MaxOffset, MaxOffset) || !within(g.xOffset, -MaxOffset, MaxOffset) ||
        !within(g.trailing, -MaxOffset, MaxOffset))
      return refuse("Damaged file: glyph offsets out of range");
    // The cell must lie inside the font image.
    if (g.width < 0 || m_srcX[i] < 0 || m_srcY[i] < 0 || int64_t{m_srcX[i]} + g.width > m_image->getWidth() ||
        int64_t{m_srcY[i]} + cellHeight > m_image->getHeight())
      return refuse("Damaged file: glyph cell outside the font image");
  }
  m_spaceIndex = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (m_glyphs[i].code == 32) {
      m_spaceIndex = i;
      break;
    }
  }
  makeTiles();
}

// Copies each tile's appearance before changing it, so the image's own tiles keep their
// compositing mode; one blending mode is shared by all the copies.
void jgp_RasterFont::makeTiles() {
  if (m_image == nullptr || m_image->tiles == nullptr) return;
  com_Ref<m3g_CompositingMode> mode(new m3g_CompositingMode());
  if (!mode) return;
  mode->flags = 80;
  mode->setBlending(m3g_CompositingMode::ALPHA);
  const int32_t n = m_image->tiles->length();
  com_store(&m_tiles, com_RefArray::create(n));
  if (m_tiles == nullptr) return;
  for (int32_t i = 0; i < n; ++i) {
    m3g_Appearance* tile = m_image->getTile(i);
    if (tile == nullptr) continue;
    com_Ref<m3g_Object3D> copy;
    tile->duplicate(copy.slot());
    if (!com_isInstance<m3g_Appearance>(copy.get())) continue;
    auto* appearance = static_cast<m3g_Appearance*>(copy.get());
    com_store(&appearance->compositingMode, mode.get());
    m_tiles->set(i, appearance);
  }
}

// Only the name is the key: when a font was first loaded with letter spacing 1, a later load with
// 3 gets the same font, still spaced by 1.
void jgp_RasterFont::load(jgp_RasterFont** out, const mid_String* name, int32_t ignored, int32_t letterSpacing,
                          int32_t spaceSpacing) {
  com_clear(out);
  if (name == nullptr) return;
  if (cache == nullptr) com_store(&cache, new FontCache());
  if (cache == nullptr) return;
  const int32_t at = cache->find(name);
  if (at >= 0) {
    cache->fonts[at]->acquire();
    com_store(out, cache->fonts[at]);
    return;
  }
  com_Ref<jgp_RasterFont> font(new jgp_RasterFont(name, ignored, letterSpacing, spaceSpacing));
  if (!font) return;
  const int32_t end = cache->names.size();
  if (cache->names.window(end, 0, 1)) {
    if (cache->fonts.window(end, 0, 1)) {
      com_store(&cache->names[end], font->m_name);
      com_store(&cache->fonts[end], font.get());
    } else {
      // Takes the name slot back when the font slot could not be added, or the two arrays would
      // stop matching; the caller still gets the font, uncached.
      cache->names.window(end, 1, 0);
    }
  }
  com_store(out, font.get());
}

void jgp_RasterFont::unload(jgp_RasterFont* font) {
  if (font == nullptr) return;
  // Holds the count before the decrement, so 1 marks the last user. After two loads the first
  // unload sees 2 and stops, and the second sees 1 and removes the entry.
  const int32_t was = font->m_useCount--;
  if (was != 1 || cache == nullptr) return;
  for (int32_t i = 0; i < cache->fonts.size(); ++i) {
    if (cache->fonts[i] == font) {
      cache->names.window(i, 1, 0);
      cache->fonts.window(i, 1, 0);
      return;
    }
  }
}

void jgp_RasterFont::destroyCache() { com_clear(&cache); }

int32_t jgp_RasterFont::findGlyph(int32_t code) const {
  for (int32_t i = 0; i < m_glyphs.size(); ++i)
    if (m_glyphs[i].code == code) return i;
  return 0;
}

const jgp_RasterFont::Glyph& jgp_RasterFont::getGlyph(int32_t glyph) const {
  if (glyph >= 0 && glyph < m_glyphs.size()) return m_glyphs[glyph];
  return m_glyphs.size() > 0 ? m_glyphs[0] : emptyGlyph;
}

int32_t jgp_RasterFont::getSourceX(int32_t glyph) const {
  return glyph >= 0 && glyph < m_srcX.size() ? m_srcX[glyph] : (m_srcX.size() > 0 ? m_srcX[0] : 0);
}

int32_t jgp_RasterFont::getSourceY(int32_t glyph) const {
  return glyph >= 0 && glyph < m_srcY.size() ? m_srcY[glyph] : (m_srcY.size() > 0 ? m_srcY[0] : 0);
}

int32_t jgp_RasterFont::getGlyphAdvance(int32_t glyph) const {
  if (m_glyphs.size() == 0) return 0;
  const Glyph& g = getGlyph(glyph);
  const int64_t spacing = glyph == m_spaceIndex ? m_spaceSpacing : m_letterSpacing;
  // Added in 64 bits, since the spacings come unchecked from the caller, then clamped. Width 8,
  // xOffset 1, trailing 1 and spacing 2 give 12; width 2, xOffset -5, trailing 0 and spacing 1
  // give -2, which becomes 0.
  const int64_t sum = int64_t{g.width} + g.xOffset + g.trailing + spacing;
  return sum < 0 ? 0 : (sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum));
}

void jgp_RasterFont::getTiles(com_RefArray** out) const { com_store(out, m_tiles); }
