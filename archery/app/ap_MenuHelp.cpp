/*
 * Runs the help screen: an index of four entries, and for each a content page whose long text
 * scrolls inside the menu's text box. The texts are assembled when the menu is constructed, while
 * the scenes come and go with loadScene and releaseScene. Choosing an entry records a pending page
 * and starts the leave transition; goToTargetMenu then swaps the page in and enters again, and
 * handleEvent lays it out once isPageVisible turns true. That layout measures how far the text
 * overflows the box, and the scroll range, scroll bar and blob scale follow from that height.
 */
#include "ap_MenuHelp.h"

#include <algorithm>
#include <cmath>

#include "ap_APGameCanvas.h"
#include "ap_Menu.h"
#include "ap_MenuNodes.h"
#include "ap_MenuResources.h"
#include "ap_RES.h"
#include "ap_RMS.h"
#include "ap_TextLabel.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsM3G.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_World.h"
#include "m3g/mid_Graphics.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"
#include "midp/mid_StringBuffer.h"

namespace {

constexpr int32_t HelpHighlight = static_cast<int32_t>(0xFFC8C8C8u);
constexpr int32_t HelpLabelFlags = ap_TextLabel::CentreV | ap_TextLabel::CentreH;
// A content page is drawn from this far into the menu's entry.
constexpr int32_t PageShowDelay = 1500;
// Title text ids by page number. Entry 0 belongs to the index, so page 3 is titled with text 264.
constexpr int32_t PageTitles[ap_MenuHelp::PageCount] = {54, 262, 263, 264, 265};
constexpr int32_t StereoPicture = 41;
constexpr int32_t MonoPicture = 44;

// A missing text still leaves its separator in the buffer, so the following texts keep their
// place.
void appendText(mid_StringBuffer* buffer, int32_t id, const char16_t* after) {
  com_Ref<mid_String> text;
  ap_RES::getText(text.slot(), id);
  if (text) buffer->append(text.get());
  buffer->append(after);
}

void bufferText(mid_StringBuffer* buffer, mid_String** out) { buffer->toString(out); }

// The controls' lines 231..238; line 237 (stereo 3D) only where the
// display has stereo, and then the last line takes its number 7.
void controlsText(mid_String** out, bool stereo) {
  // The built string belongs to the caller, who has to clear it; the buffer goes away with this
  // scope.
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer(256));
  for (int32_t id = 231; id <= 236; ++id) appendText(buffer.get(), id, u"\n");
  if (stereo) {
    appendText(buffer.get(), 237, u"\n");
    appendText(buffer.get(), 238, u"\n");
  } else {
    com_Ref<mid_String> last;
    ap_RES::getText(last.slot(), 238);
    com_Ref<mid_StringBuffer> renumbered(new mid_StringBuffer(last.get()));
    // A shorter string has no character at index 3 to replace and is appended unchanged.
    if (renumbered->length() > 3) {
      // The line's number sits at index 3, after its style tag "<N>".
      com_Ref<mid_String> head, tail;
      // For a line "<1>8 Foo" the head is "<1>", the 8 at index 3 is dropped and the tail is "
      // Foo", which gives "<1>7 Foo".
      last->substring(head.slot(), 0, 3);
      last->substring(tail.slot(), 4);
      buffer->append(head.get());
      buffer->append(u'7');
      buffer->append(tail.get());
    } else if (last) {
      buffer->append(last.get());
    }
    buffer->append(u"\n");
  }
  bufferText(buffer.get(), out);
}

void scoresText(mid_String** out) {
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer(256));
  // Joined by spaces instead of newlines, so the three texts run on as one flow unless they hold
  // breaks themselves.
  for (int32_t id = 241; id <= 243; ++id) appendText(buffer.get(), id, u" ");
  bufferText(buffer.get(), out);
}

