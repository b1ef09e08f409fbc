/*
 * Measures anchor nodes, lays text out to fit them and draws it with a matrix built from the
 * node's global transform. The constructor only hashes the names and parses the text; bindNodes
 * then finds the nodes, measures their boxes and runs the layout, and until it has found the text
 * node paint draws nothing. Boxes are kept in glyph units already divided by both scales, so
 * layout and painting share one coordinate system. unbind drops nodes and glyphs but keeps text,
 * font and name keys, so the label can be bound again.
 */
#include "ap_TextLabel.h"

#include <algorithm>
#include <cmath>

#include "ap_APGameCanvas.h"
#include "ap_DebugHooks.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsM3G.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "jgp_FontGlyph.h"
#include "jgp_RasterFont.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_VertexBuffer.h"
#include "midp/mid_String.h"

namespace {
const char16_t kCursorText[] = u"_";
}

com_ClassInfo* ap_TextLabel::getClassInfo() { return com_ClassInfo::define<ap_TextLabel, mid_Object>("ap_TextLabel"); }
com_ClassInfo* ap_TextLabel::getClass() const { return getClassInfo(); }

ap_TextLabel::ap_TextLabel(const char16_t* textNodeName, const mid_String* text, int32_t flags, bool boxed,
                           const char16_t* clipNodeName, bool cursor)
    : ap_TextLabel(textNodeName, text, nullptr, flags, boxed, clipNodeName, cursor) {}

// The cursor needs a boxed label because its place is computed from the box width. Without a clip
// name the key is -1, which makes bindNodes skip that search.
ap_TextLabel::ap_TextLabel(const char16_t* textNodeName, const mid_String* text, jgp_RasterFont* font, int32_t flags,
                           bool boxed, const char16_t* clipNodeName, bool cursor)
    : m_textNodeKey(ap_UtilsAlg::hash(textNodeName)),
      m_clipNodeKey(clipNodeName != nullptr ? ap_UtilsAlg::hash(clipNodeName) : -1),
      m_flags(flags),
      m_boxed(boxed),
      m_cursorEnabled(boxed && cursor) {
  com_store(&m_font, font);
  assignText(text);
}

ap_TextLabel::~ap_TextLabel() {
  unbind();
  com_clear(&m_text);
  com_clear(&m_font);
}

// Splits off the scale prefix: "$$150$$Hi" gives value 150, scale 1.5 and the text "Hi" from index
// 7. If any part of the prefix is malformed, the whole text is kept and drawn at scale 1.
void ap_TextLabel::assignText(const mid_String* text) {
  com_store(&m_text, const_cast<mid_String*>(text));
  m_textScale = 1.0f;
  if (text == nullptr || text->length() <= 4) return;
  const char16_t* c = text->chars();
  const int32_t n = text->length();
  if (c[0] != u'$' || c[1] != u'$') return;
  int32_t i = 2;
  int64_t value = 0;
  while (i < n && c[i] >= u'0' && c[i] <= u'9') {
    // More digits than a scale needs are no prefix (and no overflow).
    if (value < 100000000) value = value * 10 + (c[i] - u'0');
    ++i;
  }
  // A zero value is refused because computeBox divides by the scale. The length test keeps the
  // check for the second closing dollar sign inside the string.
  if (i == 2 || value == 0 || i + 1 >= n || c[i] != u'$' || c[i + 1] != u'$') return;
  m_textScale = static_cast<float>(value) / 100.0f;
  mid_String* rest = nullptr;
  // Made before m_text is replaced, because c points into the string that m_text may be keeping
  // alive.
  mid_String::create(&rest, c, i + 2, n - (i + 2));
  com_store(&m_text, rest);
  com_release(rest);
}

// Reuses a glyph that already suits the font. The font is set only in the constructor, so one
// glyph lasts from its first layout until unbind.
void ap_TextLabel::makeGlyph(jgp_FontGlyph** slot) {
  if (*slot != nullptr && (*slot)->getFont() == m_font && m_font != nullptr) return;
  if (*slot != nullptr && m_font == nullptr) return;
  com_store(slot, m_font != nullptr ? new jgp_FontGlyph(m_font, false, -1) : new jgp_FontGlyph());
}

