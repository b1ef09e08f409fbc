/*
 * Runs the touchable and animated items of a menu that is drawn as a 3D scene. A container owns an
 * array of items, which hold the state, and one shared handler per kind, which holds the
 * behaviour; an item's type picks its handler. bindItems() ties the items to scene nodes and must
 * come before input can hit them, and clear() undoes it. Pointer events go through the container
 * to the handlers, which change the item's flags and intervals, and the listener is told of
 * presses and clicks. Per frame, updateEnabledStates() or update() moves the intervals and poses
 * the nodes, and tick() refreshes hit rectangles, labels and disabled markers.
 */
#include "ap_MenuItems.h"

#include <algorithm>
#include <cmath>

#include "ap_APGameCanvas.h"
#include "ap_Midlet.h"
#include "ap_RES.h"
#include "ap_RMS.h"
#include "ap_Sounds.h"
#include "ap_TextLabel.h"
#include "ap_Types.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsM3G.h"
#include "ap_VibeTonz.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_World.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "standin/ap_StandIns.h"

// Does nothing when there is no canvas, so the item code can ask for a repaint without checking.
void ap_requestMenuRepaint() {
  if (ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance()) canvas->requestRepaint();
}

namespace {

// Counted reference to the object with `id` under `root`, as a node; null
// when absent or no node.
void findItemNode(m3g_Node** out, m3g_Object3D* root, int32_t id) {
  com_clear(out);
  if (root == nullptr) return;
  m3g_Object3D* found = nullptr;
  root->find(id, &found);
  // The type is tested before the cast, so a node of the wrong kind gives a plain null and no
  // pending ClassCastException.
  if (com_isInstance<m3g_Node>(found)) com_guardedCast(out, found);
  com_clear(&found);
}

// Same contract as findItemNode, for meshes: out is cleared first and stays null when the id is
// absent or belongs to something else.
void findItemMesh(m3g_Mesh** out, m3g_Object3D* root, int32_t id) {
  com_clear(out);
  if (root == nullptr) return;
  m3g_Object3D* found = nullptr;
  root->find(id, &found);
  if (com_isInstance<m3g_Mesh>(found)) com_guardedCast(out, found);
  com_clear(&found);
}

// An item's hit rectangle from its touch mesh, as the scene utilities
// project it; with transforms, the mesh is placed by `b` in the space of
// the camera placed by `a`. Unchanged when the mesh has no box.
void projectTouchMesh(m3g_Camera* camera, m3g_Mesh* mesh, const m3g_Transform* a, const m3g_Transform* b,
                      float out[4]) {
  if (camera == nullptr) return;
  ap_RectF rect;
  // Both transforms are needed for the explicit placement; with either one null the camera and
  // mesh are used as they stand.
  const bool found = a != nullptr && b != nullptr ? ap_UtilsM3G::getScreenRect(camera, a, mesh, b, &rect)
                                                  : ap_UtilsM3G::getNormalizedRect(camera, mesh, &rect);
  if (!found) return;
  out[0] = rect.left;
  out[1] = rect.top;
  out[2] = rect.width;
  out[3] = rect.height;
}

}  // namespace

// --- intervals ---------------------------------------------------------------

void ap_AnimInterval::set(int32_t start, int32_t end) {
  // Equal ends give an interval that is finished from the start, which is how a fixed pose is
  // stored.
  from = current = previous = start;
  to = end;
  finished = start == end;
}

// Moves towards `to` in whichever direction that lies. From 100 to 0, a step of 30 at 20 gives
// -10, which is below the range, so the interval ends at exactly 0. The finishing step still
// returns true, so that callers apply the last pose; later calls return false.
bool ap_AnimInterval::advance(int32_t dt) {
  if (finished) return false;
  previous = current;
  if (to >= from)
    current += dt;
  else
    current -= dt;
  const int32_t low = std::min(from, to);
  const int32_t high = std::max(from, to);
  if (current < low || current > high || current == to) {
    current = to;
    finished = true;
  }
  return true;
}

// The left and top edges belong to the rectangle, the right and bottom ones do not, so two items
// that share an edge are not both hit. A rectangle of zero width or height contains no point.
bool ap_MenuItem::contains(const float point[2]) const {
  return point[0] >= rect[0] && point[0] < rect[0] + rect[2] && point[1] >= rect[1] && point[1] < rect[1] + rect[3];
}

// Poses the node without touching the interval, so callers set the interval first and then pass
// its current time.
void ap_MenuItem::animateTo(int32_t time) {
  if (animNode == nullptr) return;
  uint8_t handled = 1;
  animNode->animate(time, &handled);
}

// --- kinds -------------------------------------------------------------------

com_ClassInfo* ap_MenuItemListener::getClassInfo() {
  return com_ClassInfo::define<ap_MenuItemListener, com_Interface>("ap_MenuItemListener");
}

