/*
 * Plays the speech bubbles of a story page: copies of shape templates that pop open on the scene
 * clock, show a text that may scroll, and fold up again by running their animation backwards. The
 * copies are built up front; activating a page starts closing the old bubbles and takes one pooled
 * copy per record. From then on removeFinished() sets pose, placement, touch areas and arrows,
 * while update() moves the scroll and the press highlight. Drawing and input work from what those
 * two left behind. Keys and presses pass from bubble to bubble until one answers true; drags and
 * releases reach every active one.
 */
#include "ap_BriefingBubbles.h"

#include <algorithm>

#include "ap_Briefing.h"
#include "ap_Midlet.h"
#include "ap_Pools.h"
#include "ap_RES.h"
#include "ap_Sounds.h"
#include "ap_TextLabel.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsGame.h"
#include "ap_UtilsM3G.h"
#include "ap_VibeTonz.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_World.h"
#include "m3g/mid_Graphics.h"
#include "midp/mid_String.h"

namespace {

com_LogStream& bubbleErrorLog() { return com_LogStream::get(com_LogStream::Error); }

const char16_t* const ShapeTemplates[ap_BriefingBubbles::Shapes] = {
    u"bubble_sml_left",          u"bubble_sml_right", u"bubble_med_left", u"bubble_med_right",
    u"bubble_med_right_special", u"bubble_big_left",  u"bubble_big_right"};

// Nodes are looked up by the hash of their name. The output is cleared first, so a null root gives
// null and not an old reference.
void findBubbleObject(m3g_Object3D** out, m3g_Object3D* root, const char16_t* name) {
  com_clear(out);
  if (root != nullptr) root->find(ap_UtilsAlg::hash(name), out);
}

}  // namespace

com_ClassInfo* ap_BriefingBubble::getClassInfo() {
  return com_ClassInfo::define<ap_BriefingBubble, jgp_PoolEntity, ap_TouchScrollListener>("ap_BriefingBubble");
}
com_ClassInfo* ap_BriefingBubble::getClass() const { return getClassInfo(); }

ap_BriefingBubble::ap_BriefingBubble(ap_IBriefing* briefing, m3g_Node* shapeTemplate, int32_t shape)
    : m_briefing(briefing), m_shape(shape) {
  com_Ref<m3g_Object3D> copy;
  shapeTemplate->duplicate(copy.slot());
  com_guardedCast(&m_node, copy.get());
  // Wipes the place the template had in the menu. render() passes the whole placement in
  // m_placeTransform, and anything left on the node would be applied on top of it.
  if (m_node != nullptr) {
    m_node->setScale(1.0f, 1.0f, 1.0f);
    m_node->setTranslation(0.0f, 0.0f, 0.0f);
    m_node->setOrientation(0.0f, 0.0f, 1.0f, 0.0f);
    m_node->setTransform(m3g_Transform());
  }
  findNode(&m_upArrow, u"up");
  findNode(&m_downArrow, u"down");
  com_store(&m_scroll, new ap_TouchScroll(this));
}

ap_BriefingBubble::~ap_BriefingBubble() {
  com_clear(&m_label);
  com_clear(&m_placeholder);
  com_clear(&m_textMesh);
  com_clear(&m_upArrow);
  com_clear(&m_downArrow);
  com_clear(&m_scroll);
  com_clear(&m_node);
}

// A missing node is logged and left null; update() and onKey() check the arrows for null before
// using them.
void ap_BriefingBubble::findNode(m3g_Node** out, const char16_t* name) {
  com_clear(out);
  com_Ref<m3g_Object3D> found;
  findBubbleObject(found.slot(), m_node, name);
  com_guardedCast(out, found.get());
  if (*out != nullptr) return;
  com_LogStream& log = bubbleErrorLog();
  log.write("ap_BriefingBubble::findNode() node ");
  log.write(name);
  log.write("is not found in bubble\n");
}

// Drops what belongs to one record, so a bubble taken again starts with no press, highlight or
// close under way. Node, arrows and scroller are kept for the next use.
void ap_BriefingBubble::onRelease() {
  m_pressed = false;
  m_highlight = 0;
  m_record = ap_BriefingBubbleData();
  m_closing = m_wasClosing = false;
  m_closeEnd = -1;
  com_clear(&m_placeholder);
  com_clear(&m_label);
}