void bonusesText(mid_String** out) {
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer(256));
  for (int32_t id = 245; id <= 256; ++id) {
    com_Ref<mid_String> text;
    ap_RES::getText(text.slot(), id);
    // Skipped before the newline is added, so an unused id in the range leaves no blank line.
    if (!text || text->length() == 0) continue;
    buffer->append(text.get());
    buffer->append(u"\n");
  }
  bufferText(buffer.get(), out);
}

void aboutText(mid_String** out) {
  com_Ref<mid_String> text;
  ap_RES::getText(text.slot(), 261);
  com_Ref<mid_String> pattern(new mid_String("%%VERSION%%"));
  com_Ref<mid_String> version(new mid_String("1.0.1"));
  // The version is filled in while the text is built, so the label is handed the finished string.
  ap_UtilsAlg::replace(out, text.get(), pattern.get(), version.get());
}

// Clears the output first: it ends up null both when the name is not found and when the node is
// not a mesh, and callers need to test just that.
void findMesh(m3g_Mesh** out, m3g_Object3D* root, const char16_t* name) {
  com_clear(out);
  com_Ref<m3g_Node> node;
  ap_findMenuNode(node.slot(), root, name);
  if (com_isInstance<m3g_Mesh>(node.get())) com_guardedCast(out, node.get());
}

// Answers false while there is no canvas or no screen graphics yet. The menu's constructor asks
// once, so the controls page keeps that answer for its whole life.
bool helpStereoSupported() {
  ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance();
  mid_Graphics* graphics = canvas != nullptr ? canvas->getScreenGraphics() : nullptr;
  return graphics != nullptr && graphics->isStereoSupported() != 0;
}

void helpRepaint() {
  if (ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance()) canvas->requestRepaint();
}

}  // namespace

// --- pages -------------------------------------------------------------------

com_ClassInfo* ap_HelpPage::getClassInfo() { return com_ClassInfo::define<ap_HelpPage, mid_Object>("ap_HelpPage"); }
com_ClassInfo* ap_HelpPage::getClass() const { return getClassInfo(); }

// Needs no scene: the label is built from the text alone and is tied to its node later, by
// loadScene.
ap_HelpPage::ap_HelpPage(const char16_t* textNode, const mid_String* text, int32_t flags) {
  com_store(&m_label, new ap_TextLabel(textNode, text, flags, true, nullptr, false));
}

ap_HelpPage::~ap_HelpPage() {
  com_clear(&m_boxMesh);
  com_clear(&m_pageScene);
  com_clear(&m_label);
}

// Shared by the subclasses' load methods, which differ in the resource number. Without resources
// the scene stays null; render, baseHeight and drawLabel test for that.
void ap_HelpPage::loadScene(ap_MenuResources* resources, int32_t resource) {
  com_clear(&m_pageScene);
  if (resources != nullptr) resources->loadM3G(&m_pageScene, resource);
  m_label->bindNodes(m_pageScene);
}

// The base page has no scene number of its own, so there is nothing to load here; a subclass calls
// loadScene with its resource.
void ap_HelpPage::load(ap_MenuResources* resources) { (void)resources; }

// The label is unbound while the scene still exists, and the scene is passed to the resources
// before this page drops its own reference. The text stays in the label, ready for the next load.
void ap_HelpPage::unload(ap_MenuResources* resources) {
  m_label->unbind();
  com_clear(&m_boxMesh);
  m_bound = false;
  if (m_pageScene != nullptr && resources != nullptr) resources->unloadM3G(m_pageScene);
  com_clear(&m_pageScene);
}

// The transform already contains the scroll offset. The position is passed along as well because
// drawLabel has to take that offset out of the clip box again.
void ap_HelpPage::render(m3g_Graphics3D* g3d, m3g_Transform* transform, float position) {
  if (g3d == nullptr || m_pageScene == nullptr) return;
  g3d->render(static_cast<m3g_Node*>(m_pageScene), transform);
  drawLabel(g3d, transform, m_label, m_pageScene, position);
}

