/*
 * Keeps a tree of rectangular windows and carries painting, ticks, copies and key presses through
 * it. Painting starts in paint, which turns the clip into surface pixels; paintAt saves and
 * restores the graphics state around paintRegion, which narrows the area at every level and calls
 * paintContent before the children. A parent's list holds counted references while the pointer
 * back up is plain, so links change through setParent, which keeps both ends in step. The shared
 * root and the focus are process-wide, and keys climb from the focus through the parents, not down
 * from the root.
 */
#include "jgp_Window.h"

#include <algorithm>

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Exception.h"
#include "jgp_FrameWindow.h"
#include "m3g/mid_Graphics.h"

namespace {
// Counted.
jgp_RootWindow* sharedRoot = nullptr;
// Not counted: the menu manager keeps the focused window alive.
jgp_WindowBase* focus = nullptr;
}  // namespace

com_ClassInfo* jgp_Duplicateable::getClassInfo() {
  return com_ClassInfo::define<jgp_Duplicateable, com_Interface>("jgp_Duplicateable");
}

// Builds the copy in two steps: the class record's factory makes a blank object, then its copyFrom
// fills it. Window trees recurse through here, since jgp_WindowBase::copyFrom calls it for each
// child.
void jgp_Duplicateable::duplicate(mid_Object** out, mid_Object* object) {
  // Cleared first, so that every early return leaves null.
  com_clear(out);
  if (object == nullptr || !com_isInstance<jgp_Duplicateable>(object)) return;
  com_ClassInfo* record = object->getClass();
  if (record->factory == nullptr) return;
  com_Referenced* made = record->factory();
  if (made == nullptr) return;
  // This function's own reference keeps the new object alive while the casts below take and drop
  // theirs. When one of them gives null, the release at the end is what disposes of the object.
  made->addRef();
  jgp_Duplicateable* copy = nullptr;
  com_guardedCast(&copy, made);
  mid_Object* whole = nullptr;
  com_guardedCast(&whole, made);
  if (copy != nullptr && whole != nullptr) {
    copy->copyFrom(object);
    com_store(out, whole);
  }
  com_clear(&copy);
  com_clear(&whole);
  made->release();
}

com_ClassInfo* jgp_WindowAppearance::getClassInfo() {
  return com_ClassInfo::define<jgp_WindowAppearance, jgp_Duplicateable>("jgp_WindowAppearance");
}

com_ClassInfo* jgp_TickHandler::getClassInfo() {
  return com_ClassInfo::define<jgp_TickHandler, com_Interface>("jgp_TickHandler");
}

// --- window base -----------------------------------------------------------

com_ClassInfo* jgp_WindowBase::getClassInfo() {
  return com_ClassInfo::define<jgp_WindowBase, mid_Object, jgp_Duplicateable>("jgp_WindowBase");
}
com_ClassInfo* jgp_WindowBase::getClass() const { return getClassInfo(); }

// The parent's list takes a counted reference, so a window made this way is kept by its parent.
// There is no old parent to leave, hence no need for setParent.
jgp_WindowBase::jgp_WindowBase(jgp_WindowBase* parent) {
  if (parent == nullptr) return;
  m_parent = parent;
  parent->appendChild(this);
}

jgp_WindowBase::~jgp_WindowBase() {
  // A child that outlives this window must not reach back to it.
  for (int32_t i = 0; i < m_children.size(); ++i)
    if (m_children[i] != nullptr && m_children[i]->m_parent == this) m_children[i]->m_parent = nullptr;
  com_clear(&m_tickHandler);
  com_clear(&m_userObject);
}

void jgp_WindowBase::appendChild(jgp_WindowBase* child) {
  const int32_t at = m_children.size();
  // Opens one empty slot at the end; without it there is nothing to store into, and the list stays
  // as it was.
  if (!m_children.window(at, 0, 1)) return;
  com_store(&m_children[at], child);
}

void jgp_WindowBase::removeChild(jgp_WindowBase* child) {
  const int32_t at = indexOfChild(child);
  if (at >= 0) m_children.window(at, 1, 0);
}

int32_t jgp_WindowBase::indexOfChild(const jgp_WindowBase* child) const {
  for (int32_t i = 0; i < m_children.size(); ++i)
    if (m_children[i] == child) return i;
  return -1;
}