com_ClassInfo* ap_MenuItemBase::getClassInfo() {
  return com_ClassInfo::define<ap_MenuItemBase, mid_Object>("ap_MenuItemBase");
}
// The virtual getClass() answers for the object's real class, while the static getClassInfo()
// answers for the class it is called on; each kind overrides the pair so that type tests can tell
// them apart.
com_ClassInfo* ap_MenuItemBase::getClass() const { return getClassInfo(); }
com_ClassInfo* ap_Click::getClassInfo() { return com_ClassInfo::define<ap_Click, ap_MenuItemBase>("ap_Click"); }
com_ClassInfo* ap_Click::getClass() const { return getClassInfo(); }
com_ClassInfo* ap_Press::getClassInfo() { return com_ClassInfo::define<ap_Press, ap_MenuItemBase>("ap_Press"); }
com_ClassInfo* ap_Press::getClass() const { return getClassInfo(); }
com_ClassInfo* ap_NoTouch::getClassInfo() { return com_ClassInfo::define<ap_NoTouch, ap_MenuItemBase>("ap_NoTouch"); }
com_ClassInfo* ap_NoTouch::getClass() const { return getClassInfo(); }
com_ClassInfo* ap_CheckBox::getClassInfo() {
  return com_ClassInfo::define<ap_CheckBox, ap_MenuItemBase>("ap_CheckBox");
}
com_ClassInfo* ap_CheckBox::getClass() const { return getClassInfo(); }
com_ClassInfo* ap_MultiAnim::getClassInfo() {
  return com_ClassInfo::define<ap_MultiAnim, ap_MenuItemBase>("ap_MultiAnim");
}
com_ClassInfo* ap_MultiAnim::getClass() const { return getClassInfo(); }
com_ClassInfo* ap_VolumeBar::getClassInfo() {
  return com_ClassInfo::define<ap_VolumeBar, ap_MenuItemBase>("ap_VolumeBar");
}
com_ClassInfo* ap_VolumeBar::getClass() const { return getClassInfo(); }

// With a light mesh, the highlight swaps the appearance of one or two meshes and colours the label
// too. Without one, only a label marked labelHighlight changes colour, and no repaint is
// requested. A label colour of -1 stands for the unhighlighted state.
void ap_MenuItemBase::setHighlight(ap_MenuItem* item, bool on) {
  if (item->lightMesh != nullptr) {
    m3g_Appearance* appearance = on ? item->highlightAppearance : item->normalAppearance;
    if (item->lightMesh->getSubmeshCount() > 0) item->lightMesh->setAppearance(0, appearance);
    if (item->lightMesh2 != nullptr && item->lightMesh2->getSubmeshCount() > 0)
      item->lightMesh2->setAppearance(0, appearance);
    if (item->label != nullptr) item->label->setColor(on ? item->highlightColor : -1);
    ap_requestMenuRepaint();
  }
  if (item->labelHighlight && item->label != nullptr) item->label->setColor(on ? item->highlightColor : -1);
  // Recorded even when there was nothing to recolour, since the pointer methods compare against
  // this flag to act on changes only.
  item->highlighted = on;
}

// Restarts state 0 from its beginning, even if it is already running, and shows the first pose at
// once instead of on the next frame.
void ap_MenuItemBase::clickAnimation(ap_MenuItem* item, bool repaintToo) {
  item->animState = 0;
  item->anim.set(item->stateAnims[0][0], item->stateAnims[0][1]);
  item->animateTo(item->anim.current);
  if (repaintToo) ap_requestMenuRepaint();
}

// Plays state 0 backwards from where the item now is. With a click interval of 0 to 300, letting
// go at 120 runs from 120 to 0; if another state or none was active, it runs from 300 to 0.
void ap_MenuItemBase::backAnimation(ap_MenuItem* item) {
  const int32_t start = item->animState != 0 ? item->stateAnims[0][1] : item->anim.current;
  item->animState = 0;
  item->anim.set(start, item->stateAnims[0][0]);
  item->animateTo(item->anim.current);
}

void ap_MenuItemBase::clickFeedback() {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  if (midlet == nullptr) return;
  if (midlet->getSound() != nullptr) midlet->getSound()->play(68, 68);
  if (midlet->getVibration() != nullptr) midlet->getVibration()->play(0);
}

// Steps the interval by the frame time whatever animState says, and returns whether the pose
// changed.
bool ap_MenuItemBase::advanceOnly(ap_MenuItem* item) {
  if (!item->anim.advance(ap_GameClock::frameDelta)) return false;
  item->animateTo(item->anim.current);
  return true;
}

void ap_MenuItemBase::finishAnim(ap_MenuItem* item) { item->anim.finish(); }

// The base setEnabled advances an unchanged item's interval only while a
// state runs; an interval set with none (a settled record read back, or
// playItemAnim on an item at rest) stays where it is.
bool ap_MenuItemBase::isAnimMoving(const ap_MenuItem* item) const {
  return !item->anim.finished && item->animState != -1;
}

// The highlight is removed before onRelease(), because that call clears the pressed flag this test
// reads.
bool ap_MenuItemBase::release(ap_MenuItem* item, const float point[2]) {
  if (item->enabled && item->pressed && item->contains(point) && item->highlighted) setHighlight(item, false);
  return onRelease(item, point);
}

// As in release(), the highlight goes first: onDrag() may clear the pressed flag when the pointer
// has left the item.
bool ap_MenuItemBase::drag(ap_MenuItem* item, const float point[2]) {
  if (item->enabled && item->pressed && !item->contains(point) && item->highlighted) setHighlight(item, false);
  return onDrag(item, point);
}

// Acts only when the pointer crosses the edge, so moving about inside an item does not swap
// appearances or request repaints.
void ap_MenuItemBase::move(ap_MenuItem* item, const float point[2]) {
  if (!item->enabled) return;
  const bool inside = item->contains(point);
  if (inside != item->highlighted) setHighlight(item, inside);
}

// Doubles as the per-frame step. An unchanged flag advances the running state, and a changed one
// starts state 1 (enabled) or 2 (disabled). Returns true when the pose may have changed, which the
// container turns into a repaint.
bool ap_MenuItemBase::setEnabled(ap_MenuItem* item, bool enabled) {
  if (enabled == item->enabled) {
    // The state is dropped one call after the interval finished, so the finishing step itself is
    // still reported as a change.
    if (item->anim.finished) {
      item->animState = -1;
      return false;
    }
    if (item->animState == -1) return false;
    item->anim.advance(ap_GameClock::frameDelta);
    item->animateTo(item->anim.current);
    return true;
  }
  item->enabled = enabled;
  // The state number is also the row of stateAnims that holds its times, so -1 must not reach the
  // next line.
  item->animState = enabled ? 1 : 2;
  item->anim.set(item->stateAnims[item->animState][0], item->stateAnims[item->animState][1]);
  if (!enabled) setHighlight(item, false);
  item->animateTo(item->anim.current);
  return true;
}

