/*
 * Plays a story scene page by page on a millisecond clock. setPage turns a page's frame numbers
 * into times and activates its objects and bubbles; update then poses the layout scene, updates
 * both and moves the clock. close starts a second clock, m_downTime, which runs the "global_down"
 * animation while the bubbles close. Pointer and key input goes to the bubbles, and loadState
 * works on a briefing already built from its story data.
 */
#include "ap_Briefing.h"

#include <algorithm>

#include "ap_APGameCanvas.h"
#include "ap_BriefingBubbles.h"
#include "ap_BriefingObjects.h"
#include "ap_Menu.h"
#include "ap_RMS.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsGame.h"
#include "ap_UtilsM3G.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_World.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"

namespace {

com_LogStream& storyInfoLog() { return com_LogStream::get(com_LogStream::Information); }
com_LogStream& storyErrorLog() { return com_LogStream::get(com_LogStream::Error); }

void storyText(com_LogStream& log, const char16_t* text) {
  if (text != nullptr) log.write(text);
}

// The menu manager of the running canvas, or null (tests without one).
ap_Menu* briefingMenu() {
  ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance();
  return canvas != nullptr ? canvas->getMenu() : nullptr;
}

}  // namespace

com_ClassInfo* ap_IBriefing::getClassInfo() {
  return com_ClassInfo::define<ap_IBriefing, com_Interface>("ap_IBriefing");
}
com_ClassInfo* ap_BriefingListener::getClassInfo() {
  return com_ClassInfo::define<ap_BriefingListener, com_Interface>("ap_BriefingListener");
}
com_ClassInfo* ap_BriefingResources::getClassInfo() {
  return com_ClassInfo::define<ap_BriefingResources, ap_GameResources>("ap_BriefingResources");
}
com_ClassInfo* ap_BriefingResources::getClass() const { return getClassInfo(); }

com_ClassInfo* ap_Briefing::getClassInfo() {
  return com_ClassInfo::define<ap_Briefing, mid_Object, ap_IBriefing>("ap_Briefing");
}
com_ClassInfo* ap_Briefing::getClass() const { return getClassInfo(); }

// The order matters: the resources load the texture and the layout world, the objects and bubbles
// must exist before setPage activates them, and initGlobalDown searches the loaded world.
ap_Briefing::ap_Briefing(ap_BriefingData data, m3g_Node* menuNode, ap_BriefingListener* listener,
                         ap_BriefingResources* resources)
    : m_data(data), m_listener(listener) {
  com_LogStream& log = storyInfoLog();
  log.write("ap_Briefing::ap_Briefing() starts\n");
  com_store(&m_menuNode, menuNode);
  log.write("Initializing ap_BriefingResources()...\n");
  if (resources != nullptr)
    com_store(&m_resources, resources);
  else
    com_store(&m_resources, new ap_BriefingResources());
  com_Ref<mid_String> efab(new mid_String(u"/efab.ctx"));
  m_resources->loadTex(&m_particleTextures[1], efab.get());
  if (m_particleTextures[1] != nullptr) m_particleTextures[1]->setTranslation(0.0f, 0.0f, 0.0f);
  const char16_t* layout = m_data ? m_data.getLayoutFile() : nullptr;
  log.write("Loading ");
  storyText(log, layout);
  log.write("()...\n");
  if (layout != nullptr) {
    com_Ref<mid_String> name(new mid_String(layout));
    m_resources->loadM3G(&m_world, name.get(), nullptr, nullptr);
  }
  log.write("Initializing ap_BriefingObjects()...\n");
  com_store(&m_objects, new ap_BriefingObjects(this));
  log.write("Initializing ap_BriefingBubbles()...\n");
  com_store(&m_bubbles, new ap_BriefingBubbles(this));
  log.write("Setting 0 page...\n");
  setPage(0);
  log.write("initGlobalDown()...\n");
  initGlobalDown();
  log.write("ap_Briefing::ap_Briefing() ends\n");
}

// The bubbles and objects were built with a pointer to this briefing, so they go before the world
// and the resources they can reach through it.
ap_Briefing::~ap_Briefing() {
  com_clear(&m_particleTextures[0]);
  com_clear(&m_particleTextures[1]);
  com_clear(&m_bubbles);
  com_clear(&m_objects);
  com_clear(&m_globalDown);
  com_clear(&m_menuNode);
  com_clear(&m_world);
  com_clear(&m_resources);
}

void ap_Briefing::getWorld(m3g_World** out) { com_store(out, m_world); }
void ap_Briefing::getMenuNode(m3g_Node** out) { com_store(out, m_menuNode); }

// Without a running canvas or menu the result is the identity.
void ap_Briefing::getCameraTransform(m3g_Transform* out) {
  out->setIdentity();
  if (ap_Menu* menu = briefingMenu()) menu->getCameraTransform(out);
}

void ap_Briefing::getCamera(m3g_Camera** out) {
  com_clear(out);
  if (ap_Menu* menu = briefingMenu()) menu->getCamera(out);
}

void ap_Briefing::loadM3G(m3g_World** out, const mid_String* file, const mid_String* texture1,
                          const mid_String* texture2) {
  m_resources->loadM3G(out, file, texture1, texture2);
}