void ap_BriefingBubble::activate(const ap_BriefingBubbleData& record) {
  m_record = record;
  m_briefing->findPlaceholder(&m_placeholder, record.getPlaceholder());
  com_Ref<mid_String> text;
  ap_RES::getText(text.slot(), record.getTextId());
  com_store(&m_label, new ap_TextLabel(u"text_message", text.get(), 18, true, u"text_message", false));
  if (m_node != nullptr) m_label->bindNodes(m_node);
  const int32_t h = m_label->getTextHeight();
  const int32_t c = m_label->getClipRect().height;
  const int32_t usedHeight = std::max(1, ap_RES::getUsedHeight());
  // Turns drag pixels into text units, with the used screen height worth 400 units: at 800 pixels,
  // one pixel is 0.5 units. The lower bound of 1 above prevents a division by zero.
  m_scroll->unitsPerPixel = 400.0f / static_cast<float>(usedHeight);
  float top = 0.0f;
  // An overflow of up to 7 units is not scrolled. A text 120 high in a box of 60 gives top = 30
  // and the range -30 to 30; a text of 65 in the same box gets an empty range.
  if (c < h - 7) {
    top = static_cast<float>(h - c) / 2.0f;
    m_scroll->setRange(-top, top, static_cast<float>(c), -1.0f);
  } else {
    m_scroll->setRange(0.0f, 0.0f, 0.0f, -1.0f);
  }
  m_scroll->snapGain = 20.0f;
  m_scroll->snapMinSpeed = 1.0f;
  m_scroll->dragSmoothing = 0.01f;
  m_scroll->friction = 1.0f;
  m_scroll->minSpeed = 1.0f;
  m_scroll->maxSpeed = 400.0f;
  // A taller text is laid out centred on its box: the top of the range
  // shows its first line.
  m_scroll->setPosition(top);
  com_clear(&m_textMesh);
  com_Ref<m3g_Object3D> found;
  findBubbleObject(found.slot(), m_node, u"text_message");
  // computeRects() projects this mesh to get the touch areas; without it the rectangles are left
  // as they are.
  if (com_isInstance<m3g_Mesh>(found.get())) {
    com_store(&m_textMesh, static_cast<m3g_Mesh*>(found.get()));
  } else {
    com_LogStream& log = bubbleErrorLog();
    log.write("ap_BriefingBubble::findNode() node ");
    log.write(u"text_message");
    log.write(found ? "is not a mesh in bubble\n" : "is not found in bubble\n");
  }
}

// Closing replays the opening backwards from the current point. At time 5000 with local time 700
// the end is 5700, so at 5200 update() poses the bubble at 500. A second call during the closing
// sets m_wasClosing, and the next update() then gives the bubble up at once.
void ap_BriefingBubble::startClose() {
  m_wasClosing = m_closing;
  m_closing = true;
  m_closeEnd = m_briefing->getTime() + m_localTime;
  m_highlight = 0;
}