// Fixes the item at one time: the state is dropped and the interval is both ends at once, hence
// finished. An item without an animation node keeps its state and interval unchanged.
void ap_MenuItemBase::setAnimTime(ap_MenuItem* item, int32_t time) {
  if (item->animNode == nullptr) return;
  item->animState = -1;
  item->anim.set(time, time);
  item->animateTo(time);
}

// Kinds that hold no settable value ignore it; ap_CheckBox overrides this.
void ap_MenuItemBase::setValue(ap_MenuItem* /*item*/, float /*value*/) {}

// Clears the press, value and highlight but leaves the interval alone, so a running animation
// carries on.
void ap_MenuItemBase::reset(ap_MenuItem* item) {
  item->pressed = false;
  item->value = 0.0f;
  setHighlight(item, false);
}

// Builds the highlighted look as a recoloured copy and keeps the normal one for the way back. Each
// early return leaves the later fields as they were, so a mesh without an appearance or material
// gets no recoloured copy.
void ap_MenuItemBase::prepareHighlight(ap_MenuItem* item, m3g_Mesh* light, int32_t colour) {
  com_store(&item->lightMesh, light);
  if (light == nullptr || light->getSubmeshCount() == 0) return;
  com_store(&item->normalAppearance, light->getAppearance(0));
  if (item->normalAppearance == nullptr) return;
  m3g_Object3D* copy = nullptr;
  item->normalAppearance->duplicate(&copy);
  com_guardedCast(&item->highlightAppearance, copy);
  com_clear(&copy);
  if (item->highlightAppearance == nullptr) return;
  com_store(&item->srcMaterial, item->highlightAppearance->material);
  if (item->srcMaterial == nullptr) return;
  // A duplicated appearance still refers to the same material. Colouring that one would tint the
  // normal look as well, so the material is copied too.
  item->srcMaterial->duplicate(&copy);
  com_guardedCast(&item->highlightMaterial, copy);
  com_clear(&copy);
  if (item->highlightMaterial == nullptr) return;
  item->highlightMaterial->setColor(1024 | 2048, colour);
  // The copied appearance pointed at the shared material until here; now it uses the recoloured
  // one.
  com_store(&item->highlightAppearance->material, item->highlightMaterial);
}

// Looks for the light mesh below the item's own animation node, so several items may use the same
// mesh name. animNode must be set before this is called.
void ap_MenuItemBase::bind(ap_MenuItem* item) {
  m3g_Mesh* light = nullptr;
  findItemMesh(&light, item->animNode, ap_UtilsAlg::hash(u"light"));
  prepareHighlight(item, light, item->highlightColor);
  com_clear(&light);
  // The mesh still wears its normal appearance at this point, so the flag has to agree.
  item->highlighted = false;
}

void ap_MenuItemBase::unbind(ap_MenuItem* item) {
  // Must come before the references are dropped: it puts the normal appearance back on the mesh,
  // which the scene may go on using.
  setHighlight(item, false);
  com_clear(&item->highlightAppearance);
  com_clear(&item->highlightMaterial);
  com_clear(&item->normalAppearance);
  com_clear(&item->srcMaterial);
  com_clear(&item->lightMesh);
  com_clear(&item->lightMesh2);
}

bool ap_Click::onPress(ap_MenuItem* item, const float point[2]) {
  if (!item->enabled || !item->contains(point)) return false;
  item->pressed = true;
  clickAnimation(item, true);
  return true;
}

// A click counts when press and release both hit the item and the pointer did not leave it in
// between.
bool ap_Click::onRelease(ap_MenuItem* item, const float point[2]) {
  if (!item->enabled || !item->pressed || !item->contains(point)) return false;
  item->pressed = false;
  // A short tap lets the press animation run on; after a long hold it has already ended, so it is
  // played again for the release.
  if (item->anim.finished) clickAnimation(item, false);
  if (item->clickSound) clickFeedback();
  return true;
}

// Leaving the item cancels the press, and coming back does not restore it, so the release that
// follows is not a click. ap_Press differs here.
bool ap_Click::onDrag(ap_MenuItem* item, const float point[2]) {
  const bool inside = item->contains(point);
  if (item->enabled && item->pressed && !inside) item->pressed = false;
  return inside;
}

bool ap_Press::drag(ap_MenuItem* item, const float point[2]) {
  setHighlight(item, item->enabled && !item->pressed && item->contains(point) && !item->highlighted);
  return onDrag(item, point);
}

// The flag is ignored: this kind plays no enable or disable animation and uses the call only as
// its frame step.
bool ap_Press::setEnabled(ap_MenuItem* item, bool /*enabled*/) { return advanceOnly(item); }

// Has to match setEnabled(), which advances an unfinished interval in any state, so unlike the
// base this does not test animState.
bool ap_Press::isAnimMoving(const ap_MenuItem* item) const { return !item->anim.finished; }

bool ap_Press::onPress(ap_MenuItem* item, const float point[2]) {
  if (!item->enabled || !item->contains(point)) return false;
  item->pressed = true;
  clickAnimation(item, true);
  return true;
}