void ap_Briefing::loadTex(m3g_Texture2D** out, const mid_String* file) { m_resources->loadTex(out, file); }

// The search goes by the hash of the name, not by its text. A miss is logged and leaves out null,
// so callers have to check for that.
void ap_Briefing::findPlaceholder(m3g_Node** out, const char16_t* name) {
  com_clear(out);
  if (m_world != nullptr && name != nullptr) {
    m3g_Object3D* found = nullptr;
    m_world->find(ap_UtilsAlg::hash(name), &found);
    com_guardedCast(out, found);
    com_clear(&found);
  }
  if (*out != nullptr) return;
  com_LogStream& log = storyErrorLog();
  log.write("ap_Briefing::findPlaceholder(): ");
  log.write("Node ");
  storyText(log, name);
  log.write(" is not found in ");
  storyText(log, m_data ? m_data.getLayoutFile() : nullptr);
  log.write("\n");
}

// Ids 0 and 1 index the texture array; any other id is logged and gives null.
void ap_Briefing::getParticleID(m3g_Texture2D** out, int32_t id) {
  com_clear(out);
  if (id == 0 || id == 1) {
    com_store(out, m_particleTextures[id]);
    return;
  }
  com_LogStream& log = storyErrorLog();
  log.write("ap_Briefing::getParticleID(): ");
  log.write("wrong id ");
  log.write(id);
  log.write("\n");
}

void ap_Briefing::finish() {
  if (m_listener != nullptr) m_listener->onBriefingFinish();
}

// Page borders, animation starts and bubble times all pass through here, so they stay comparable.
// Without a story the rate passed on is 0.
int32_t ap_Briefing::ms(int32_t frames) const {
  const int32_t rate = m_data ? m_data.getFrameRate() : 0;
  return ap_UtilsGame::toPermille(rate, frames);
}

void ap_Briefing::setPage(int32_t index) {
  // Stored even when the page does not exist, so later users of m_pageIndex must check it against
  // the page count, as loadState does.
  m_pageIndex = index;
  // A story without that page (none at all, or a damaged index) keeps the
  // clock where it is rather than reading past the page list.
  if (!m_data || index < 0 || index >= m_data.getNumPages()) return;
  const ap_BriefingPageData page = m_data.getPage(index);
  m_pageStart = ms(page.getStartFrame());
  m_pageStop = ms(page.getStopFrame());
  // The clock jumps to the page's own start; times are counted from the start of the story, not of
  // the page.
  m_time = m_pageStart;
  computePageEnd(page);
  m_objects->onPageActivated(page);
  m_bubbles->onPageActivated(page);
}

void ap_Briefing::computePageEnd(const ap_BriefingPageData& page) {
  // The page lasts until its stop frame, its latest animation start or its last bubble's opening,
  // whichever is latest. A stop at 2000 ms and an animation starting at 2500 ms give 2500, and a
  // bubble moves that on if its appear time plus BubbleOpenTime is later.
  m_pageEnd = ms(page.getStopFrame());
  // Stays 0 on a page without bubbles.
  m_bubblesEnd = 0;
  for (int32_t o = 0; o < page.getNumObjects(); ++o) {
    const ap_BriefingObjectData object = page.getObject(o);
    for (int32_t a = 0; a < object.getNumAnims(); ++a)
      m_pageEnd = std::max(m_pageEnd, ms(object.getAnim(a).getStartFrame()));
  }
  for (int32_t b = 0; b < page.getNumBubbles(); ++b) {
    const int32_t v = ms(page.getBubble(b).getAppearFrame()) + BubbleOpenTime;
    m_pageEnd = std::max(m_pageEnd, v);
    m_bubblesEnd = std::max(m_bubblesEnd, v);
  }
}

void ap_Briefing::initGlobalDown() {
  findPlaceholder(&m_globalDown, u"global_down");
  // Starts as an empty range, with min above max, so the check below can tell that no keyframes
  // were found.
  m_downRange.min = 0x7FFFFFFF;
  m_downRange.max = static_cast<int32_t>(0x80000000u);
  if (m_globalDown != nullptr) ap_UtilsM3G::getAnimRanges(m_globalDown, &m_downRange);
  // Without the node, or with no keyframes under it, the closing has no
  // length: the scene goes down at once and stays at time 0.
  if (m_downRange.min > m_downRange.max) m_downRange.min = m_downRange.max = 0;
  // The closing animation rests at its first moment until close is called.
  m_downTime = m_downRange.min;
  m_closing = false;
}

void ap_Briefing::animateScene() {
  // The layout scene holds its pose from the page's stop time, while m_time may run on for late
  // animations and bubbles.
  const int32_t t = std::min(m_time, m_pageStop);
  uint8_t handled = 0;
  if (m_world != nullptr) m_world->animate(t, &handled);
  if (m_globalDown == nullptr) return;
  // This node belongs to the world just animated with the page time, so it is set again with the
  // closing time. That reaches its children too, and the loop below puts them back on the page
  // time.
  m_globalDown->animate(m_downTime, &handled);
  if (!com_isInstance<m3g_Group>(m_globalDown)) return;
  const m3g_Group* group = static_cast<m3g_Group*>(m_globalDown);
  const int32_t n = ap_UtilsM3G::getChildCount(group);
  for (int32_t i = 0; i < n; ++i) {
    com_Ref<m3g_Node> child;
    ap_UtilsM3G::getChild(child.slot(), group, i);
    if (child) child->animate(t, &handled);
  }
}