bool ap_BriefingBubble::update() {
  const int32_t t = m_briefing->getTime();
  uint8_t handled = 0;
  if (m_closing) {
    m_pressed = false;
    if (m_wasClosing) return false;
    m_localTime = m_closeEnd - t;
    // Also catches a bubble closed before it appeared: its local time was negative, so its end
    // already lies in the past.
    if (m_localTime < 1) return false;
    if (m_node != nullptr) m_node->animate(m_localTime, &handled);
  } else {
    // Local time counts from the appear frame on the scene clock. While it is negative the node is
    // neither animated nor drawn.
    const int32_t appear = ap_UtilsGame::toPermille(m_briefing->getData().getFrameRate(), m_record.getAppearFrame());
    m_localTime = t - appear;
    // The animation beyond OpenTime serves the press highlight: an open bubble rests at 700 and
    // moves up to 800 as m_highlight grows to 100.
    if (m_localTime > OpenTime) m_localTime = OpenTime + m_highlight;
    if (m_localTime >= 0 && m_node != nullptr) m_node->animate(m_localTime, &handled);
  }
  m_placeTransform.setIdentity();
  // Read anew on each update, so the bubble follows a placeholder that the layout moves. Without a
  // placeholder it stays at the identity.
  if (m_placeholder != nullptr) {
    com_Ref<m3g_World> world;
    m_briefing->getWorld(world.slot());
    if (world) m_placeholder->getTransformTo(world.get(), &m_placeTransform);
  }
  computeRects();
  const bool open = m_localTime >= OpenTime;
  const float position = m_scroll->position;
  // The margin of 0.001 keeps rounding at the end of the range from showing an arrow with nowhere
  // to go; an empty range hides both. onKey() reads these flags, so they also decide whether a key
  // scrolls.
  if (m_upArrow != nullptr) m_upArrow->setRenderingEnable(open && position <= m_scroll->getMax() - 0.001f);
  if (m_downArrow != nullptr) m_downArrow->setRenderingEnable(open && position > m_scroll->getMin() + 0.001f);
  return true;
}

void ap_BriefingBubble::computeRects() {
  if (m_textMesh == nullptr || m_node == nullptr) return;
  m3g_Transform meshToNode;
  m_textMesh->getTransformTo(m_node, &meshToNode);
  // Mesh to bubble node, then node to world: the same placement render() draws with.
  m3g_Transform t = m_placeTransform;
  t.postMultiply(meshToNode);
  m3g_Transform c;
  m_briefing->getCameraTransform(&c);
  com_Ref<m3g_Camera> camera;
  m_briefing->getCamera(camera.slot());
  if (!camera) return;
  // When no rectangle can be worked out, both keep their last values.
  if (!ap_UtilsM3G::getScreenRect(camera.get(), &c, m_textMesh, &t, &m_textRect)) return;
  // Widens the text area by a quarter of its size on each side: left 0.4 and width 0.2 become 0.35
  // and 0.3. Only the special shape's button is tested against this larger area; scrolling starts
  // from the text area.
  m_hitRect.left = m_textRect.left - m_textRect.width / 4.0f;
  m_hitRect.top = m_textRect.top - m_textRect.height / 4.0f;
  m_hitRect.width = m_textRect.width * 1.5f;
  m_hitRect.height = m_textRect.height * 1.5f;
}

void ap_BriefingBubble::tick(int32_t dt) {
  // One unit per millisecond, held between 0 and 100, so a full highlight takes 100 ms to build
  // and as long to fade.
  m_highlight = m_pressed ? std::min(100, m_highlight + dt) : std::max(0, m_highlight - dt);
  m_scroll->update(dt);
}

void ap_BriefingBubble::render(m3g_Graphics3D* g3d) {
  if (m_localTime < 0 || g3d == nullptr || m_node == nullptr) return;
  g3d->render(m_node, &m_placeTransform);
  // The text waits for the pop-up to end and disappears once closing brings local time below
  // OpenTime.
  if (m_localTime > OpenTime - 1 && m_label != nullptr)
    m_label->paint(g3d, &m_placeTransform, static_cast<int32_t>(m_scroll->position), nullptr);
}

void ap_BriefingBubble::drawTouchAreas(mid_Graphics* g) {
  const float normalised[4] = {m_textRect.left, m_textRect.top, m_textRect.width, m_textRect.height};
  int32_t pixels[4];
  ap_RES::toPixelRect(normalised, pixels);
  g->fillRect(pixels[0], pixels[1], pixels[2], pixels[3], 0);
}

bool ap_BriefingBubble::onKey(int32_t key) {
  if (key == 0 && m_upArrow != nullptr && m_upArrow->isRenderingEnabled()) {
    // Up raises the position, because the first line sits at the maximum of the range. The step is
    // cut short at the end.
    m_scroll->setPosition(std::min(m_scroll->getMax(), m_scroll->position + 15.5f));
    return true;
  }
  if (key == 1 && m_downArrow != nullptr && m_downArrow->isRenderingEnabled()) {
    m_scroll->setPosition(std::max(m_scroll->getMin(), m_scroll->position - 15.5f));
    return true;
  }
  return false;
}