// Release plays the press backwards. The feedback is given regardless of clickSound, which
// ap_Click and ap_CheckBox respect.
bool ap_Press::onRelease(ap_MenuItem* item, const float point[2]) {
  if (!item->pressed || !item->contains(point)) return false;
  item->pressed = false;
  backAnimation(item);
  clickFeedback();
  ap_requestMenuRepaint();
  return true;
}

// The item follows the finger: sliding off lets it come back up and sliding on presses it down,
// with no new touch needed.
bool ap_Press::onDrag(ap_MenuItem* item, const float point[2]) {
  const bool inside = item->contains(point);
  if (item->pressed && !inside) {
    item->pressed = false;
    backAnimation(item);
    return false;
  }
  if (!item->pressed && inside) {
    item->pressed = true;
    // The mirror of backAnimation(). With 0 to 300, returning while the item is still on its way
    // back at 200 runs from 200 to 300; with another state or none it starts at 0.
    const int32_t start = item->animState != 0 ? item->stateAnims[0][0] : item->anim.current;
    item->animState = 0;
    item->anim.set(start, item->stateAnims[0][1]);
    item->animateTo(item->anim.current);
  }
  return inside;
}

// Returning false makes the container go on to the next item, so a display-only item does not
// block one that lies beneath it.
bool ap_NoTouch::onPress(ap_MenuItem* /*item*/, const float* /*point*/) { return false; }
bool ap_NoTouch::onRelease(ap_MenuItem* /*item*/, const float* /*point*/) { return false; }
bool ap_NoTouch::onDrag(ap_MenuItem* /*item*/, const float* /*point*/) { return false; }

// The highlight goes wherever the pointer is let go, inside the box or not, because drag() does
// not remove it on the way out.
bool ap_CheckBox::release(ap_MenuItem* item, const float point[2]) {
  if (item->enabled && item->highlighted) setHighlight(item, false);
  return onRelease(item, point);
}

// Drags are ignored and the press is kept; onRelease() decides by the distance travelled.
bool ap_CheckBox::drag(ap_MenuItem* /*item*/, const float* /*point*/) { return false; }

// While the box is disabled the interval is not stepped and false is returned. The passed flag is
// not used.
bool ap_CheckBox::setEnabled(ap_MenuItem* item, bool /*enabled*/) { return item->enabled && advanceOnly(item); }

// A toggle stopped by disabling the box holds its pose until the box is
// enabled again.
bool ap_CheckBox::isAnimMoving(const ap_MenuItem* item) const { return item->enabled && !item->anim.finished; }

// The start of state 0 is the checked pose and its end the unchecked one. Any non-zero value
// checks the box, and the pose is set without an animation.
void ap_CheckBox::setValue(ap_MenuItem* item, float value) {
  item->checked = value != 0.0f;
  setAnimTime(item, item->checked ? item->stateAnims[0][0] : item->stateAnims[0][1]);
}

bool ap_CheckBox::onPress(ap_MenuItem* item, const float point[2]) {
  if (!item->enabled || !item->contains(point)) return false;
  item->pressed = true;
  // Kept so that onRelease() can tell a tap from a vertical drag.
  item->pressY = point[1];
  return true;
}

bool ap_CheckBox::onRelease(ap_MenuItem* item, const float point[2]) {
  // The vertical travel must stay below 0.1: pressed at 0.50 and released at 0.55 toggles,
  // released at 0.65 does not. Horizontal travel is limited only by the rectangle.
  if (item->enabled && item->contains(point) && std::fabs(item->pressY - point[1]) < 0.1f) {
    item->animState = 0;
    // The direction depends on the old state, so `checked` is flipped afterwards. Unchecking runs
    // from start to end and checking from end to start, which finishes at the same times
    // setValue() uses.
    if (item->checked)
      item->anim.set(item->stateAnims[0][0], item->stateAnims[0][1]);
    else
      item->anim.set(item->stateAnims[0][1], item->stateAnims[0][0]);
    item->animateTo(item->anim.current);
    if (item->clickSound) clickFeedback();
    ap_requestMenuRepaint();
    item->checked = !item->checked;
    return true;
  }
  item->pressed = false;
  return false;
}

bool ap_CheckBox::onDrag(ap_MenuItem* /*item*/, const float* /*point*/) { return false; }

// As with ap_CheckBox, a disabled item holds its pose, and the passed flag is not used.
bool ap_MultiAnim::setEnabled(ap_MenuItem* item, bool /*enabled*/) { return item->enabled && advanceOnly(item); }

bool ap_MultiAnim::isAnimMoving(const ap_MenuItem* item) const { return item->enabled && !item->anim.finished; }

// Has two light meshes instead of one. The highlight colour is masked with the colour of the first
// mesh's material when it has one, otherwise it is used unchanged.
void ap_MultiAnim::bind(ap_MenuItem* item) {
  m3g_Mesh* first = nullptr;
  m3g_Mesh* second = nullptr;
  findItemMesh(&first, item->animNode, ap_UtilsAlg::hash(u"light01"));
  findItemMesh(&second, item->animNode, ap_UtilsAlg::hash(u"light02"));
  int32_t colour = item->highlightColor;
  if (first != nullptr && first->getSubmeshCount() > 0 && first->getAppearance(0) != nullptr &&
      first->getAppearance(0)->material != nullptr)
    colour = first->getAppearance(0)->material->getColor(1024) & item->highlightColor;
  prepareHighlight(item, first, colour);
  // Both meshes are later given the same appearance objects, the ones prepared from light01.
  com_store(&item->lightMesh2, second);
  com_clear(&first);
  com_clear(&second);
  item->highlighted = false;
}

bool ap_MultiAnim::onPress(ap_MenuItem* item, const float point[2]) {
  if (!item->enabled || !item->contains(point)) return false;
  item->pressed = true;
  clickAnimation(item, true);
  return true;
}