// Centring wins over RIGHT and ignores m_x; with RIGHT, m_x is the gap to the parent's right edge.
// For a parent 240 wide, a window 100 wide and m_x 10, the result is 70 centred, 130 with RIGHT
// and 10 otherwise. Without a parent the width counts as 0, so a centred window 100 wide lies at
// -50.
int32_t jgp_WindowBase::getRelativeX() const {
  const int32_t parentWidth = m_parent != nullptr ? m_parent->m_width : 0;
  if ((m_anchor & HCENTER) != 0) return (parentWidth - m_width) >> 1;
  if ((m_anchor & RIGHT) != 0) return parentWidth - m_width - m_x;
  return m_x;
}

int32_t jgp_WindowBase::getRelativeY() const {
  const int32_t parentHeight = m_parent != nullptr ? m_parent->m_height : 0;
  if ((m_anchor & VCENTER) != 0) return (parentHeight - m_height) >> 1;
  if ((m_anchor & BOTTOM) != 0) return parentHeight - m_height - m_y;
  return m_y;
}

// Sums the offsets up to the top of the tree. Nothing is cached, so moving or resizing an ancestor
// shows in the next call.
int32_t jgp_WindowBase::getAbsoluteX() const {
  int32_t x = 0;
  for (const jgp_WindowBase* w = this; w != nullptr; w = w->m_parent) x += w->getRelativeX();
  return x;
}

int32_t jgp_WindowBase::getAbsoluteY() const {
  int32_t y = 0;
  for (const jgp_WindowBase* w = this; w != nullptr; w = w->m_parent) y += w->getRelativeY();
  return y;
}

void jgp_WindowBase::setParent(jgp_WindowBase* parent) {
  // The old list may hold the only reference.
  addRef();
  // Leaves the old list before m_parent changes. A window missing from that list is no error:
  // removeChild finds index -1 and does nothing.
  if (m_parent != nullptr) m_parent->removeChild(this);
  m_parent = parent;
  if (parent != nullptr) parent->appendChild(this);
  release();
}

void jgp_WindowBase::getChild(jgp_WindowBase** out, int32_t index) const {
  // The code runs on after raise, so the out pointer must still be cleared for the caller.
  if (index < 0 || index >= m_children.size()) {
    com_Exception::raise(com_Exception::ArrayIndexOutOfBoundsException);
    com_clear(out);
    return;
  }
  com_store(out, m_children[index]);
}

// Takes the whole subtree apart, not just this window: each descendant ends with no parent, and
// lives on only if something else holds it.
void jgp_WindowBase::detachAll() {
  addRef();
  // Each child removes itself from this list during its own detachAll, so the walk goes from the
  // end, where a removal does not shift the entries still to come. The size is checked again
  // because a deeper call may have shortened the list.
  for (int32_t i = m_children.size() - 1; i >= 0; --i)
    if (i < m_children.size()) m_children[i]->detachAll();
  setParent(nullptr);
  release();
}

void jgp_WindowBase::removeAllChildren() {
  while (m_children.size() > 0) m_children[m_children.size() - 1]->detachAll();
}

// Getters with an out pointer hand over a counted reference, which the caller must com_clear.
void jgp_WindowBase::getTickHandler(jgp_TickHandler** out) const { com_store(out, m_tickHandler); }
void jgp_WindowBase::setTickHandler(jgp_TickHandler* handler) { com_store(&m_tickHandler, handler); }
void jgp_WindowBase::getUserObject(mid_Object** out) const { com_store(out, m_userObject); }
void jgp_WindowBase::setUserObject(mid_Object* object) { com_store(&m_userObject, object); }

void jgp_WindowBase::paint(mid_Graphics* graphics) {
  const int32_t tx = graphics->getTranslateX();
  const int32_t ty = graphics->getTranslateY();
  // The clip is relative to the current translation; adding the translation gives surface pixels,
  // the one system paintRegion compares in.
  const int32_t left = tx + graphics->getClipX();
  const int32_t top = ty + graphics->getClipY();
  paintAt(graphics, tx + getAbsoluteX(), ty + getAbsoluteY(), left, top, left + graphics->getClipWidth(),
          top + graphics->getClipHeight());
}