bool ap_BriefingBubble::hits(const ap_RectF& rect, int32_t x, int32_t y) const {
  float point[2] = {static_cast<float>(x), static_cast<float>(y)};
  ap_RES::toNormalizedPoint(point);
  ap_PointF p;
  p.set(point[0], point[1]);
  return rect.contains(p);
}

// Only the special shape answers true. Pressing the text of another shape starts a scroll but
// answers false, so the remaining bubbles are still asked.
bool ap_BriefingBubble::onPointerPressed(int32_t x, int32_t y) {
  if (m_localTime <= OpenTime - 1) return false;
  if (hits(m_textRect, x, y)) m_scroll->beginDrag(y);
  if (m_shape == SpecialShape && hits(m_hitRect, x, y)) {
    m_pressed = true;
    return true;
  }
  return false;
}

void ap_BriefingBubble::onPointerDragged(int32_t x, int32_t y) {
  m_scroll->dragTo(y);
  // Leaving the button cancels the press; sliding back onto it does not bring it back.
  if (m_pressed && !hits(m_hitRect, x, y)) m_pressed = false;
}

void ap_BriefingBubble::onPointerReleased(int32_t x, int32_t y) {
  m_scroll->endDrag(y);
  if (!m_pressed) return;
  // The press ends here in either case, but the story ends only if the finger is still on the
  // button.
  m_pressed = false;
  if (!hits(m_hitRect, x, y)) return;
  if (ap_Midlet* midlet = ap_Midlet::getInstance()) {
    if (midlet->getSound() != nullptr) midlet->getSound()->play(68, 68);
    if (midlet->getVibration() != nullptr) midlet->getVibration()->play(0);
  }
  m_briefing->finish();
}

// --- the pools ----------------------------------------------------------------

com_ClassInfo* ap_BriefingBubbles::getClassInfo() {
  return com_ClassInfo::define<ap_BriefingBubbles, mid_Object>("ap_BriefingBubbles");
}
com_ClassInfo* ap_BriefingBubbles::getClass() const { return getClassInfo(); }

ap_BriefingBubbles::ap_BriefingBubbles(ap_IBriefing* briefing) : m_briefing(briefing) {
  com_store(&m_pools, new ap_Pools(Shapes));
  com_Ref<m3g_Node> menuNode;
  m_briefing->getMenuNode(menuNode.slot());
  for (int32_t shape = 0; shape < Shapes; ++shape) {
    com_Ref<m3g_Object3D> found;
    findBubbleObject(found.slot(), menuNode.get(), ShapeTemplates[shape]);
    com_Ref<m3g_Node> shapeTemplate;
    com_guardedCast(shapeTemplate.slot(), found.get());
    // The first missing template stops the loop. Earlier shapes keep their pools; this one and the
    // later ones have none, and onPageActivated() logs and skips the records that ask for them.
    if (!shapeTemplate) {
      com_LogStream& log = bubbleErrorLog();
      log.write("ap_BriefingBubbles::ap_BriefingBubbles(): ");
      log.write("bubble idx = ");
      log.write(shape);
      log.write(" is not found in ");
      log.write("briefing menu mesh\n");
      return;
    }
    jgp_Pool* pool = m_pools->add(shape, PerShape, 0);
    for (int32_t i = 0; pool != nullptr && i < PerShape; ++i)
      pool->add(com_Ref<ap_BriefingBubble>(new ap_BriefingBubble(m_briefing, shapeTemplate.get(), shape)).get());
    // Done after copying, so the menu stops drawing the original while the copies carry the flag
    // it had before.
    shapeTemplate->setRenderingEnable(false);
  }
}

ap_BriefingBubbles::~ap_BriefingBubbles() { com_clear(&m_pools); }

// The cast holds because the constructor puts nothing but ap_BriefingBubble objects into these
// pools.
template <class F>
bool ap_BriefingBubbles::forActive(F f) const {
  return m_pools->forEachActive(
      [&f](jgp_PoolEntity* entity, jgp_Pool* pool) { return f(static_cast<ap_BriefingBubble*>(entity), pool); });
}