bool ap_MultiAnim::onRelease(ap_MenuItem* item, const float point[2]) {
  if (!item->enabled || !item->pressed || !item->contains(point)) return false;
  item->pressed = false;
  clickFeedback();
  // The way back starts only if the press animation has run to its end; otherwise it is left to
  // finish, and the item stays in its end pose.
  if (item->anim.finished) {
    backAnimation(item);
    ap_requestMenuRepaint();
  }
  return true;
}

// Leaving cancels the press and plays the animation back. Returning does not press the item again,
// unlike ap_Press.
bool ap_MultiAnim::onDrag(ap_MenuItem* item, const float point[2]) {
  const bool inside = item->contains(point);
  if (item->pressed && !inside) {
    item->pressed = false;
    backAnimation(item);
  }
  return inside;
}

// Does not ask whether the pointer is inside, since dragging a bar often ends beyond its edge.
bool ap_VolumeBar::release(ap_MenuItem* item, const float point[2]) {
  if (item->enabled && item->pressed && item->highlighted) setHighlight(item, false);
  return onRelease(item, point);
}

// Skips the base version, which would drop the highlight as soon as the pointer left the bar.
bool ap_VolumeBar::drag(ap_MenuItem* item, const float point[2]) { return onDrag(item, point); }

// A value passed in from outside is ignored; the bar's value comes from the pointer and goes back
// to 0 in reset().
void ap_VolumeBar::setValue(ap_MenuItem* /*item*/, float /*value*/) {}

namespace {
// The position along the bar as a fraction of its length. With a left edge of 0.2 and a width of
// 0.5, x = 0.45 gives 0.5. The result is not clamped: a drag on to x = 0.8 gives 1.2, so users of
// the value have to allow for numbers outside 0 to 1.
float barValue(const ap_MenuItem* item, const float point[2]) {
  return item->vertical ? (point[1] - item->rect[1]) / item->rect[3] : (point[0] - item->rect[0]) / item->rect[2];
}
}  // namespace

// The value jumps to the touched position at once, without waiting for a drag.
bool ap_VolumeBar::onPress(ap_MenuItem* item, const float point[2]) {
  if (!item->enabled || !item->contains(point)) return false;
  item->pressed = true;
  item->value = barValue(item, point);
  return true;
}

bool ap_VolumeBar::onRelease(ap_MenuItem* item, const float* /*point*/) {
  if (!item->enabled || !item->pressed) return false;
  item->pressed = false;
  return true;
}

// Follows the pointer even outside the rectangle while the bar is pressed. A horizontal bar
// updates only while the pointer is level with it; otherwise the old value stays, but the drag
// still counts as handled.
bool ap_VolumeBar::onDrag(ap_MenuItem* item, const float point[2]) {
  if (!item->enabled || !item->pressed) return false;
  const bool inBand = point[1] >= item->rect[1] && point[1] <= item->rect[1] + item->rect[3];
  if (inBand || item->vertical) item->value = barValue(item, point);
  return true;
}

// --- container ---------------------------------------------------------------

com_ClassInfo* ap_MenuItemContainer::getClassInfo() {
  return com_ClassInfo::define<ap_MenuItemContainer, mid_Object>("ap_MenuItemContainer");
}
com_ClassInfo* ap_MenuItemContainer::getClass() const { return getClassInfo(); }

// A negative count becomes 0, and one item is still allocated so that the array pointer is valid.
// The position of a handler in the table is the item type it serves, so the order below must match
// the type numbers. One handler serves many items and so keeps no state of its own.
ap_MenuItemContainer::ap_MenuItemContainer(ap_MenuItemListener* listener, int32_t count)
    : m_listener(listener), m_count(count < 0 ? 0 : count), m_items(new ap_MenuItem[m_count > 0 ? m_count : 1]) {
  com_store(&m_handlers[0], new ap_Click());
  com_store(&m_handlers[1], new ap_Press());
  com_store(&m_handlers[2], new ap_NoTouch());
  com_store(&m_handlers[3], new ap_CheckBox());
  com_store(&m_handlers[4], new ap_MultiAnim());
  com_store(&m_handlers[5], new ap_VolumeBar());
}

ap_MenuItemContainer::~ap_MenuItemContainer() {
  // Needs the handlers for unbinding, so they are released last.
  clear();
  for (int32_t i = 0; i < m_count; ++i) {
    ap_MenuItem& item = m_items[i];
    com_clear(&item.touchMesh);
    com_clear(&item.disabledNode);
    // Labels are released here and not in clear(), so that they outlive a change of scene.
    com_clear(&item.label);
  }
  delete[] m_items;
  for (ap_MenuItemBase*& handler : m_handlers) com_clear(&handler);
}

// Returns null silently for a bad index; methods that should report one use checkIndex() instead.
ap_MenuItem* ap_MenuItemContainer::getItem(int32_t index) const {
  return index >= 0 && index < m_count ? &m_items[index] : nullptr;
}

ap_MenuItemBase* ap_MenuItemContainer::handlerOf(const ap_MenuItem* item) const {
  // An undefined item (-1) acts as a display-only one.
  return item->type >= 0 && item->type < 6 ? m_handlers[item->type] : m_handlers[ap_MenuItem::NoTouch];
}

bool ap_MenuItemContainer::checkIndex(int32_t index, const char* operation) const {
  if (index >= 0 && index < m_count) return true;
  com_LogStream::get(com_LogStream::Error)
      .write(operation)
      .write("(): itemIdx = ")
      .write(index)
      .write(" not valid. should be more or equal 0 end less than ")
      .write(m_count)
      .write("\n");
  return false;
}