void jgp_WindowBase::paintRegion(mid_Graphics* graphics, int32_t x, int32_t y, int32_t left, int32_t top, int32_t right,
                                 int32_t bottom) {
  if (!isVisible()) return;
  // Cuts the permitted area down to this window. With x 10, width 50 and an area from 0 to 40,
  // left becomes 10 and right 40. The children get the narrowed area, so they cannot paint outside
  // their parent, and an empty one ends the whole branch.
  left = std::max(left, x);
  top = std::max(top, y);
  right = std::min(right, x + m_width);
  bottom = std::min(bottom, y + m_height);
  if (top >= bottom || left >= right) return;
  const int32_t tx = graphics->getTranslateX();
  const int32_t ty = graphics->getTranslateY();
  // The clip is set before the move because its coordinates are taken against the old origin, tx
  // and ty. translate adds to the present offset, so the difference is passed to land exactly on
  // x, y.
  graphics->setClip(left - tx, top - ty, right - left, bottom - top);
  graphics->translate(x - tx, y - ty);
  paintContent(graphics);
  // A child's painting may detach windows; hold the one being painted.
  for (int32_t i = 0; i < m_children.size(); ++i) {
    jgp_WindowBase* child = m_children[i];
    child->addRef();
    child->paintRegion(graphics, x + child->getRelativeX(), y + child->getRelativeY(), left, top, right, bottom);
    child->release();
  }
}

void jgp_WindowBase::paintAt(mid_Graphics* graphics, int32_t x, int32_t y, int32_t left, int32_t top, int32_t right,
                             int32_t bottom) {
  const int32_t tx = graphics->getTranslateX();
  const int32_t ty = graphics->getTranslateY();
  const int32_t cx = graphics->getClipX();
  const int32_t cy = graphics->getClipY();
  const int32_t cw = graphics->getClipWidth();
  const int32_t ch = graphics->getClipHeight();
  paintRegion(graphics, x, y, left, top, right, bottom);
  // The origin goes back first: the saved clip was read relative to it and would land elsewhere
  // under the origin the last painted window left behind.
  graphics->translate(tx - graphics->getTranslateX(), ty - graphics->getTranslateY());
  graphics->setClip(cx, cy, cw, ch);
}

void jgp_WindowBase::paintContent(mid_Graphics* /*graphics*/) {}

void jgp_WindowBase::tick(int64_t time) {
  // The handler runs before the children are ticked, so changes it makes to the child list count
  // in this same tick.
  if (m_tickHandler != nullptr) m_tickHandler->onTick(this, time);
  for (int32_t i = 0; i < m_children.size(); ++i) {
    jgp_WindowBase* child = m_children[i];
    child->addRef();
    child->tick(time);
    child->release();
  }
}

void jgp_WindowBase::setPosition(int32_t x, int32_t y) {
  m_x = x;
  m_y = y;
}

void jgp_WindowBase::setBounds(int32_t x, int32_t y, int32_t width, int32_t height) {
  m_x = x;
  m_y = y;
  m_width = width;
  m_height = height;
}

// False lets dispatchKey go on to the parent; an override returns true to stop the key there.
bool jgp_WindowBase::handleKey(int32_t /*key*/) { return false; }
bool jgp_WindowBase::handleKeyReleased(int32_t /*key*/) { return false; }

void jgp_WindowBase::copyFrom(mid_Object* source) {
  if (!com_isInstance<jgp_WindowBase>(source)) {
    com_Exception::raise(com_Exception::ClassCastException);
    return;
  }
  const auto* from = static_cast<const jgp_WindowBase*>(source);
  m_width = from->m_width;
  m_height = from->m_height;
  m_anchor = from->m_anchor;
  m_x = from->m_x;
  m_y = from->m_y;
  // Only the pointer is taken: the copy is not in that parent's list until setParent puts it into
  // one. For copied children the setParent call below replaces it.
  m_parent = from->m_parent;
  // The handler is shared with the source, while the children below are duplicated.
  com_store(&m_tickHandler, from->m_tickHandler);
  for (int32_t i = 0; i < from->m_children.size(); ++i) {
    mid_Object* copy = nullptr;
    duplicate(&copy, from->m_children[i]);
    // A child whose class cannot be duplicated gives null and is left out. Otherwise this window's
    // list takes its own reference, so clearing the local one leaves the copy alive.
    if (com_isInstance<jgp_WindowBase>(copy)) static_cast<jgp_WindowBase*>(copy)->setParent(this);
    com_clear(&copy);
  }
}

