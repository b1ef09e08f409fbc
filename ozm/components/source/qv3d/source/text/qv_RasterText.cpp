/*
 * Turns a marked-up UTF-16 string into textured quads: tags select one of several font and colour
 * slots, and the result is a list of renderables that each draw from one texture page. Setters
 * store an input and call initialise, which runs parse first if the layout is stale. parse strips
 * the tags into m_chars, breaks lines through buildLine, then aligns and measures. initialise
 * walks the resulting runs, clips each glyph against m_cropRect and collects quads in scratch
 * arrays; flush and addRenderable turn these into vertex, index and appearance objects whenever
 * the page changes.
 */
#include "qv_RasterText.h"

#include <algorithm>
#include <cstring>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "qv_CompositingMode.h"
#include "qv_Matrix.h"
#include "qv_Mesh.h"
#include "qv_Scene.h"
#include "qv_VertexArray.h"

namespace qv {

namespace {

// Nothing else here refers to this object: its constructor, run during static initialisation,
// pairs the class id with the copy function.
const DuplicatorRegistration g_rasterTextCopy(O3D_RasterText, &copyObject<RasterTextImpl>);

// These are the largest finite floats, so comparisons against them never reject or clip a glyph.
// crop also uses them, swapped, as the starting values of its minimum and maximum search.
constexpr float kNoCropMin = -3.4028235e38f;
constexpr float kNoCropMax = 3.4028235e38f;

constexpr int16_t kNewline = 10;
constexpr int16_t kTagOpen = 0x3C;   // <
constexpr int16_t kTagClose = 0x3E;  // >
constexpr int16_t kTagEnd = 0x2F;    // /
constexpr int16_t kDigitZero = 0x30;

// Newline is deliberately absent: parse skips blanks at the start of a line, and a newline skipped
// there would lose an empty line.
bool isBlank(int16_t ch) { return ch == 9 || ch == 32; }

// Layout coordinates stay within +-2^29 pixels, far beyond any screen: the
// difference of two of them (a width, a height, an alignment shift) and
// their sum with one glyph's or one line's step then fit an int32 however
// long the text and whatever the extra line spacing. A text that reaches
// the bound is laid out along it instead of wrapping around.
constexpr int64_t kLayoutLimit = int64_t(1) << 29;

int32_t layoutSum(int64_t a, int64_t b) { return int32_t(std::clamp(a + b, -kLayoutLimit, kLayoutLimit)); }

// Metrics of one character in a font; a character the font lacks takes no
// space.
struct Metrics {
  // Stays -1 for a character without a glyph. The layout and drawing loops test for this before
  // counting a glyph, so all of them must skip the same characters.
  int32_t index = -1;
  int32_t width = 0;
  int32_t offsetY = 0;
  int32_t offsetX = 0;
  int32_t spacingAfter = 0;
  // With offsetX 1, width 8 and spacingAfter 2 the pen moves 11 pixels, while the cell itself
  // covers pixels 1 to 9 from the pen.
  int32_t advance() const { return offsetX + width + spacingAfter; }
};

Metrics metricsOf(const RasterFontImpl& font, int16_t ch) {
  Metrics m;
  m.index = font.getCharIndex(ch);
  if (m.index >= 0) font.getCharDimensions(m.index, &m.width, &m.offsetY, &m.offsetX, &m.spacingAfter);
  return m;
}

// Empties a layout vector but keeps its storage for the next layout, with
// room for at least `count` entries.
template <class T>
void emptyKeepingRoom(ozm_Vector<T>& v, int32_t count) {
  v.resize(0);
  // Growing to count and going back to 0 serves as a reserve, which works because shrinking keeps
  // the storage.
  if (v.capacity() < count && v.resize(count)) v.resize(0);
}

// Scratch arrays only grow, so they may be longer than the current text needs. Users must pass on
// the number of elements they wrote, not the array's length.
template <class T>
void growScratch(com_Array<T>& array, int32_t count) {
  if (array.length() < count) array.allocate(count);
}

}  // namespace

RasterTextImpl::RasterTextImpl() = default;

// Copies the inputs, not the layout: with m_dirty set, the initialise call below lays the text out
// again and builds renderables of the copy's own. Fonts and the exterior are shared with the
// source by reference count. The presets must be in place before initialise, since parse drops
// characters whose slot has no font.
RasterTextImpl::RasterTextImpl(const RasterTextImpl* source)
    : m_text(source->m_text),
      m_alignment(source->m_alignment),
      m_cropRect{source->m_cropRect[0], source->m_cropRect[1], source->m_cropRect[2], source->m_cropRect[3]},
      m_dirty(true),
      m_textWidth(source->m_textWidth),
      m_textHeight(source->m_textHeight),
      m_wrapWidth(source->m_wrapWidth),
      m_textLineSpacing(source->m_textLineSpacing),
      m_exterior(source->m_exterior) {
  for (int32_t i = 0; i < SLOT_COUNT; ++i) m_presets[i] = source->m_presets[i];
  initialise();
}

RasterTextImpl::~RasterTextImpl() {
  m_exterior.reset();
  m_renderables.clear();
  m_glyphs.clear();
  m_lines.clear();
  m_chars.clear();
  for (Preset& preset : m_presets) preset.font.reset();
  m_text.clear();
}

// A negative length, or a null pointer with a positive one, counts as empty text. Setting the same
// non-empty text again returns early and keeps the renderables; an empty text always goes through
// the rebuild.
void RasterTextImpl::setText(const int16_t* chars, int32_t length) {
  if (length < 0 || (length > 0 && chars == nullptr)) length = 0;
  if (length != 0 && length == m_text.size() &&
      std::memcmp(m_text.data(), chars, sizeof(int16_t) * size_t(length)) == 0)
    return;
  QV_REQUIRE(m_text.replace(0, m_text.size(), chars, length), KW_OZM_EXCEPTION_OUT_OF_MEMORY, atPlace());
  m_dirty = true;
  initialise();
}

// Rebuilds even when nothing changed. A null font is allowed and makes the slot's characters
// disappear. The layout must then be redone, because parse and initialise dereference the font of
// every character in m_chars without a check.
void RasterTextImpl::setFont(int32_t slot, const boost::intrusive_ptr<RasterFontImpl>& font, int32_t argb) {
  // Slots index a fixed table: one outside it has nowhere to go.
  if (slot < 0 || slot >= SLOT_COUNT) return;
  m_presets[slot].font = font;
  m_presets[slot].argb = argb;
  m_dirty = true;
  initialise();
}

// The flags are baked into each line's left and baseline, so a change needs a new layout and not
// just new quads.
void RasterTextImpl::setAlignment(int32_t flags) {
  if (flags == m_alignment) return;
  m_alignment = flags;
  m_dirty = true;
  initialise();
}

// Zero or a negative width turns wrapping off, leaving newlines as the only line breaks.
void RasterTextImpl::setWrapWidth(int32_t pixels) {
  if (pixels == m_wrapWidth) return;
  m_wrapWidth = pixels;
  m_dirty = true;
  initialise();
}

// Added to the line spacing of the fonts themselves; a negative value pulls lines together.
void RasterTextImpl::setLineSpacing(int32_t pixels) {
  if (pixels == m_textLineSpacing) return;
  m_textLineSpacing = pixels;
  m_dirty = true;
  initialise();
}

// Leaves m_dirty alone because appearance has no influence on layout; only the renderables are
// rebuilt.
void RasterTextImpl::setExterior(const boost::intrusive_ptr<ExteriorImpl>& appearanceTemplate) {
  m_exterior = appearanceTemplate;
  initialise();
}

// ---- layout -------------------------------------------------------------------------------------

void RasterTextImpl::parse() {
  m_dirty = false;

  // 1. Markup removal.
  emptyKeepingRoom(m_chars, m_text.size());
  int32_t slot = 0;
  // Index of the "<" of the open tag, or -1 outside a tag. For "a<1>b<<c" the loop emits a in slot
  // 0, then b, "<" and c in slot 1. Characters inside a tag are never emitted, so a "<" that is
  // not closed swallows the rest of the text.
  int32_t tagStart = -1;
  for (int32_t i = 0; i < m_text.size(); ++i) {
    const int16_t ch = m_text[i];
    bool emit = false;
    if (tagStart < 0) {
      if (ch == kTagOpen) {
        tagStart = i;
      } else {
        emit = true;
      }
    } else if (ch == kTagOpen) {
      emit = true;  // "<<" is a literal "<"
      tagStart = -1;
    } else if (ch == kTagClose) {
      // Only the character right after "<" names the slot; a tag that names
      // none (empty, or a letter) goes back to slot 0 like "</>".
      const int16_t name = m_text[tagStart + 1];
      slot = (name >= kDigitZero && name <= kDigitZero + 9) ? name - kDigitZero : 0;
      tagStart = -1;
    }
    // Characters of a slot without a font are dropped.
    if (emit && m_presets[slot].font) {
      CharInfo info;
      info.ch = ch;
      info.slot = slot;
      m_chars.append(info);
    }
  }

  // 2.
  if (m_chars.size() == 0) {
    // Returning here matters: the alignment and measuring steps below index the first and last
    // line and need at least one.
    m_glyphs.resize(0);
    m_lines.resize(0);
    m_textWidth = 0;
    m_textHeight = 0;
    return;
  }
  const int32_t n = m_chars.size();
  emptyKeepingRoom(m_glyphs, n);
  emptyKeepingRoom(m_lines, n);

  // 3. Line breaking.
  int32_t y = 0;
  int32_t next = 0;
  while (next < n) {
    // Blanks at the start of a line are left out of it, on the first line as well as after a
    // break.
    int32_t start = next;
    while (start < n && isBlank(m_chars[start].ch)) ++start;
    if (start == n) start = next;  // only blanks remain: they make the line
    int32_t pen = 0;
    int32_t lastBlank = -1;
    int32_t end = n;
    for (int32_t i = start; i < n; ++i) {
      const CharInfo& c = m_chars[i];
      const Metrics m = metricsOf(*m_presets[c.slot].font, c.ch);
      // Tests the right edge of the cell without its trailing spacing. With 10 pixel cells and a
      // wrap width of 35, "ab cd" reaches c at pen 30; 40 exceeds 35, so the line ends after the
      // blank and the next starts at c. In "abcd" the d overflows likewise, but with no blank it
      // stays. The 64-bit sum keeps a large width from overflowing.
      if (m_wrapWidth > 0 && int64_t(m_wrapWidth) < int64_t(pen) + m.offsetX + m.width) {
        // The overflowing character stays when there is no blank to break
        // at, so every line holds at least one character.
        end = lastBlank >= 0 ? lastBlank + 1 : i + 1;
        break;
      }
      if (c.ch == kNewline) {
        end = i + 1;
        break;
      }
      // A break falls after this blank, so the blank belongs to the line being ended.
      if (isBlank(c.ch)) lastBlank = i;
      pen = layoutSum(pen, m.advance());
    }
    buildLine(start, end, y);
    // end is always beyond start, so each pass consumes at least one character and the loop
    // terminates.
    next = end;
  }

  // 5. Alignment.
  LineInfo& last = m_lines[m_lines.size() - 1];
  // y already includes the spacing below the last line, which is not part of the block. Two lines
  // of height 20 with spacing 4 give y 48 and a block height of 44.
  const int32_t blockHeight = y - last.spacing;
  last.spacing = 0;
  for (int32_t i = 0; i < m_lines.size(); ++i) {
    LineInfo& line = m_lines[i];
    // Until this pass, left holds the line's width as stored by buildLine; from the end of the
    // pass on it holds the start position. Running the pass twice on the same lines would
    // therefore misplace them.
    const int32_t width = line.left;
    int32_t offset = 0;
    // Right wins over centre, and bottom over vertical centre, when both flags are set. For the
    // two lines above, baselines 20 and 44 become -24 and 0 at the bottom and -2 and 22 when
    // centred.
    if ((m_alignment & ALIGN_RIGHT) != 0) {
      offset = -width;
    } else if ((m_alignment & ALIGN_HCENTER) != 0) {
      offset = -(width / 2);
    }
    if ((m_alignment & ALIGN_BOTTOM) != 0) {
      line.baseline -= blockHeight;
    } else if ((m_alignment & ALIGN_VCENTER) != 0) {
      line.baseline -= blockHeight / 2;
    }
    line.left = offset;
  }

  // 6. Measuring.
  bool any = false;
  int32_t minX = 0;
  int32_t maxX = 0;
  for (int32_t r = 0; r < m_glyphs.size(); ++r) {
    const GlyphInfo& run = m_glyphs[r];
    if (run.count == 0) continue;
    const RasterFontImpl& font = *m_presets[run.slot].font;
    int32_t pen = layoutSum(m_lines[run.line].left, run.penX);
    // run.count counts only drawable glyphs, while the range may also contain characters without a
    // glyph, even ones of another slot. Both kinds are skipped without raising k, so the walk ends
    // exactly on the run's last glyph. initialise repeats this walk and must stay in step with it.
    for (int32_t i = run.first, k = 0; k < run.count && i < n; ++i) {
      if (m_chars[i].slot != run.slot) continue;
      const Metrics m = metricsOf(font, m_chars[i].ch);
      if (m.index < 0) continue;
      ++k;
      const int32_t left = layoutSum(pen, m.offsetX);
      const int32_t right = layoutSum(left, m.width);
      minX = any ? std::min(minX, left) : left;
      maxX = any ? std::max(maxX, right) : right;
      any = true;
      pen = layoutSum(pen, m.advance());
    }
  }
  m_textWidth = any ? maxX - minX : 0;
  // From the top of the first line to the last baseline: 44 - 20 + 20 = 44 in the example above.
  m_textHeight = m_lines[m_lines.size() - 1].baseline - m_lines[0].baseline + m_lines[0].height;
}

// 4. Building a line from m_chars[start, end).
void RasterTextImpl::buildLine(int32_t start, int32_t end, int32_t& y) {
  // Every line opens a run of its own, so no run crosses lines. It stays empty when the line has
  // no drawable glyph, or when its first glyph needs a different slot; later passes skip runs with
  // a count of 0.
  m_glyphs.append(GlyphInfo());
  const int32_t lineIndex = m_lines.size();
  int32_t height = 0;
  // Starts far below zero so that a negative line spacing can still win the maximum.
  int32_t spacing = -65535;
  int32_t x = 0;
  for (int32_t i = start; i < end; ++i) {
    const CharInfo& c = m_chars[i];
    const RasterFontImpl& font = *m_presets[c.slot].font;
    // Height and spacing are taken before the glyph check, so a line holding just a newline the
    // font lacks still takes up its full height.
    height = std::max(height, font.getCharHeight());
    spacing = std::max(spacing, layoutSum(font.getLineSpacing(), m_textLineSpacing));
    const Metrics m = metricsOf(font, c.ch);
    if (m.index < 0) continue;
    boost::intrusive_ptr<Texture2DImpl> page = font.getCharTexture(m.index);
    if (m_glyphs[m_glyphs.size() - 1].slot != c.slot ||
        (m_glyphs[m_glyphs.size() - 1].texture && m_glyphs[m_glyphs.size() - 1].texture != page)) {
      // A failed append leaves the glyph in the previous run: drawn on the
      // wrong page at worst, never lost from the count.
      m_glyphs.append(GlyphInfo());
    }
    GlyphInfo& run = m_glyphs[m_glyphs.size() - 1];
    run.slot = c.slot;
    run.line = lineIndex;
    run.texture = page;
    // Only the run's first glyph records the start; later ones just raise the count.
    if (run.first == -1) run.first = i;
    if (run.penX == -1) run.penX = x;
    ++run.count;
    x = layoutSum(x, m.advance());
  }
  LineInfo line;
  // The width includes trailing blanks and the last glyph's spacing, which therefore take part in
  // right and centre alignment.
  line.left = x;
  line.baseline = layoutSum(y, height);
  line.height = height;
  line.spacing = spacing;
  m_lines.append(line);
  y = layoutSum(y, int64_t(height) + spacing);
}

// ---- geometry -----------------------------------------------------------------------------------

void RasterTextImpl::initialise() {
  // Parsing must come first: the runs and lines read below are valid only for the current text,
  // fonts and alignment.
  if (m_dirty) parse();
  m_renderables.resize(0);

  int32_t visibleRuns = 0;
  for (int32_t r = 0; r < m_glyphs.size(); ++r) visibleRuns += m_glyphs[r].count > 0 ? 1 : 0;
  if (visibleRuns > 0) {
    // An upper bound, since each character of the text, tags included, yields at most one quad. A
    // quad has 4 vertices, hence 12 position, 12 normal, 8 texture and 16 colour floats, plus 6
    // indices.
    const int32_t quads = m_text.size();
    growScratch(m_positions, quads * 12);
    growScratch(m_texCoords, quads * 8);
    growScratch(m_colors, quads * 16);
    growScratch(m_indices, quads * 6);
    growScratch(m_normals, quads * 12);

    const float minX = m_cropRect[0];
    const float minY = m_cropRect[1];
    const float maxX = m_cropRect[2];
    const float maxY = m_cropRect[3];
    boost::intrusive_ptr<Texture2DImpl> current;
    int32_t q = 0;
    const int32_t n = m_chars.size();
    for (int32_t r = 0; r < m_glyphs.size(); ++r) {
      const GlyphInfo& run = m_glyphs[r];
      if (run.count == 0) continue;
      const LineInfo& line = m_lines[run.line];
      // Discards a run by its line's position before any of its characters are looked at. There is
      // no test against minX, as the run's right edge is known only after walking it; the test per
      // glyph covers that side.
      if (float(line.baseline) < minY || float(line.baseline - line.height) > maxY || float(line.left) > maxX) continue;
      if (run.texture != current) {
        // Consecutive runs on the same page share one batch, even across lines and slots, because
        // colour is stored per vertex. Without quads there is nothing to flush, which avoids empty
        // renderables when everything was clipped.
        if (q > 0) flush(q, current);
        current = run.texture;
        q = 0;
      }
      const Preset& preset = m_presets[run.slot];
      const RasterFontImpl& font = *preset.font;
      const float texScale = float(font.getTextureSize());
      const int32_t charHeight = font.getCharHeight();
      const uint32_t argb = uint32_t(preset.argb);
      // Reorders packed ARGB into RGBA floats: 0x80FF0000 becomes 1, 0, 0 and about 0.5.
      const float colour[4] = {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                               float(argb & 0xFF) / 255.0f, float((argb >> 24) & 0xFF) / 255.0f};
      int32_t pen = layoutSum(line.left, run.penX);
      for (int32_t i = run.first, k = 0; k < run.count && i < n; ++i) {
        if (m_chars[i].slot != run.slot) continue;
        const Metrics m = metricsOf(font, m_chars[i].ch);
        if (m.index < 0) continue;
        ++k;
        const int32_t left = layoutSum(pen, m.offsetX);
        const int32_t right = layoutSum(left, m.width);
        // Uses the font's own height rather than the line's, so fonts of different sizes on one
        // line share its baseline. Baseline 40, height 16 and offsetY 2 give top 26 and bottom 42.
        const int32_t top = layoutSum(int64_t(line.baseline) - charHeight, m.offsetY);
        const int32_t bottom = layoutSum(top, charHeight);
        // The pen and k advance before the crop test, so a glyph that is cropped away neither
        // shifts its neighbours nor lengthens the walk.
        pen = layoutSum(pen, m.advance());
        if (float(left) > maxX || float(right) < minX || float(top) > maxY || float(bottom) < minY) continue;

        int32_t gx = 0;
        int32_t gy = 0;
        font.getCharOffsets(m.index, &gx, &gy);
        float x0 = float(left), x1 = float(right), y0 = float(top), y1 = float(bottom);
        float s0 = float(gx), s1 = float(gx + m.width), t0 = float(gy), t1 = float(gy + charHeight);
        // Each edge's texture coordinate moves by exactly what its own edge
        // lost, so a clipped glyph shows the matching part of its cell.
        if (x0 < minX) {
          // One layout pixel equals one texel. A cell starting at x 10 and texture column 100,
          // cropped at minX 13, starts at x 13 and column 103.
          s0 += minX - x0;
          x0 = minX;
        }
        if (x1 > maxX) {
          s1 -= x1 - maxX;
          x1 = maxX;
        }
        if (y0 < minY) {
          t0 += minY - y0;
          y0 = minY;
        }
        if (y1 > maxY) {
          t1 -= y1 - maxY;
          y1 = maxY;
        }

        // Vertices top-left, bottom-left, top-right, bottom-right.
        const float xs[4] = {x0, x0, x1, x1};
        const float ys[4] = {y0, y1, y0, y1};
        const float ss[4] = {s0, s0, s1, s1};
        const float ts[4] = {t0, t1, t0, t1};
        for (int32_t v = 0; v < 4; ++v) {
          float* p = &m_positions[(q * 4 + v) * 3];
          p[0] = xs[v];
          p[1] = ys[v];
          p[2] = -1.0f;
          float* t = &m_texCoords[(q * 4 + v) * 2];
          // Turns texels into the 0 to 1 range; both axes divide by the same size, so a page is
          // treated as square.
          t[0] = ss[v] / texScale;
          t[1] = ts[v] / texScale;
          float* nrm = &m_normals[(q * 4 + v) * 3];
          nrm[0] = 0.0f;
          nrm[1] = 0.0f;
          nrm[2] = 1.0f;
          std::memcpy(&m_colors[(q * 4 + v) * 4], colour, sizeof colour);
        }
        const int32_t base = q * 4;
        // Two triangles with the same winding that share the edge from bottom-left to top-right.
        // The third quad, q 2, gets 8, 9, 10 and 9, 11, 10.
        const int32_t order[6] = {0, 1, 2, 1, 3, 2};
        for (int32_t j = 0; j < 6; ++j) m_indices[q * 6 + j] = base + order[j];
        ++q;
      }
    }
    if (q > 0) flush(q, current);
  }

  // Worlds showing the text rebuild their render lists, also when it went
  // empty.
  SceneImpl::bumpGlobalVersion();
}

// Passes exactly the filled part of the scratch arrays. The next batch starts again at quad 0 and
// overwrites them, so what is built here must not depend on their contents afterwards.
void RasterTextImpl::flush(int32_t quads, const boost::intrusive_ptr<Texture2DImpl>& texture) {
  addRenderable(m3g_MemBuffer<float>(m_positions.data(), quads * 12, false),
                m3g_MemBuffer<float>(m_texCoords.data(), quads * 8, false),
                m3g_MemBuffer<float>(m_colors.data(), quads * 16, false),
                m3g_MemBuffer<int32_t>(m_indices.data(), quads * 6, false),
                m3g_MemBuffer<float>(m_normals.data(), quads * 12, false), texture);
}

void RasterTextImpl::addRenderable(const m3g_MemBuffer<float>& positions, const m3g_MemBuffer<float>& texCoords,
                                   const m3g_MemBuffer<float>& colors, const m3g_MemBuffer<int32_t>& indices,
                                   const m3g_MemBuffer<float>& normals,
                                   const boost::intrusive_ptr<Texture2DImpl>& texture) {
  const int32_t vertices = texCoords.length() / 2;
  auto makeArray = [vertices](int32_t components, const m3g_MemBuffer<float>& values) {
    auto array = makeObject<VertexArrayImpl>(vertices, components, int32_t(IVertexArray::FLOAT));
    array->set(0, vertices, values);
    return array;
  };
  auto vb = makeObject<VertexBufferImpl>();
  vb->setPositions(makeArray(3, positions), 1.0f, nullptr);
  vb->setNormals(makeArray(3, normals));
  vb->setTexCoords(0, makeArray(2, texCoords), 1.0f, nullptr);
  vb->setColors(makeArray(4, colors));
  // Four vertices make two triangles, so half the vertex count is the triangle count: 3 quads have
  // 12 vertices, 6 triangles and 18 indices.
  auto ib = makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::TRIANGLES), vertices / 2, indices);

  // Each renderable gets its own exterior because its texture page is set on it below; with a
  // shared one, the last page would apply to all batches.
  boost::intrusive_ptr<ExteriorImpl> appearance;
  if (m_exterior) {
    appearance = makeObject<ExteriorImpl>(m_exterior.get());
  } else {
    auto mode = makeObject<CompositingModeImpl>();
    mode->setDepthTestEnable(true);
    // Text is hidden by nearer geometry but writes no depth itself, so the transparent parts of a
    // glyph's cell do not block what is drawn later.
    mode->setDepthWriteEnable(false);
    mode->setAlphaWriteEnable(false);
    mode->setBlending(CompositingModeImpl::ALPHA);
    appearance = makeObject<ExteriorImpl>();
    appearance->setCompositingMode(mode);
    appearance->setDepthSortEnable(true);
  }
  appearance->setTexture(0, texture);

  Renderable renderable;
  renderable.exterior = appearance;
  renderable.indexBuffer = ib;
  renderable.vertexBuffer = vb;
  QV_REQUIRE(m_renderables.append(renderable), KW_OZM_EXCEPTION_OUT_OF_MEMORY, atPlace());
}