void ap_Briefing::update(int32_t dt) {
  // The scene is posed with the time left by the previous call and the clock moves at the end, so
  // the first update after setPage shows the page's start.
  animateScene();
  m_objects->update();
  m_bubbles->removeFinished();
  m_bubbles->update(dt);
  if (m_closing) {
    // The closing runs at one and a half times normal speed: a dt of 40 moves it by 60 ms, and 33
    // by 49. The sum is made in 64 bits so that it cannot overflow before it is capped at the end
    // of the range.
    const int64_t next = static_cast<int64_t>(m_downTime) + static_cast<int64_t>(dt) * 3 / 2;
    m_downTime = static_cast<int32_t>(std::min<int64_t>(m_downRange.max, next));
  }
  // Adding unsigned and masking the top bit keeps the clock from going negative: 0x7FFFFFF0 plus
  // 32 becomes 16.
  const int32_t n = static_cast<int32_t>((static_cast<uint32_t>(m_time) + static_cast<uint32_t>(dt)) & 0x7FFFFFFFu);
  // A clock that was past the page end and has wrapped to before it is held at m_pageEnd;
  // otherwise the page would play again.
  if (m_time > m_pageEnd && n < m_pageEnd)
    m_time = m_pageEnd;
  else
    m_time = n;
}

void ap_Briefing::render(m3g_Graphics3D* g3d) {
  // The layout scene itself only places the actors and is not drawn.
  m_objects->render(g3d);
  m_bubbles->render(g3d);
}

void ap_Briefing::drawTouchAreas(mid_Graphics* g) { m_bubbles->drawTouchAreas(g); }
// Keys other than 0 and 1 are refused here and never reach the bubbles.
bool ap_Briefing::onKey(int32_t key) { return (key == 0 || key == 1) && m_bubbles->onKey(key); }
bool ap_Briefing::onPointerPressed(int32_t x, int32_t y) { return m_bubbles->onPointerPressed(x, y); }
void ap_Briefing::onPointerDragged(int32_t x, int32_t y) { m_bubbles->onPointerDragged(x, y); }
void ap_Briefing::onPointerReleased(int32_t x, int32_t y) { m_bubbles->onPointerReleased(x, y); }

void ap_Briefing::close() {
  // From the next update on, m_downTime moves towards the end of its range. The page clock keeps
  // running meanwhile.
  m_closing = true;
  m_bubbles->closeAll();
}

void ap_Briefing::saveState(mid_DataOutputStream* out) {
  // loadState reads these values in the same order. The objects come last because their state can
  // be restored only after the page is activated.
  out->writeInt(m_time);
  out->writeInt(m_pageStart);
  out->writeInt(m_pageStop);
  out->writeInt(m_pageIndex);
  out->writeInt(m_pageEnd);
  out->writeInt(m_bubblesEnd);
  out->writeBoolean(m_closing);
  out->writeInt(m_downTime);
  m_objects->saveState(out);
}

void ap_Briefing::loadState(mid_DataInputStream* in) {
  m_time = ap_UtilsRMS::readInt(in, 0, 0x7FFFFFFF);
  m_pageStart = ap_UtilsRMS::readInt(in, 0, 0x7FFFFFFF);
  m_pageStop = ap_UtilsRMS::readInt(in, 0, 0x7FFFFFFF);
  // The upper bound is kept at 0 or more, so a story without pages still gives a valid range.
  m_pageIndex = ap_UtilsRMS::readInt(in, 0, std::max(0, getNumPages() - 1));
  m_pageEnd = ap_UtilsRMS::readInt(in, 0, 0x7FFFFFFF);
  m_bubblesEnd = ap_UtilsRMS::readInt(in, 0, 0x7FFFFFFF);
  m_closing = in->readBoolean();
  // The bounds come from initGlobalDown, which the constructor has run; they are not part of the
  // saved state.
  m_downTime = ap_UtilsRMS::readInt(in, m_downRange.min, m_downRange.max);
  animateScene();
  if (!m_data || m_pageIndex >= m_data.getNumPages()) return;
  const ap_BriefingPageData page = m_data.getPage(m_pageIndex);
  // The page is activated directly and not through setPage, which would put the restored m_time
  // back to the page start. Activation comes first so that the saved object state is applied on
  // top of it.
  m_objects->onPageActivated(page);
  m_objects->loadState(in);
  m_objects->update();
  // Bubbles are not saved: a page shows its own again from their appear
  // times, a closing scene none.
  m_bubbles->freeAll();
  if (m_closing) return;
  m_bubbles->onPageActivated(page);
  // Drops the bubbles that are already over at the restored time, before the first update or
  // render.
  m_bubbles->removeFinished();
}