// Records the box rectangle in camera space, which baseHeight later compares with the text. It
// therefore has to run before getHeight.
void ap_HelpPage::bind(m3g_Mesh* boxMesh, m3g_Camera* camera) {
  m3g_Transform toCamera;
  if (boxMesh != nullptr && camera != nullptr) boxMesh->getTransformTo(camera, &toCamera);
  // Reset first because rectOf leaves its output untouched on failure; without a usable box the
  // rectangle is empty instead of left over from the previous binding.
  m_boxRect = ap_RectF();
  rectOf(boxMesh, &toCamera, &m_boxRect);
  com_store(&m_boxMesh, boxMesh);
  m_bound = true;
}

bool ap_HelpPage::rectOf(m3g_Node* node, const m3g_Transform* transform, ap_RectF* out) {
  if (!com_isInstance<m3g_Mesh>(node)) return false;
  com_Ref<m3g_Mesh> mesh;
  com_guardedCast(mesh.slot(), node);
  float min[4], max[4];
  if (!ap_UtilsM3G::getBoundingBox(mesh.get(), min, max)) return false;
  // Two opposite corners are carried through the transform, which describes the box fully as long
  // as the transform keeps edges parallel to the axes.
  float a[4] = {min[0], min[1], min[2], 1.0f};
  float b[4] = {max[0], max[1], max[2], 1.0f};
  if (transform != nullptr) {
    transform->transform(a);
    transform->transform(b);
  }
  // Minimum and absolute difference keep the size positive when the transform mirrors an axis: x
  // from -1 to 2 mirrored becomes 1 and -2, giving left -2 and width 3.
  out->left = std::min(a[0], b[0]);
  out->top = std::min(a[1], b[1]);
  out->width = std::fabs(b[0] - a[0]);
  out->height = std::fabs(b[1] - a[1]);
  return true;
}

// The transform must lead to camera space, the space m_boxRect was measured in. Returns 0 when the
// text node or the scene is absent.
float ap_HelpPage::baseHeight(m3g_Transform* transform) {
  com_Ref<m3g_Node> text;
  m_label->getTextNode(text.slot());
  if (!text || m_pageScene == nullptr) return 0.0f;
  // Works on a copy, since the caller goes on using its own transform.
  m3g_Transform t(*transform);
  m3g_Transform inScene;
  text->getTransformTo(m_pageScene, &inScene);
  t.postMultiply(inScene);
  ap_RectF r;
  rectOf(text.get(), &t, &r);
  // With the box bottom at -3 and the text top at 2 this is -3 - 2 + 0.5 = -4.5. Adding a text
  // height of 8 gives 3.5: the 3 units that hang below the box plus the margin. A text that fits
  // gives a negative sum, which layoutPage turns into 0.
  return m_boxRect.top - (r.top + r.height) + 0.5f;
}

float ap_HelpPage::getHeight(m3g_Transform* transform) { return baseHeight(transform) + m_label->getSceneHeight(); }

// Draws the label clipped to the menu's text box. The text moves with the scroll while the box
// must not, so the two need different transforms.
void ap_HelpPage::drawLabel(m3g_Graphics3D* g3d, m3g_Transform* transform, ap_TextLabel* label, m3g_World* scene,
                            float position) {
  com_Ref<m3g_Node> text;
  label->getTextNode(text.slot());
  if (!text || scene == nullptr) return;
  // The label's paint multiplies the text node's global transform back in.
  m3g_Transform m(*transform);
  m3g_Transform toScene;
  text->getTransformTo(scene, &toScene);
  m.postMultiply(toScene);
  m3g_Transform global(toScene);
  // The text node's transform and its inverse cancel out, leaving the caller's transform for paint
  // to extend. If the matrix cannot be inverted, this step is left out.
  if (global.invert()) m.postMultiply(global);
  // The box in the text's glyph space, moved against the scroll so that
  // it stays in place.
  m3g_Transform c;
  c.postTranslate(0.0f, -position, 0.0f);
  m3g_Transform fromScene;
  scene->getTransformTo(text.get(), &fromScene);
  c.postMultiply(fromScene);
  ap_Rect clip;
  if (m_boxMesh != nullptr) label->getNodeScreenRect(m_boxMesh, &clip, &c);
  label->paint(g3d, &m, 0, &clip);
}