// ---- cropping -----------------------------------------------------------------------------------

void RasterTextImpl::crop(const boost::intrusive_ptr<MeshImpl>& mesh) {
  // Starts fully open and stays so if the mesh is null, has no vertices or has no transform to
  // this node, so passing null removes an earlier crop.
  float rect[4] = {kNoCropMin, kNoCropMin, kNoCropMax, kNoCropMax};
  MatrixBase toNode;
  VertexBufferImpl* vb = mesh ? mesh->getVertexBuffer().get() : nullptr;
  // A mesh without vertices has no bounds to crop to: it crops nothing.
  if (vb != nullptr && vb->hasVertices() && vb->getVertexCount() > 0 && mesh->getTransformTo(this, &toNode)) {
    float lo[2] = {kNoCropMax, kNoCropMax};
    float hi[2] = {kNoCropMin, kNoCropMin};
    // Declared outside the loop, so it keeps the last vertex's z, which is then used for both
    // corners.
    float z = 0.0f;
    for (int32_t i = 0; i < vb->getVertexCount(); ++i) {
      float x = 0.0f, y = 0.0f, w = 1.0f;
      vb->getVertex(i, x, y, z, w);
      lo[0] = std::min(lo[0], x);
      lo[1] = std::min(lo[1], y);
      hi[0] = std::max(hi[0], x);
      hi[1] = std::max(hi[1], y);
    }
    float a[4] = {lo[0], lo[1], z, 1.0f};
    float b[4] = {hi[0], hi[1], z, 1.0f};
    toNode.transform(a[0], a[1], a[2], a[3]);
    toNode.transform(b[0], b[1], b[2], b[3]);
    // The transform may mirror an axis, so the corners are sorted again: y bounds 0 and 10 under a
    // scale of -1 become 0 and -10, giving minimum -10 and maximum 0.
    rect[0] = std::min(a[0], b[0]);
    rect[1] = std::min(a[1], b[1]);
    rect[2] = std::max(a[0], b[0]);
    rect[3] = std::max(a[1], b[1]);
  }
  // The order is minX, minY, maxX, maxY in layout coordinates. Line breaks and the measured size
  // do not depend on the crop, so m_dirty stays as it is and only the quads are rebuilt.
  std::memcpy(m_cropRect, rect, sizeof rect);
  initialise();
}

}  // namespace qv