// Sets up an item by names, which are kept as hashes until bindItems() looks them up. Without a
// touch name the item becomes display-only whatever type was asked for.
void ap_MenuItemContainer::initItem(int32_t index, const char16_t* touchName, const char16_t* animName, int32_t type,
                                    bool trackRect, bool labelHighlight, int32_t color) {
  ap_MenuItem* item = getItem(index);
  if (item == nullptr) return;
  item->type = type;
  if (touchName == nullptr) {
    item->type = ap_MenuItem::NoTouch;
    item->trackRect = false;
  } else if (type != ap_MenuItem::NoTouch) {
    item->touchId = ap_UtilsAlg::hash(touchName);
    item->trackRect = trackRect;
  }
  item->animId = ap_UtilsAlg::hash(animName);
  item->highlightColor = color;
  // Uses the type as settled above, so an item that has just become display-only gets no label
  // highlight.
  item->labelHighlight = labelHighlight && item->type != ap_MenuItem::NoTouch;
  // Types 7 to 9 are variants: a vertical volume bar, a silent click and a silent check box. They
  // are turned into their basic kind plus a flag because the handler table ends at 5.
  if (item->type == 7) {
    item->type = ap_MenuItem::VolumeBar;
    item->vertical = true;
  } else if (item->type == 8) {
    item->type = ap_MenuItem::Click;
    item->clickSound = false;
  } else if (item->type == 9) {
    item->type = ap_MenuItem::CheckBox;
    item->clickSound = false;
  }
}

// State 0 is the click, 1 becoming enabled and 2 becoming disabled. The end times of 1 and 2 also
// serve as the resting poses when the item is bound or forced.
void ap_MenuItemContainer::setItemStateAnim(int32_t index, int32_t state, int32_t from, int32_t to) {
  ap_MenuItem* item = getItem(index);
  if (item == nullptr || state < 0 || state > 2) return;
  item->stateAnims[state][0] = from;
  item->stateAnims[state][1] = to;
}

void ap_MenuItemContainer::setItemLabel(int32_t index, ap_TextLabel* label) {
  if (checkIndex(index, "ap_MenuItemContainer::setItemLabel")) com_store(&m_items[index].label, label);
}

void ap_MenuItemContainer::setItemLabelText(int32_t index, const mid_String* text) {
  if (index < 0 || index >= m_count) {
    com_LogStream::get(com_LogStream::Error)
        .write("ap_MenuItemContainer::setItemLabelText(): itemIdx = ")
        .write(index)
        .write("not valid. should be more or equal 0 end less then")
        .write(m_count)
        .write("\n");
    return;
  }
  if (m_items[index].label != nullptr) m_items[index].label->setText(text);
}

void ap_MenuItemContainer::setItemDisabled(int32_t index, bool followWhenDisabled, const char16_t* disabledNodeName) {
  if (!checkIndex(index, "ap_MenuItemContainer::setItemDisabled")) return;
  ap_MenuItem& item = m_items[index];
  item.followWhenDisabled = followWhenDisabled;
  // Whether there is such a node is kept in this flag and not read from the id, since 0 merely
  // fills the field.
  item.hasDisabledNode = disabledNodeName != nullptr;
  item.disabledNodeId = disabledNodeName != nullptr ? ap_UtilsAlg::hash(disabledNodeName) : 0;
}

void ap_MenuItemContainer::setItemValue(int32_t index, float value) {
  if (checkIndex(index, "ap_MenuItemContainer::setItemValue"))
    handlerOf(&m_items[index])->setValue(&m_items[index], value);
}

// Sets the flag either way, as passed, and goes straight to the end pose of that state without
// playing it. animState is not changed.
void ap_MenuItemContainer::forceDisable(int32_t index, bool enabled) {
  if (!checkIndex(index, "ap_MenuItemContainer::forceDisable")) return;
  ap_MenuItem& item = m_items[index];
  item.enabled = enabled;
  const int32_t t = enabled ? item.stateAnims[1][1] : item.stateAnims[2][1];
  item.anim.set(t, t);
  item.animateTo(t);
}

// Sets the interval but not animState, so what follows depends on the kind: an ap_Press plays it
// on the next steps, while an ap_Click at rest stays at `from`.
void ap_MenuItemContainer::playItemAnim(int32_t index, int32_t from, int32_t to) {
  ap_MenuItem* item = getItem(index);
  if (item == nullptr || !item->enabled) return;
  item->anim.set(from, to);
  item->animateTo(from);
}

float ap_MenuItemContainer::getItemValue(int32_t index) {
  return checkIndex(index, "ap_MenuItemContainer::getItemValue") ? m_items[index].value : 0.0f;
}

// Answers from the pressed flag, not from `checked`; an invalid index is logged and gives false.
bool ap_MenuItemContainer::isItemChecked(int32_t index) {
  return checkIndex(index, "ap_MenuItemContainer::isItemChecked") && m_items[index].pressed;
}

int32_t ap_MenuItemContainer::getItemAnimTime(int32_t index) {
  return checkIndex(index, "ap_MenuItemContainer::getItemAnimTime") ? m_items[index].anim.current : 0;
}

// True while an enable or disable animation runs; a click animation (state 0) does not count.
bool ap_MenuItemContainer::isItemActive(int32_t index) {
  const ap_MenuItem* item = getItem(index);
  return item != nullptr && (item->animState == 1 || item->animState == 2) && !item->anim.finished;
}

// The question goes to the handlers because the kinds differ in which unfinished intervals still
// advance. One item that moves is enough for false.
bool ap_MenuItemContainer::isStill() const {
  for (int32_t i = 0; i < m_count; ++i)
    if (handlerOf(&m_items[i])->isAnimMoving(&m_items[i])) return false;
  return true;
}