com_ClassInfo* ap_HelpControls::getClassInfo() {
  return com_ClassInfo::define<ap_HelpControls, ap_HelpPage>("ap_HelpControls");
}
com_ClassInfo* ap_HelpControls::getClass() const { return getClassInfo(); }

namespace {
mid_String* madeText(void (*make)(mid_String**)) {
  mid_String* text = nullptr;
  make(&text);
  return text;
}
mid_String* madeControls(bool stereo) {
  mid_String* text = nullptr;
  controlsText(&text, stereo);
  return text;
}
// Hands a made text to a page's constructor and drops the maker's
// reference once the label holds its own.
struct HeldText {
  explicit HeldText(mid_String* text) : text(text) {}
  ~HeldText() { com_clear(&text); }
  mid_String* text;
};
}  // namespace

// The HeldText temporary lives until the base constructor has returned, so the text remains valid
// while the label is being built from it.
ap_HelpControls::ap_HelpControls(bool stereoSupported)
    : ap_HelpPage(u"tbox_controls", HeldText(madeControls(stereoSupported)).text, 0), m_stereo(stereoSupported) {}

ap_HelpControls::~ap_HelpControls() { com_clear(&m_picture); }

// The scene comes with one picture mesh, whose texture is exchanged here for the one that matches
// the stereo support found at construction.
void ap_HelpControls::load(ap_MenuResources* resources) {
  loadScene(resources, 76);
  findMesh(&m_picture, m_pageScene, u"hlp");
  if (m_picture == nullptr || resources == nullptr) return;
  // The userId carries the texture key, so it changes between the two calls: the old texture is
  // let go under its old key and the new one is bound under the new key.
  resources->unbindTextures(m_picture);
  m_picture->userId = ap_MenuResources::getTextureKey(m_stereo ? StereoPicture : MonoPicture);
  resources->bindTextures(m_picture);
}

void ap_HelpControls::unload(ap_MenuResources* resources) {
  com_clear(&m_picture);
  ap_HelpPage::unload(resources);
}

com_ClassInfo* ap_HelpScores::getClassInfo() {
  return com_ClassInfo::define<ap_HelpScores, ap_HelpPage>("ap_HelpScores");
}
com_ClassInfo* ap_HelpScores::getClass() const { return getClassInfo(); }

ap_HelpScores::ap_HelpScores() : ap_HelpPage(u"tbox_score", HeldText(madeText(&scoresText)).text, 0) {}
ap_HelpScores::~ap_HelpScores() { com_clear(&m_picture); }

void ap_HelpScores::load(ap_MenuResources* resources) {
  loadScene(resources, 77);
  findMesh(&m_picture, m_pageScene, u"hl1");
}

void ap_HelpScores::unload(ap_MenuResources* resources) {
  ap_HelpPage::unload(resources);
  com_clear(&m_picture);
}

// Adds another 0.5 on top of the margin in baseHeight, so this page scrolls a little further past
// its last line.
float ap_HelpScores::getHeight(m3g_Transform* transform) {
  return baseHeight(transform) + m_label->getSceneHeight() + 0.5f;
}

com_ClassInfo* ap_HelpBonuses::getClassInfo() {
  return com_ClassInfo::define<ap_HelpBonuses, ap_HelpPage>("ap_HelpBonuses");
}
com_ClassInfo* ap_HelpBonuses::getClass() const { return getClassInfo(); }