void ap_TextLabel::layoutText() {
  makeGlyph(&m_glyph);
  if (m_textNode == nullptr || m_text == nullptr) return;
  // Laid out without a box first to get the text's natural size; cursorOffset needs that width
  // even when the text is later fitted to the box.
  m_glyph->setTextWithTop(m_text, 0, m_flags);
  m_textWidth = m_glyph->getWidth();
  m_textHeight = m_glyph->getHeight();
  if (!m_boxed) return;
  if (!m_cursorEnabled) {
    m_glyph->setTextInBox(m_text, 0, m_box.width, m_box.height, m_flags, 0);
    return;
  }
  makeGlyph(&m_cursorGlyph);
  // The cursor takes over only the vertical alignment, with CentreV winning over Bottom; its
  // horizontal place is worked out at paint time.
  const int32_t vertical = (m_flags & CentreV) != 0 ? CentreV : (m_flags & Bottom) != 0 ? Bottom : 0;
  mid_String* cursor = nullptr;
  mid_String::create(&cursor, kCursorText);
  m_cursorGlyph->setTextInBox(cursor, 0, -1, m_box.height, vertical, 0);
  com_release(cursor);
  // Leaves one and a half cursor widths free: a box of 200 and a cursor of 10 give the text 185.
  m_glyph->setTextInBox(m_text, 0, m_box.width - m_cursorGlyph->getWidth() * 3 / 2, m_box.height, m_flags, 0);
}

bool ap_TextLabel::computeBox(m3g_Node* node, ap_Rect* out, const m3g_Transform* transform) const {
  if (!com_isInstance<m3g_Mesh>(node)) return false;
  float lo[4], hi[4];
  if (!ap_UtilsM3G::getBoundingBox(static_cast<m3g_Mesh*>(node), lo, hi)) return false;
  float x0 = lo[0], y0 = lo[1], x1 = hi[0], y1 = hi[1];
  if (transform != nullptr) {
    float a[4] = {lo[0], lo[1], lo[2], 1.0f};
    float b[4] = {hi[0], hi[1], hi[2], 1.0f};
    transform->transform(a);
    transform->transform(b);
    x0 = a[0] / a[3];
    y0 = a[1] / a[3];
    x1 = b[0] / b[3];
    y1 = b[1] / b[3];
  }
  // Dividing by the scales cancels the scaling in paint, so the box still matches the mesh. A mesh
  // 1.0 wide at scale 2 gives 129 units, drawn at double size. setScale must therefore not be
  // given 0.
  const float k = 1.0f / (m_textScale * m_scale);
  out->x = static_cast<int32_t>(k * (std::min(x0, x1) * UnitScale));
  // Glyph y runs downwards and scene y upwards, so the mesh's highest edge becomes the box's top.
  out->y = -static_cast<int32_t>(k * (std::max(y0, y1) * UnitScale));
  out->width = static_cast<int32_t>(k * (std::fabs(x1 - x0) * UnitScale));
  out->height = static_cast<int32_t>(k * (std::fabs(y1 - y0) * UnitScale));
  return true;
}

bool ap_TextLabel::getNodeScreenRect(m3g_Node* node, ap_Rect* out, const m3g_Transform* transform) const {
  return computeBox(node, out, transform);
}

// A node that is not found leaves the earlier binding as it was. The boxes are measured before
// layoutText, which reads m_box.
void ap_TextLabel::bindNodes(m3g_Object3D* root) {
  if (root == nullptr) return;
  m3g_Object3D* found = nullptr;
  root->find(m_textNodeKey, &found);
  if (com_isInstance<m3g_Node>(found)) {
    m3g_Node* node = nullptr;
    com_guardedCast(&node, found);
    com_store(&m_textNode, node);
    com_release(node);
    m_textNode->setRenderingEnable(false);
    if (m_boxed) computeBox(m_textNode, &m_box, nullptr);
  }
  com_clear(&found);
  if (m_clipNodeKey != -1) {
    root->find(m_clipNodeKey, &found);
    if (com_isInstance<m3g_Node>(found)) {
      m3g_Node* node = nullptr;
      com_guardedCast(&node, found);
      com_store(&m_clipNode, node);
      com_release(node);
      m_clipNode->setRenderingEnable(false);
      computeBox(m_clipNode, &m_clip, nullptr);
    }
    com_clear(&found);
  }
  layoutText();
}

void ap_TextLabel::setText(const mid_String* text) {
  assignText(text);
  layoutText();
}

// The boxes depend on the scale, so they are measured again before the text is laid out in them.
void ap_TextLabel::setScale(float scale) {
  m_scale = scale;
  if (m_boxed && m_textNode != nullptr) computeBox(m_textNode, &m_box, nullptr);
  if (m_boxed && m_clipNode != nullptr) computeBox(m_clipNode, &m_clip, nullptr);
  layoutText();
}