// --- custom-draw window --------------------------------------------------

com_ClassInfo* jgp_CustomDrawWindow::getClassInfo() {
  return com_ClassInfo::define<jgp_CustomDrawWindow, jgp_WindowBase>("jgp_CustomDrawWindow");
}
com_ClassInfo* jgp_CustomDrawWindow::getClass() const { return getClassInfo(); }

jgp_CustomDrawWindow::~jgp_CustomDrawWindow() { com_clear(&m_appearance); }

void jgp_CustomDrawWindow::paintContent(mid_Graphics* graphics) {
  if (m_appearance != nullptr) m_appearance->paint(this, graphics);
}

// The appearance is shared, not duplicated. A source that is a plain window passes on its geometry
// and children and leaves the present appearance in place.
void jgp_CustomDrawWindow::copyFrom(mid_Object* source) {
  jgp_WindowBase::copyFrom(source);
  if (com_isInstance<jgp_CustomDrawWindow>(source))
    com_store(&m_appearance, static_cast<jgp_CustomDrawWindow*>(source)->m_appearance);
}

void jgp_CustomDrawWindow::getAppearance(jgp_WindowAppearance** out) const { com_store(out, m_appearance); }
void jgp_CustomDrawWindow::setAppearance(jgp_WindowAppearance* appearance) { com_store(&m_appearance, appearance); }

// --- root window -------------------------------------------------------

com_ClassInfo* jgp_RootWindow::getClassInfo() {
  return com_ClassInfo::define<jgp_RootWindow, jgp_WindowBase>("jgp_RootWindow");
}
com_ClassInfo* jgp_RootWindow::getClass() const { return getClassInfo(); }

jgp_RootWindow::jgp_RootWindow() { focus = nullptr; }

void jgp_RootWindow::create(int32_t width, int32_t height) {
  jgp_RootWindow* root = new jgp_RootWindow();
  if (root == nullptr) return;
  root->setBounds(0, 0, width, height);
  // Takes the shared reference and drops the one to an earlier root, which survives only if others
  // still hold it.
  com_store(&sharedRoot, root);
}

void jgp_RootWindow::destroy() { com_clear(&sharedRoot); }

void jgp_RootWindow::get(jgp_RootWindow** out) { com_store(out, sharedRoot); }

void jgp_RootWindow::getFocus(jgp_WindowBase** out) { com_store(out, focus); }

namespace {
// Windows that are not frames, and frames without a listener, are passed over silently. The
// listener is held by a counted reference during the call, so it may be replaced meanwhile.
void tellFrameListener(jgp_WindowBase* window, int32_t event) {
  if (!com_isInstance<jgp_FrameWindow>(window)) return;
  jgp_FrameListener* listener = nullptr;
  static_cast<jgp_FrameWindow*>(window)->getFrameListener(&listener);
  if (listener != nullptr) listener->onFrameEvent(event, window, nullptr);
  com_clear(&listener);
}
}  // namespace

void jgp_RootWindow::setFocus(jgp_WindowBase* window, bool notify) {
  if (window == focus) return;
  if (!notify) {
    focus = window;
    return;
  }
  // The old listener is told while focus still names its window; the new one is told after the
  // switch, so getFocus already gives the new window.
  if (focus != nullptr) tellFrameListener(focus, jgp_FrameListener::FocusLost);
  focus = window;
  if (window != nullptr) tellFrameListener(window, jgp_FrameListener::FocusGained);
}

// Starts at the focus whichever root it is called on. False means that no window on the way up
// took the key, or that nothing has the focus.
bool jgp_RootWindow::dispatchKey(int32_t key) {
  for (jgp_WindowBase* w = focus; w != nullptr; w = w->getParent())
    if (w->handleKey(key)) return true;
  return false;
}