ap_HelpBonuses::ap_HelpBonuses() : ap_HelpPage(u"tbox_bonuses", HeldText(madeText(&bonusesText)).text, 1) {}

void ap_HelpBonuses::load(ap_MenuResources* resources) { loadScene(resources, 78); }

float ap_HelpBonuses::getHeight(m3g_Transform* transform) {
  // Drops the fraction of the text height before adding the margin: a height of 8.6 counts as 8 +
  // 0.75 = 8.75, where the about page would take 9.35.
  return baseHeight(transform) + std::trunc(m_label->getSceneHeight()) + 0.75f;
}

com_ClassInfo* ap_HelpAbout::getClassInfo() { return com_ClassInfo::define<ap_HelpAbout, ap_HelpPage>("ap_HelpAbout"); }
com_ClassInfo* ap_HelpAbout::getClass() const { return getClassInfo(); }

ap_HelpAbout::ap_HelpAbout() : ap_HelpPage(u"tbox_about", HeldText(madeText(&aboutText)).text, 1) {}

void ap_HelpAbout::load(ap_MenuResources* resources) { loadScene(resources, 79); }

float ap_HelpAbout::getHeight(m3g_Transform* transform) {
  return baseHeight(transform) + m_label->getSceneHeight() + 0.75f;
}

// --- the menu ------------------------------------------------------------------

com_ClassInfo* ap_MenuHelp::getClassInfo() {
  return com_ClassInfo::define<ap_MenuHelp, ap_SceneMenu, ap_TouchScrollListener>("ap_MenuHelp");
}
com_ClassInfo* ap_MenuHelp::getClass() const { return getClassInfo(); }

// Builds what outlives a showing: the items, the index labels, the scroller and the four pages
// with their texts. Nothing here needs a loaded scene.
ap_MenuHelp::ap_MenuHelp(jgp_WindowBase* root) : ap_SceneMenu(root, PageTitles[0]) {
  m_inputLead = 2000;
  m_itemsHideRange[0] = 0;
  m_itemsHideRange[1] = 1500;
  m_itemsChangeRange[0] = 5000;
  m_itemsChangeRange[1] = 6000;
  com_store(&m_items, new ap_MenuItemContainer(this, ItemCount));
  m_items->initItem(0, u"touch_back", u"anim_back", 0, false, false, HelpHighlight);
  m_items->initItem(1, nullptr, u"ppr_mover", 0, false, false, HelpHighlight);
  static const char16_t* const Touch[4] = {u"touch_controls", u"touch_scoring", u"touch_bonuses", u"touch_about"};
  static const char16_t* const Text[4] = {u"text_controls", u"text_scoring", u"text_bonuses", u"text_about"};
  // Entry i is item i + 2, is named by text 56 + i and opens page i + 1. For i = 2 that is item 4,
  // text 58 and page 3, the bonuses; onItemClicked relies on this spacing.
  for (int32_t i = 0; i < 4; ++i) {
    m_items->initItem(i + 2, Touch[i], Text[i], 0, false, true, HelpHighlight);
    com_Ref<mid_String> name;
    ap_RES::getText(name.slot(), 56 + i);
    com_store(&m_pageNames[i], new ap_TextLabel(Text[i], name.get(), HelpLabelFlags, false, nullptr, false));
    m_items->setItemLabel(i + 2, m_pageNames[i]);
  }
  m_items->setItemStateAnim(0, 0, 3000, 4000);
  com_store(&m_scroll, new ap_TouchScroll(this));
  // Slot 0 stays null because the index has no page object, so m_pages[m_page] may be used only
  // after page 0 has been ruled out.
  com_store(&m_pages[1], new ap_HelpControls(helpStereoSupported()));
  com_store(&m_pages[2], new ap_HelpScores());
  com_store(&m_pages[3], new ap_HelpBonuses());
  com_store(&m_pages[4], new ap_HelpAbout());
}