// A click without a pointer: it takes the same visible steps and tells the listener, but needs no
// position. It relies on the enabled flag last stored and does not ask the listener again.
void ap_MenuItemContainer::pressItem(int32_t index) {
  ap_MenuItem* item = getItem(index);
  if (item == nullptr || !item->enabled) return;
  handlerOf(item)->reset(item);
  ap_MenuItemBase::clickAnimation(item, false);
  if (item->clickSound) ap_MenuItemBase::clickFeedback();
  ap_requestMenuRepaint();
  // Comes last, so the callback finds the item already reset and animating.
  if (m_listener != nullptr) m_listener->onItemClicked(index);
}

// Resets the items whose pressed flag is set and leaves the others, with their highlight and
// value, as they are.
void ap_MenuItemContainer::refreshCheckedItems() {
  for (int32_t i = 0; i < m_count; ++i)
    if (m_items[i].pressed) handlerOf(&m_items[i])->reset(&m_items[i]);
}

// Offers the press to the items in index order and stops at the first that takes it, so where two
// overlap the lower index wins. Returns whether one did.
bool ap_MenuItemContainer::pointerPressed(const float point[2]) {
  for (int32_t i = 0; i < m_count; ++i) {
    ap_MenuItem& item = m_items[i];
    // Asked again here because the press handlers trust this flag, and kinds such as ap_Press do
    // not update it in setEnabled().
    item.enabled = m_listener == nullptr || m_listener->isItemEnabled(i);
    if (item.enabled && item.contains(point) && !item.highlighted) ap_MenuItemBase::setHighlight(&item, true);
    if (handlerOf(&item)->onPress(&item, point)) {
      if (m_listener != nullptr) m_listener->onItemPressed(i);
      return true;
    }
  }
  return false;
}

// The first handler that accepts the release makes its item the clicked one, and the search ends
// there.
bool ap_MenuItemContainer::pointerReleased(const float point[2]) {
  for (int32_t i = 0; i < m_count; ++i) {
    if (handlerOf(&m_items[i])->release(&m_items[i], point)) {
      if (m_listener != nullptr) m_listener->onItemClicked(i);
      return true;
    }
  }
  return false;
}

// Goes to all items, not just the pressed one, because a drag can leave one item and enter another
// within a single event.
void ap_MenuItemContainer::pointerDragged(const float point[2]) {
  for (int32_t i = 0; i < m_count; ++i) handlerOf(&m_items[i])->drag(&m_items[i], point);
}

void ap_MenuItemContainer::pointerMoved(const float point[2]) {
  for (int32_t i = 0; i < m_count; ++i) handlerOf(&m_items[i])->move(&m_items[i], point);
}

// Also the frame step of the items' own animations, since setEnabled() advances them by the frame
// time. Calling it twice in a frame would play them at double speed.
void ap_MenuItemContainer::updateEnabledStates() {
  for (int32_t i = 0; i < m_count; ++i) {
    const bool enabled = m_listener == nullptr || m_listener->isItemEnabled(i);
    if (handlerOf(&m_items[i])->setEnabled(&m_items[i], enabled)) ap_requestMenuRepaint();
  }
}

// Moves the items along with an animation of the whole menu, such as its appearing, instead of by
// their own states. Items that track their rectangle are left out.
void ap_MenuItemContainer::update(const int32_t range[2], int32_t elapsed, bool followAll) {
  // A temporary interval works out the shared time and clamps it: for 1000 to 1500, an elapsed 200
  // gives 1200 and an elapsed 800 gives 1500.
  ap_AnimInterval p;
  p.set(range[0], range[1]);
  p.advance(elapsed);
  for (int32_t i = 0; i < m_count; ++i) {
    ap_MenuItem& item = m_items[i];
    if (item.trackRect) continue;
    ap_MenuItemBase* handler = handlerOf(&item);
    const bool enabled = m_listener == nullptr || m_listener->isItemEnabled(i);
    // A disabled item that does not follow is held at the end of its disabled state for the whole
    // animation.
    if (!enabled && !item.followWhenDisabled) {
      handler->finishAnim(&item);
      handler->setAnimTime(&item, item.stateAnims[2][1]);
      ap_MenuItemBase::setHighlight(&item, false);
    } else if (followAll) {
      // With followAll even pressed items take the shared time. If the range is empty there is
      // nothing to follow, and pressed items go on with their own animation.
      if (range[0] != range[1]) {
        handler->setAnimTime(&item, p.current);
        ap_requestMenuRepaint();
      } else if (item.pressed) {
        handler->setEnabled(&item, enabled);
        ap_requestMenuRepaint();
      }
    } else {
      // Without followAll a pressed item keeps playing its own animation while the others follow
      // the shared time.
      if (!item.pressed)
        handler->setAnimTime(&item, p.current);
      else
        handler->setEnabled(&item, enabled);
      ap_requestMenuRepaint();
    }
  }
}

void ap_MenuItemContainer::tick() {
  for (int32_t i = 0; i < m_count; ++i) {
    ap_MenuItem& item = m_items[i];
    if (item.disabledNode != nullptr) item.disabledNode->setRenderingEnable(!item.enabled);
    if (item.label != nullptr) item.label->tickCursor();
    // The mesh may move with its node, so its hit rectangle is projected again each tick. The
    // listener can supply the placement of camera and mesh; otherwise the scene's own is used.
    if (item.trackRect && item.touchMesh != nullptr) {
      m3g_Transform a, b;
      if (m_listener != nullptr && m_listener->itemQuery(i, item.touchMesh, &a, &b))
        projectTouchMesh(m_camera, item.touchMesh, &a, &b, item.rect);
      else
        projectTouchMesh(m_camera, item.touchMesh, nullptr, nullptr, item.rect);
    }
  }
}

