#pragma once

#include <cstdint>

#include "ap_Types.h"
#include "midp/mid_Object.h"

class jgp_FontGlyph;
class jgp_RasterFont;
class m3g_Graphics3D;
class m3g_Mesh;
class m3g_Node;
class m3g_Object3D;
class m3g_Transform;
class mid_String;

// A localised text placed in a 3D menu scene on an invisible anchor mesh:
// the label finds the mesh by its name hash, hides it and draws the text
// with the toolkit's glyph layout in the mesh's frame, so the text follows
// the mesh's animation. A boxed label lays the text out inside the mesh's
// bounding box, optionally with a blinking cursor after it. A text may
// start with "$$NN$$" to be drawn at NN percent. It is no window: its owner
// binds, ticks and paints it. Game thread only.
class ap_TextLabel : public mid_Object {
 public:
  // Glyph units per scene unit (the bit pattern 0x4381C4B5).
  static constexpr float UnitScale = 259.53677f;
  static constexpr int32_t CentreH = 1;
  static constexpr int32_t Right = 0x1000;
  static constexpr int32_t CentreV = 0x10;
  static constexpr int32_t Bottom = 0x100000;

  // Names are zero-terminated UTF-16; clipNodeName may be null.
  ap_TextLabel(const char16_t* textNodeName, const mid_String* text, int32_t flags, bool boxed,
               const char16_t* clipNodeName, bool cursor);
  ap_TextLabel(const char16_t* textNodeName, const mid_String* text, jgp_RasterFont* font, int32_t flags, bool boxed,
               const char16_t* clipNodeName, bool cursor);
  ~ap_TextLabel() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void bindNodes(m3g_Object3D* root);
  void setText(const mid_String* text);
  void setScale(float scale);
  // clip: the caller's clip rectangle, or null for the label's own.
  void paint(m3g_Graphics3D* g3d, const m3g_Transform* extra, int32_t yOffset, const ap_Rect* clip);
  void tickCursor();
  void unbind();
  void setColor(int32_t argb);

  void getTextNode(m3g_Node** out) const;
  int32_t getTextHeight() const { return m_textHeight; }
  int32_t getTextWidth() const { return m_textWidth; }
  ap_Rect getClipRect() const { return m_clip; }
  ap_Rect getBox() const { return m_box; }
  float getSceneHeight() const;
  float getTextScale() const { return m_textScale; }
  float getScale() const { return m_scale; }
  const mid_String* getText() const { return m_text; }
  bool isCursorVisible() const { return m_cursorVisible; }
  int32_t getFlags() const { return m_flags; }
  int32_t getTextNodeKey() const { return m_textNodeKey; }
  // Not counted.
  jgp_FontGlyph* getGlyph() const { return m_glyph; }
  jgp_FontGlyph* getCursorGlyph() const { return m_cursorGlyph; }
  // Where the cursor is drawn relative to the box's left edge, or -1 when
  // it is not drawn now.
  int32_t cursorOffset() const;
  // The mesh's box in glyph units after `transform` (with perspective
  // division); false for a node that is no mesh with positions.
  bool getNodeScreenRect(m3g_Node* node, ap_Rect* out, const m3g_Transform* transform) const;

 private:
  void assignText(const mid_String* text);
  void layoutText();
  void makeGlyph(jgp_FontGlyph** slot);
  bool computeBox(m3g_Node* node, ap_Rect* out, const m3g_Transform* transform) const;

  int32_t m_scopeMask = 2;
  int32_t m_textNodeKey = 0;
  int32_t m_clipNodeKey = -1;
  mid_String* m_text = nullptr;
  jgp_FontGlyph* m_glyph = nullptr;
  jgp_FontGlyph* m_cursorGlyph = nullptr;
  jgp_RasterFont* m_font = nullptr;
  int32_t m_flags = 0;
  ap_Rect m_box;
  ap_Rect m_clip{0, 0, -1, -1};
  bool m_boxed = false;
  bool m_cursorEnabled = false;
  m3g_Node* m_textNode = nullptr;
  m3g_Node* m_clipNode = nullptr;
  float m_scale = 1.0f;
  int32_t m_textWidth = 0;
  int32_t m_textHeight = 0;
  int32_t m_blinkTime = 0;
  bool m_cursorVisible = true;
  float m_textScale = 1.0f;
};