ap_MenuHelp::~ap_MenuHelp() {
  // Comes first because it unloads the pages through m_pages, which the next line clears.
  releaseScene();
  for (ap_HelpPage*& page : m_pages) com_clear(&page);
  for (ap_TextLabel*& label : m_pageNames) com_clear(&label);
  com_clear(&m_scroll);
}

// State 3, set by a click, does not count, so the text disappears as soon as the menu starts to
// leave.
bool ap_MenuHelp::isPageVisible() const {
  if (m_page == 0) return false;
  return m_transition.state == 1 || (m_transition.state == 2 && m_transition.elapsed >= PageShowDelay);
}

// Scales the scroll position to clip time: with an overflow of 3.5 the scale is 2100 / 3.5 = 600,
// so position 1.75 gives 1050 ms, the middle of the clip.
int32_t ap_MenuHelp::blobTime() const { return static_cast<int32_t>(m_scroll->position * m_blobScale); }

void ap_MenuHelp::updateTitle() { setTitle(PageTitles[m_page >= 0 && m_page < PageCount ? m_page : 0], 0); }

void ap_MenuHelp::loadScene() {
  // Makes a repeated call harmless: the previous scene and nodes are given back before new ones
  // are stored.
  releaseScene();
  if (m_resources == nullptr) return;
  m_resources->loadM3G(&m_scene, SceneResource);
  if (m_scene == nullptr) return;
  initItems(m_items, m_scene);
  ap_findMenuNode(&m_box, m_scene, u"tbox_help");
  updateTitle();
  // The box is kept for its geometry, which positions, measures and clips the text; the mesh
  // itself is not meant to be drawn.
  if (m_box != nullptr) m_box->setRenderingEnable(false);
  com_store(&m_sceneCamera, m_scene->getActiveCamera());
  for (int32_t i : {4, 3, 1, 2}) m_pages[i]->load(m_resources);
  ap_findMenuNode(&m_scrollBar, m_scene, u"scroll_bar");
  ap_findMenuNode(&m_blob, m_scene, u"scroller_blob");
  // Last, because it uses the box, the camera, the page scenes, the scroll bar and the blob found
  // above. On the index it just hides the scroll bar.
  layoutPage();
}

void ap_MenuHelp::releaseScene() {
  if (m_scene != nullptr && m_resources != nullptr) m_resources->unloadM3G(m_scene);
  com_clear(&m_scene);
  if (m_items != nullptr) m_items->clear();
  com_clear(&m_box);
  com_clear(&m_sceneCamera);
  com_clear(&m_scrollBar);
  com_clear(&m_blob);
  // Pages without a scene are passed over, so a second release, such as the one loadScene starts
  // with, does not unload them again.
  for (int32_t i : {4, 3, 1, 2})
    if (m_pages[i] != nullptr && m_pages[i]->getPageScene() != nullptr) m_pages[i]->unload(m_resources);
}

// Fits the current page to the box and restarts its scroll at the top. It has to run again
// whenever the page or the scene changes, since the overflow depends on both.
void ap_MenuHelp::layoutPage() {
  if (!isPageVisible() || m_scene == nullptr) {
    if (m_scrollBar != nullptr) m_scrollBar->setRenderingEnable(false);
    return;
  }
  ap_HelpPage* page = m_pages[m_page];
  com_Ref<m3g_Mesh> boxMesh;
  if (com_isInstance<m3g_Mesh>(m_box)) com_guardedCast(boxMesh.slot(), m_box);
  page->bind(boxMesh.get(), m_scene->getActiveCamera());
  m_pageTransform.setIdentity();
  // Here the box is taken into camera space, to match the rectangle that bind has just measured;
  // paintExtra fills the same member with a scene-space transform for drawing.
  if (m_box != nullptr && m_sceneCamera != nullptr) m_box->getTransformTo(m_sceneCamera, &m_pageTransform);
  float h = page->getHeight(&m_pageTransform);
  // A negative overflow means the text ends above the bottom of the box. It becomes 0 so that the
  // scroll range is not reversed.
  if (h < 0.0f) {
    h = 0.0f;
    m_scrollable = false;
  } else {
    m_scrollable = h > 0.0f;
  }
  if (m_scrollBar != nullptr) m_scrollBar->setRenderingEnable(m_scrollable);
  // The fixed 1.0 avoids a division by zero when there is nothing to scroll.
  m_blobScale = m_scrollable ? BlobClip / h : 1.0f;
  setupScroll(h);
  uint8_t handled = 1;
  if (m_blob != nullptr) m_blob->animate(0, &handled);
}