void ap_MenuItemContainer::drawLabels(m3g_Graphics3D* g3d, const m3g_Transform* transform) {
  for (int32_t i = 0; i < m_count; ++i)
    if (m_items[i].label != nullptr) m_items[i].label->paint(g3d, transform, 0, nullptr);
}

// Writes eight fields per item without a count, so loadState() must read them in the same order
// into a container with the same number of items. Value, checked mark and highlight are not part
// of the record.
void ap_MenuItemContainer::saveState(mid_DataOutputStream* out, bool settled) {
  for (int32_t i = 0; i < m_count; ++i) {
    const ap_MenuItem& item = m_items[i];
    out->writeBoolean(item.pressed);
    out->writeBoolean(item.enabled);
    out->writeInt(settled ? -1 : item.animState);
    out->writeInt(item.anim.from);
    out->writeInt(item.anim.to);
    // A settled record holds every interval at its end. Its step and its
    // finished mark go with it: read back unfinished with no state, an
    // interval of a kind that advances only a running state would never
    // finish, and the menu would never count as still.
    out->writeInt(settled ? item.anim.to : item.anim.current);
    out->writeInt(settled ? item.anim.to : item.anim.previous);
    out->writeBoolean(settled || item.anim.finished);
  }
}

void ap_MenuItemContainer::loadState(mid_DataInputStream* in) {
  for (int32_t i = 0; i < m_count; ++i) {
    ap_MenuItem& item = m_items[i];
    item.pressed = in->readBoolean();
    item.enabled = in->readBoolean();
    // The limits are the values animState can take: -1 for none and 0 to 2 as rows of stateAnims.
    item.animState = ap_UtilsRMS::readInt(in, -1, 2);
    item.anim.from = ap_UtilsRMS::readInt(in, 0, 100000);
    item.anim.to = ap_UtilsRMS::readInt(in, 0, 100000);
    item.anim.current = ap_UtilsRMS::readInt(in, 0, 100000);
    item.anim.previous = ap_UtilsRMS::readInt(in, 0, 100000);
    item.anim.finished = in->readBoolean();
    // The record holds times, not poses, so the node is posed again from the restored time.
    item.animateTo(item.anim.current);
  }
}

// Lets go of the scene but keeps the types, ids, intervals and labels, so the items can be bound
// again to another scene.
void ap_MenuItemContainer::clear() {
  for (int32_t i = 0; i < m_count; ++i) {
    ap_MenuItem& item = m_items[i];
    com_clear(&item.animNode);
    handlerOf(&item)->unbind(&item);
    if (item.label != nullptr) item.label->unbind();
    com_clear(&item.touchMesh);
    com_clear(&item.disabledNode);
  }
  com_clear(&m_camera);
}

// Returns the item count on success and otherwise the index of the item that failed, so callers
// compare the result with the count. Items before the failed one stay bound. A null scene gives 0.
int32_t ap_MenuItemContainer::bindItems(m3g_World* scene) {
  if (scene == nullptr) return 0;
  // Fetched before the loop because the touch rectangles are projected with this camera.
  com_store(&m_camera, scene->getActiveCamera());
  com_LogStream& log = com_LogStream::get(com_LogStream::Error);
  for (int32_t i = 0; i < m_count; ++i) {
    ap_MenuItem& item = m_items[i];
    if (item.type != ap_MenuItem::NoTouch && item.type != -1) {
      m3g_Object3D* found = nullptr;
      scene->find(item.touchId, &found);
      if (found == nullptr) {
        log.write("ap_MenuBase::initItems(): node touchID = ").write(item.touchId).write(" is not found\n");
        return i;
      }
      if (!com_isInstance<m3g_Mesh>(found)) {
        com_clear(&found);
        log.write("ap_MenuBase::initItems(): node touchID = ").write(item.touchId).write(" is not a mesh\n");
        return i;
      }
      com_guardedCast(&item.touchMesh, found);
      com_clear(&found);
      // The touch mesh only provides the hit area, so it is hidden from rendering.
      item.touchMesh->setRenderingEnable(false);
      projectTouchMesh(m_camera, item.touchMesh, nullptr, nullptr, item.rect);
    }
    // Needed for display-only items as well, so a missing animation node ends the binding for any
    // type.
    findItemNode(&item.animNode, scene, item.animId);
    if (item.animNode == nullptr) {
      log.write("ap_MenuBase::initItems(): node animID = ").write(item.animId).write(" is not found\n");
      return i;
    }
    if (item.hasDisabledNode) {
      // Searched below the item's own node and not in the whole scene, so items can share the same
      // name for it.
      findItemNode(&item.disabledNode, item.animNode, item.disabledNodeId);
      if (item.disabledNode == nullptr) {
        log.write("ap_MenuBase::initItems(): node disabledNodeId_ = ")
            .write(item.disabledNodeId)
            .write(" is not found\n");
        return i;
      }
    }
    item.pressed = false;
    item.enabled = m_listener == nullptr || m_listener->isItemEnabled(i);
    ap_MenuItemBase* handler = handlerOf(&item);
    // Starts in the resting pose for the current flag, so opening a menu does not play the enable
    // animations.
    handler->setAnimTime(&item, item.enabled ? item.stateAnims[1][1] : item.stateAnims[2][1]);
    if (item.label != nullptr) item.label->bindNodes(scene);
    // Follows the node lookup because the handlers search for their light meshes below animNode.
    handler->bind(&item);
  }
  return m_count;
}
