// The raster text node: a string of 16-bit characters drawn with up to ten
// raster fonts (slots 0..9, each a font and a colour), with inline markup
// to switch slots ("<1>", "</>", "<<" for a literal "<"), wrapping at
// blanks, alignment about the node's origin and an optional crop
// rectangle. Every setter lays the text out and rebuilds its drawable
// pieces before it returns. Coordinates are pixels of the node's space,
// x to the right and y downward. A node belongs to the thread that owns
// its scene.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "com_Array.h"
#include "ozm_Vector.h"
#include "qv_Exterior.h"
#include "qv_IndexBuffer.h"
#include "qv_MemoryObject.h"
#include "qv_RasterFont.h"
#include "qv_SceneNode.h"
#include "qv_Texture2D.h"
#include "qv_VertexBuffer.h"

namespace qv {

class MeshImpl;

class RasterTextImpl : public SceneNodeImpl {
 public:
  enum Alignment : int32_t {
    ALIGN_LEFT = 1,
    // Wins over ALIGN_HCENTER.
    ALIGN_RIGHT = 2,
    ALIGN_HCENTER = 4,
    ALIGN_TOP = 8,
    // Wins over ALIGN_VCENTER.
    ALIGN_BOTTOM = 16,
    ALIGN_VCENTER = 32
  };
  static constexpr int32_t SLOT_COUNT = 10;

  // A font slot; argb is 0xAARRGGBB, -1 opaque white.
  struct Preset {
    boost::intrusive_ptr<RasterFontImpl> font;
    int32_t argb = -1;
  };
  // A visible character after the markup is removed.
  struct CharInfo {
    int16_t ch = 0;
    int32_t slot = 0;
  };
  // A run: consecutive glyphs of one line, one slot and one page. Its
  // glyphs are the first `count` characters from `first` on that are in
  // its slot and that its font has.
  struct GlyphInfo {
    int32_t first = -1;
    int32_t count = 0;
    // Pen position of the first glyph within its line.
    int32_t penX = -1;
    int32_t line = 0;
    int32_t slot = 0;
    boost::intrusive_ptr<Texture2DImpl> texture;
  };
  struct LineInfo {
    // The x where the line's pen starts (while the lines are built, the
    // line's pen width).
    int32_t left = 0;
    // y of the bottom of the line's cells.
    int32_t baseline = 0;
    // The largest char height among the line's fonts.
    int32_t height = 0;
    // Space below the line (0 for the last).
    int32_t spacing = 0;
  };
  // One drawable piece: the quads of consecutive glyphs on one page.
  struct Renderable {
    boost::intrusive_ptr<ExteriorImpl> exterior;
    boost::intrusive_ptr<IndexBufferImpl> indexBuffer;
    boost::intrusive_ptr<VertexBufferImpl> vertexBuffer;
  };

  RasterTextImpl();
  // For duplicate: copies the text and the layout settings, shares the
  // fonts and the appearance template; the node part starts fresh.
  explicit RasterTextImpl(const RasterTextImpl* source);
  ~RasterTextImpl() override;

  int32_t getO3DType() const override { return O3D_RasterText; }

  // Same non-empty characters again: nothing happens.
  void setText(const int16_t* chars, int32_t length);
  // A slot outside 0..9 is ignored. Always lays out again.
  void setFont(int32_t slot, const boost::intrusive_ptr<RasterFontImpl>& font, int32_t argb);
  void setAlignment(int32_t flags);
  // 0 or less: no wrapping.
  void setWrapWidth(int32_t pixels);
  // Extra space below every line.
  void setLineSpacing(int32_t pixels);
  // The appearance each renderable copies (sharing its parts); null
  // restores the default. The template itself is never changed.
  void setExterior(const boost::intrusive_ptr<ExteriorImpl>& appearanceTemplate);
  // Crops to the mesh's bounds in this node's space, taken once now; null
  // (or a mesh in another tree, or one without vertices) crops nothing.
  void crop(const boost::intrusive_ptr<MeshImpl>& mesh);

  int32_t getWidth() const { return m_textWidth; }
  int32_t getHeight() const { return m_textHeight; }
  int32_t getLineSpacing() const { return m_textLineSpacing; }
  int32_t getAlignment() const { return m_alignment; }
  int32_t getWrapWidth() const { return m_wrapWidth; }
  const Preset& getPreset(int32_t slot) const { return m_presets[slot]; }
  const boost::intrusive_ptr<ExteriorImpl>& getExteriorTemplate() const { return m_exterior; }
  // min x, min y, max x, max y.
  const float* getCropRect() const { return m_cropRect; }

  // The renderables, for the render list; indices are not range-checked.
  int32_t getRenderableCount() const { return m_renderables.size(); }
  boost::intrusive_ptr<ExteriorImpl> getExterior(int32_t index) const { return m_renderables[index].exterior; }
  boost::intrusive_ptr<IndexBufferImpl> getIndexBuffer(int32_t index) const { return m_renderables[index].indexBuffer; }
  boost::intrusive_ptr<VertexBufferImpl> getVertexBuffer(int32_t index) const {
    return m_renderables[index].vertexBuffer;
  }

  // The layout, as the last rebuild left it.
  const ozm_Vector<CharInfo>& getChars() const { return m_chars; }
  const ozm_Vector<GlyphInfo>& getRuns() const { return m_glyphs; }
  const ozm_Vector<LineInfo>& getLines() const { return m_lines; }

 private:
  void parse();
  void buildLine(int32_t start, int32_t end, int32_t& y);
  void initialise();
  void addRenderable(const m3g_MemBuffer<float>& positions, const m3g_MemBuffer<float>& texCoords,
                     const m3g_MemBuffer<float>& colors, const m3g_MemBuffer<int32_t>& indices,
                     const m3g_MemBuffer<float>& normals, const boost::intrusive_ptr<Texture2DImpl>& texture);
  void flush(int32_t quads, const boost::intrusive_ptr<Texture2DImpl>& texture);

  ozm_Vector<int16_t> m_text;
  int32_t m_alignment = ALIGN_LEFT | ALIGN_TOP;
  float m_cropRect[4] = {-3.4028235e38f, -3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
  bool m_dirty = false;
  int32_t m_textWidth = 0;
  int32_t m_textHeight = 0;
  int32_t m_wrapWidth = 0;
  int32_t m_textLineSpacing = 0;
  // Geometry scratch, one quad per character of m_text; grown, never shrunk.
  com_Array<float> m_positions;
  com_Array<float> m_texCoords;
  com_Array<float> m_colors;
  com_Array<int32_t> m_indices;
  com_Array<float> m_normals;
  Preset m_presets[SLOT_COUNT];
  ozm_Vector<Renderable> m_renderables;
  ozm_Vector<GlyphInfo> m_glyphs;
  ozm_Vector<LineInfo> m_lines;
  ozm_Vector<CharInfo> m_chars;
  boost::intrusive_ptr<ExteriorImpl> m_exterior;
};

}  // namespace qv