void ap_MenuHelp::setupScroll(float height) {
  // A drag downwards lowers the position.
  m_scroll->unitsPerPixel = -(6.0f / static_cast<float>(ap_RES::getUsedHeight()));
  m_scroll->setPosition(0.0f);
  m_scroll->setRange(0.0f, height, 2.0f, -1.0f);
  m_scroll->snapGain = 7.0f;
  m_scroll->snapMinSpeed = 3.5f;
  m_scroll->dragSmoothing = 0.01f;
  m_scroll->friction = 1.0f;
  m_scroll->minSpeed = 0.2f;
  m_scroll->maxSpeed = 20.0f;
}

void ap_MenuHelp::paintExtra(m3g_Graphics3D* g3d) {
  if (g3d == nullptr || m_scene == nullptr) return;
  const bool visible = isPageVisible();
  // The blob is a node of the menu scene, so it has to be posed before that scene is rendered.
  if (visible && m_blob != nullptr) {
    uint8_t handled = 1;
    m_blob->animate(blobTime(), &handled);
  }
  m3g_Transform identity;
  g3d->render(static_cast<m3g_Node*>(m_scene), &identity);
  if (m_page == 0) {
    m_items->drawLabels(g3d, &identity);
  } else if (visible) {
    m_pageTransform.setIdentity();
    if (m_box != nullptr) m_box->getTransformTo(m_scene, &m_pageTransform);
    // A larger position moves the text up in the box's own space, which brings the lower lines
    // into view.
    m_pageTransform.postTranslate(0.0f, m_scroll->position, 0.0f);
    m_pages[m_page]->render(g3d, &m_pageTransform, m_scroll->position);
  }
}

// The index entries can be chosen on page 0 alone; on a content page their touch areas would
// otherwise still react beneath the text.
bool ap_MenuHelp::isItemEnabled(int32_t index) { return index >= 2 && index <= 5 ? m_page == 0 : true; }

// Leaves m_page alone, so the old page stays current during the leave transition. Back leads from
// a content page to the index, and from the index to the menu before, entered with
// m_backEntryState.
void ap_MenuHelp::onItemClicked(int32_t index) {
  if (index == 0) {
    setState(3);
    if (m_page == 0) {
      m_transition.targetMenu = ap_Menu::Back;
      m_transition.targetEntry = m_backEntryState;
    } else {
      m_transition.targetMenu = Id;
      m_transition.targetEntry = 2;
      m_pendingPage = 0;
      // Hidden by hand because this path does not set m_relayout, so no layoutPage call follows to
      // do it.
      if (m_scrollBar != nullptr) m_scrollBar->setRenderingEnable(false);
    }
  } else if (index >= 2 && index <= 5) {
    setState(3);
    m_transition.targetMenu = Id;
    m_transition.targetEntry = 2;
    // Item 4 asks for page 3. The layout is put off through m_relayout, as layoutPage gives up
    // early until the page is visible.
    m_pendingPage = index - 1;
    m_relayout = true;
    helpRepaint();
  }
}

// A target equal to this menu's own id means a page change: the pending page becomes current and
// the same menu enters again. Other targets go to the base class.
void ap_MenuHelp::goToTargetMenu() {
  if (m_transition.targetMenu != Id) {
    ap_MenuBase::goToTargetMenu();
    return;
  }
  m_page = m_pendingPage;
  setState(2);
  updateTitle();
}