void ap_BriefingBubbles::onPageActivated(const ap_BriefingPageData& page) {
  // Closing bubbles keep their places in the pool, so the old and the new page share the eight of
  // each shape. With five still closing, three are left, and a fourth record of that shape is
  // logged and skipped.
  closeAll();
  for (int32_t b = 0; b < page.getNumBubbles(); ++b) {
    const ap_BriefingBubbleData record = page.getBubble(b);
    com_Ref<jgp_Pool> pool;
    m_pools->findPool(pool.slot(), record.getShape());
    if (!pool) {
      com_LogStream& log = bubbleErrorLog();
      log.write("ap_BriefingBubbles::onPageActivated(): pool ");
      log.write("is not found for ");
      log.write(record.getShape());
      log.write("\n");
      continue;
    }
    com_Ref<jgp_PoolEntity> taken;
    pool->take(taken.slot());
    if (!taken) {
      com_LogStream& log = bubbleErrorLog();
      log.write("ap_BriefingBubbles::onPageActivated(): too ");
      log.write("many objects for ");
      log.write(record.getShape());
      log.write("\n");
      continue;
    }
    static_cast<ap_BriefingBubble*>(taken.get())->activate(record);
  }
}

void ap_BriefingBubbles::closeAll() {
  forActive([](ap_BriefingBubble* b, jgp_Pool*) {
    b->startClose();
    return false;
  });
}

// Empties the pools at once, without the closing animation that closeAll() starts.
void ap_BriefingBubbles::freeAll() { m_pools->freeAll(); }

// More than a clean-up: this runs each bubble's update(), which poses and places it, and releases
// those that answer false.
void ap_BriefingBubbles::removeFinished() {
  forActive([](ap_BriefingBubble* b, jgp_Pool* pool) {
    if (!b->update()) pool->release(b);
    return false;
  });
}

// Works from elapsed time and not from the scene clock, so scrolling and highlight go on even
// while that clock stands still.
void ap_BriefingBubbles::update(int32_t dt) {
  forActive([dt](ap_BriefingBubble* b, jgp_Pool*) {
    b->tick(dt);
    return false;
  });
}

void ap_BriefingBubbles::render(m3g_Graphics3D* g3d) {
  forActive([g3d](ap_BriefingBubble* b, jgp_Pool*) {
    b->render(g3d);
    return false;
  });
}

void ap_BriefingBubbles::drawTouchAreas(mid_Graphics* g) {
  forActive([g](ap_BriefingBubble* b, jgp_Pool*) {
    b->drawTouchAreas(g);
    return false;
  });
}

bool ap_BriefingBubbles::onKey(int32_t key) {
  return forActive([key](ap_BriefingBubble* b, jgp_Pool*) { return b->onKey(key); });
}

bool ap_BriefingBubbles::onPointerPressed(int32_t x, int32_t y) {
  return forActive([x, y](ap_BriefingBubble* b, jgp_Pool*) { return b->onPointerPressed(x, y); });
}

void ap_BriefingBubbles::onPointerDragged(int32_t x, int32_t y) {
  forActive([x, y](ap_BriefingBubble* b, jgp_Pool*) {
    b->onPointerDragged(x, y);
    return false;
  });
}

void ap_BriefingBubbles::onPointerReleased(int32_t x, int32_t y) {
  forActive([x, y](ap_BriefingBubble* b, jgp_Pool*) {
    b->onPointerReleased(x, y);
    return false;
  });
}

// Bubbles that are still closing count too, until removeFinished() releases them.
int32_t ap_BriefingBubbles::getNumActive() const {
  int32_t n = 0;
  forActive([&n](ap_BriefingBubble*, jgp_Pool*) {
    ++n;
    return false;
  });
  return n;
}

void ap_BriefingBubbles::getActive(ap_BriefingBubble** out, int32_t index) const {
  com_clear(out);
  int32_t i = 0;
  forActive([&](ap_BriefingBubble* b, jgp_Pool*) {
    // The index follows the visiting order. A negative or too large one matches nothing and leaves
    // the output null.
    if (i++ != index) return false;
    com_store(out, b);
    return true;
  });
}