// With a box of 200, a cursor of 10 and a text 100 wide, the last free place is 190: right-aligned
// text puts the cursor there, centred text at 145, other text at 100. Text wider than 190 also
// leaves it at 190.
int32_t ap_TextLabel::cursorOffset() const {
  if (!m_cursorEnabled || !m_cursorVisible || m_cursorGlyph == nullptr) return -1;
  const int32_t c = m_cursorGlyph->getWidth();
  int32_t l = m_box.width - c;
  if (l >= m_textWidth) {
    if ((m_flags & CentreH) != 0)
      l = (m_textWidth + l) / 2;
    else if ((m_flags & Right) == 0)
      l = m_textWidth;
  }
  return l;
}

void ap_TextLabel::paint(m3g_Graphics3D* g3d, const m3g_Transform* extra, int32_t yOffset, const ap_Rect* clip) {
  if (m_text == nullptr || m_textNode == nullptr || m_glyph == nullptr || g3d == nullptr) return;
  m3g_Camera* camera = g3d->getCamera();
  // Draws only for cameras that share a scope bit with the label; with no current camera the test
  // is skipped.
  if (camera != nullptr && (camera->scope & m_scopeMask) == 0) return;
  const ap_Rect area = clip != nullptr ? *clip : m_clip;
  const m3g_Transform* global = m_textNode->getGlobalTransform(nullptr);
  m3g_Transform m;
  if (global != nullptr) m = *global;
  // Turns glyph units into scene units and flips y. These post-multiplied scales act on the glyphs
  // before the node's transform, while extra, pre-multiplied below, acts after it.
  m.postScale(1.0f / UnitScale, -1.0f / UnitScale, 1.0f);
  m.postScale(m_scale, m_scale, 1.0f);
  m.postScale(m_textScale, m_textScale, 1.0f);
  if (extra != nullptr) m.preMultiply(*extra);
  if (!m_boxed) {
    m_glyph->render3D(g3d, m, 0, yOffset, 0, 0, -1, -1);
    return;
  }
  ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance();
  ap_DebugHooks* tools = canvas != nullptr ? canvas->debugTools : nullptr;
  if (tools != nullptr && tools->showsTextAreas())
    tools->drawDebugBox(g3d, m, static_cast<float>(m_box.x), static_cast<float>(m_box.y),
                        static_cast<float>(m_box.width), static_cast<float>(m_box.height));
  int32_t c = 0;
  const int32_t cursorAt = cursorOffset();
  if (cursorAt >= 0) {
    c = m_cursorGlyph->getWidth();
    m_cursorGlyph->render3D(g3d, m, m_box.x + cursorAt, yOffset + m_box.y, 0, 0, -1, -1);
  }
  // A negative width, as in the default clip, is passed on as -1 and not narrowed. Others stop at
  // 0, so a width of 8 less a cursor of 10 cannot turn negative and be taken for that case.
  const int32_t width = area.width >= 0 ? std::max(area.width - c, 0) : -1;
  m_glyph->render3D(g3d, m, m_box.x, yOffset + m_box.y, area.x, area.y, width, area.height);
}

// The remainder is dropped at each flip: with steps of 33 the cursor changes on the seventh tick,
// at 231, and counting restarts from 0. A repaint is requested only on a flip.
void ap_TextLabel::tickCursor() {
  m_blinkTime += ap_GameClock::frameDelta;
  if (m_cursorEnabled && m_blinkTime >= 200) {
    m_cursorVisible = !m_cursorVisible;
    m_blinkTime = 0;
    if (ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance()) canvas->requestRepaint();
  }
}

// The hidden nodes are not made visible again, and the measured boxes and text size keep their
// last values.
void ap_TextLabel::unbind() {
  com_clear(&m_glyph);
  com_clear(&m_textNode);
  com_clear(&m_clipNode);
  com_clear(&m_cursorGlyph);
}

// The colour lives only on the glyph: a call before the first layout has no effect, and after
// unbind it must be set again on the new glyph.
void ap_TextLabel::setColor(int32_t argb) {
  if (m_glyph != nullptr) m_glyph->setColorOverride(argb);
}

void ap_TextLabel::getTextNode(m3g_Node** out) const { com_store(out, m_textNode); }

// Reverses the division in computeBox: a text height of 52 at scale 1 and text scale 1.5 comes to
// about 0.30 scene units.
float ap_TextLabel::getSceneHeight() const {
  return static_cast<float>(m_textHeight) / UnitScale * m_scale * m_textScale;
}