void ap_MenuHelp::handleEvent(jgp_EventDescriptor* event, mid_Object* argument) {
  // Keeps the scroll moving between touches. The page is tested too because m_scrollable still
  // holds the last page's value after a return to the index.
  if (isTimeTick(event) && m_page != 0 && m_scrollable) m_scroll->update(ap_GameClock::frameDelta);
  ap_MenuBase::handleEvent(event, argument);
  // The flag survives the leave and the first 1500 ms of the entry, then is cleared before the
  // layout, which thus runs once for a page change.
  if (isPageVisible() && m_relayout) {
    m_relayout = false;
    layoutPage();
  }
}

// Key 1 scrolls down and key 0 up by a quarter unit, held within the range: from 3.4 with a
// maximum of 3.5 the step ends at 3.5. The key is then passed on to the base class in either case.
bool ap_MenuHelp::handleKey(int32_t key) {
  if (key != BackKey && m_scrollable) {
    if (key == 1)
      m_scroll->setPosition(std::min(m_scroll->position + KeyStep, m_scroll->getMax()));
    else if (key == 0)
      m_scroll->setPosition(std::max(m_scroll->position - KeyStep, m_scroll->getMin()));
  }
  return ap_SceneMenu::handleKey(key);
}

// Reports the press as taken whatever the base class answers, unlike the drag and release
// handlers, which return the base's result.
int32_t ap_MenuHelp::pointerPressed(int32_t x, int32_t y) {
  ap_MenuBase::pointerPressed(x, y);
  if (m_page != 0 && m_scrollable) m_scroll->beginDrag(y);
  return 1;
}

int32_t ap_MenuHelp::pointerDragged(int32_t x, int32_t y) {
  const int32_t taken = ap_MenuBase::pointerDragged(x, y);
  if (m_page != 0 && m_scrollable) {
    m_scroll->dragTo(y);
    helpRepaint();
  }
  return taken;
}

int32_t ap_MenuHelp::pointerReleased(int32_t x, int32_t y) {
  const int32_t taken = ap_MenuBase::pointerReleased(x, y);
  if (m_page != 0 && m_scrollable) m_scroll->endDrag(y);
  return taken;
}

void ap_MenuHelp::onScrollChanged() { helpRepaint(); }

// The order and the condition on the scroll block are the stored format; loadState has to mirror
// both, or the values after them are read from the wrong place.
void ap_MenuHelp::saveState(mid_DataOutputStream* out) {
  ap_MenuBase::saveState(out);
  out->writeInt(m_page);
  out->writeInt(m_pendingPage);
  out->writeBoolean(m_relayout);
  out->writeBoolean(m_scrollable);
  m_items->saveState(out, false);
  if (isPageVisible()) m_scroll->saveState(out);
  out->writeInt(m_backEntryState);
}

void ap_MenuHelp::loadState(mid_DataInputStream* in) {
  ap_MenuBase::loadState(in);
  // The bounds matter because m_page is used directly as an index into m_pages.
  m_page = ap_UtilsRMS::readInt(in, 0, PageCount - 1);
  m_pendingPage = ap_UtilsRMS::readInt(in, 0, PageCount - 1);
  m_relayout = in->readBoolean();
  m_scrollable = in->readBoolean();
  updateTitle();
  // Comes after m_page is known, since the layout depends on it, and before the scroll is read,
  // since the layout sets the position back to 0. The items also follow it, because building the
  // scene clears them first.
  if (isVisible()) loadScene();
  m_items->loadState(in);
  if (isPageVisible()) {
    m_scroll->loadState(in);
    // A text that fits its box must stay at the top, whatever position was stored.
    if (!m_scrollable) m_scroll->setPosition(0.0f);
  }
  m_backEntryState = ap_UtilsRMS::readInt(in, 0, 11);
}
