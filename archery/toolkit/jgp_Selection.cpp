/*
 * Chooses which window in a frame is selected next, and paints and presses buttons. The policy
 * pulls windows one at a time from the enumerator, a resumable depth-first walk over a frame, and
 * picks the neighbour an arrow key leads to. The enumerator remembers just the parent and child
 * index of its last hit, so a new walk has to begin with reset or climbToFrame. A button reports
 * its select key to the listener of the nearest frame above it.
 */
#include "jgp_Selection.h"

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "jgp_FrameWindow.h"

namespace {

// Counted.
jgp_LinearSelectionPolicy* defaultPolicy = nullptr;

// The selectable part of a window, or null; not counted (the tree holds
// the window).
jgp_Selectable* selectableOf(jgp_WindowBase* window) {
  if (!com_isInstance<jgp_Selectable>(window)) return nullptr;
  jgp_Selectable* part = nullptr;
  com_guardedCast(&part, window);
  jgp_Selectable* found = part;
  com_clear(&part);
  return found;
}

jgp_FrameWindow* nearestFrameAbove(jgp_WindowBase* window) {
  for (jgp_WindowBase* w = window->getParent(); w != nullptr; w = w->getParent())
    if (com_isInstance<jgp_FrameWindow>(w)) return static_cast<jgp_FrameWindow*>(w);
  return nullptr;
}

}  // namespace

com_ClassInfo* jgp_Selectable::getClassInfo() {
  return com_ClassInfo::define<jgp_Selectable, com_Interface>("jgp_Selectable");
}

com_ClassInfo* jgp_SelectionPolicy::getClassInfo() {
  return com_ClassInfo::define<jgp_SelectionPolicy, com_Interface>("jgp_SelectionPolicy");
}

// --- button --------------------------------------------------------------

com_ClassInfo* jgp_Button::getClassInfo() {
  return com_ClassInfo::define<jgp_Button, jgp_WindowBase, jgp_Selectable>("jgp_Button");
}
com_ClassInfo* jgp_Button::getClass() const { return getClassInfo(); }

jgp_Button::~jgp_Button() {
  com_clear(&m_appearance);
  com_clear(&m_selectedAppearance);
}

void jgp_Button::paintContent(mid_Graphics* graphics) {
  // A button without a selected appearance keeps its normal look when selected.
  jgp_WindowAppearance* look = m_selectedAppearance != nullptr && isSelected() ? m_selectedAppearance : m_appearance;
  if (look != nullptr) look->paint(this, graphics);
}

bool jgp_Button::handleKey(int32_t key) {
  if (key == jgp_KeySelect) {
    jgp_FrameWindow* frame = nearestFrameAbove(this);
    if (frame != nullptr) {
      jgp_FrameListener* listener = nullptr;
      // The counted reference holds the listener through the call, even if the handler installs
      // another. Its answer is not used: with a frame above, the key counts as handled.
      frame->getFrameListener(&listener);
      if (listener != nullptr) listener->onFrameEvent(jgp_FrameListener::ButtonPressed, this, nullptr);
      com_clear(&listener);
      return true;
    }
    jgp_logLevel1("UI: Trying to press button that is not under frame!");
  }
  return jgp_WindowBase::handleKey(key);
}

void jgp_Button::copyFrom(mid_Object* source) {
  jgp_WindowBase::copyFrom(source);
  if (!com_isInstance<jgp_Button>(source)) return;
  const auto* from = static_cast<const jgp_Button*>(source);
  com_store(&m_appearance, from->m_appearance);
  com_store(&m_selectedAppearance, from->m_selectedAppearance);
  m_selected = from->m_selected;
}

void jgp_Button::getAppearance(jgp_WindowAppearance** out) const { com_store(out, m_appearance); }
void jgp_Button::setAppearance(jgp_WindowAppearance* appearance) { com_store(&m_appearance, appearance); }
void jgp_Button::getSelectedAppearance(jgp_WindowAppearance** out) const { com_store(out, m_selectedAppearance); }
void jgp_Button::setSelectedAppearance(jgp_WindowAppearance* appearance) {
  com_store(&m_selectedAppearance, appearance);
}

// --- linear policy ---------------------------------------------------------

com_ClassInfo* jgp_LinearSelectionPolicy::getClassInfo() {
  return com_ClassInfo::define<jgp_LinearSelectionPolicy, mid_Object, jgp_SelectionPolicy>("jgp_LinearSelectionPolicy");
}
com_ClassInfo* jgp_LinearSelectionPolicy::getClass() const { return getClassInfo(); }

void jgp_LinearSelectionPolicy::createDefault() { com_store(&defaultPolicy, new jgp_LinearSelectionPolicy()); }
void jgp_LinearSelectionPolicy::destroyDefault() { com_clear(&defaultPolicy); }
jgp_SelectionPolicy* jgp_LinearSelectionPolicy::getDefault() { return defaultPolicy; }

jgp_Selectable* jgp_LinearSelectionPolicy::next(jgp_FrameSelectablesEnumerator* enumerator, jgp_Selectable* current,
                                                int32_t key) {
  // Expects an enumerator at the start of its walk. With selectable A, B and C, down from B gives
  // C, and down from C finds nothing later and wraps to A. Without a current selection the first
  // selectable item is taken at once.
  if (key == jgp_KeyDown || key == jgp_KeyRight) {
    jgp_Selectable* first = nullptr;
    bool met = current == nullptr;
    for (jgp_Selectable* item = enumerator->next(); item != nullptr; item = enumerator->next()) {
      if (item == current) {
        met = true;
        continue;
      }
      if (!item->isSelectable()) continue;
      if (met) return item;
      if (first == nullptr) first = item;
    }
    return first;
  }
  if (key == jgp_KeyUp || key == jgp_KeyLeft) {
    jgp_Selectable* last = nullptr;
    for (jgp_Selectable* item = enumerator->next(); item != nullptr; item = enumerator->next()) {
      // Up from B returns A, the last selectable item seen. At the first item there is none yet,
      // so the walk runs on and wraps to the final one.
      if (item == current && last != nullptr) return last;
      if (item->isSelectable()) last = item;
    }
    return last;
  }
  return nullptr;
}

// --- enumerator ------------------------------------------------------------

com_ClassInfo* jgp_FrameSelectablesEnumerator::getClassInfo() {
  return com_ClassInfo::define<jgp_FrameSelectablesEnumerator, mid_Object>("jgp_FrameSelectablesEnumerator");
}
com_ClassInfo* jgp_FrameSelectablesEnumerator::getClass() const { return getClassInfo(); }

jgp_FrameSelectablesEnumerator::jgp_FrameSelectablesEnumerator(jgp_WindowBase* window) { com_store(&m_window, window); }

jgp_FrameSelectablesEnumerator::~jgp_FrameSelectablesEnumerator() { com_clear(&m_window); }

void jgp_FrameSelectablesEnumerator::reset(jgp_WindowBase* window) {
  com_store(&m_window, window);
  // next adds 1 before looking, so -1 starts at child 0; it also revives a walk that had ended at
  // -2.
  m_index = -1;
}

void jgp_FrameSelectablesEnumerator::climbToFrame() {
  jgp_WindowBase* w = m_window;
  while (w != nullptr && !com_isInstance<jgp_FrameWindow>(w)) w = w->getParent();
  // Without a frame above, the walk keeps its window.
  if (w != nullptr) com_store(&m_window, w);
  m_index = -1;
}

// Nested frames and hidden windows are skipped with everything inside them. A selectable window is
// returned itself and its own children are not searched.
jgp_Selectable* jgp_FrameSelectablesEnumerator::walk(jgp_WindowBase* window, int32_t from) {
  for (int32_t i = from; i < window->getChildCount(); ++i) {
    jgp_WindowBase* child = nullptr;
    window->getChild(&child, i);
    jgp_Selectable* found = nullptr;
    if (!com_isInstance<jgp_FrameWindow>(child) && child->isVisible()) {
      found = selectableOf(child);
      if (found != nullptr) {
        // Keeps the parent and position of the hit, so the following call resumes just behind it.
        com_store(&m_window, window);
        m_index = i;
      } else {
        found = walk(child, 0);
      }
    }
    com_clear(&child);
    if (found != nullptr) return found;
  }
  return nullptr;
}

jgp_Selectable* jgp_FrameSelectablesEnumerator::next() {
  if (m_index == -2 || m_window == nullptr) return nullptr;
  if (jgp_Selectable* found = walk(m_window, m_index + 1)) return found;
  com_Ref<jgp_WindowBase> s(m_window);
  // Climbs towards the frame, continuing after each finished branch. In a frame holding a panel
  // with A and B, then C, the call after B finds nothing more in the panel, steps up and walks the
  // frame from child 1, which is C.
  while (!com_isInstance<jgp_FrameWindow>(s.get())) {
    jgp_WindowBase* parent = s->getParent();
    if (parent == nullptr) break;
    if (jgp_Selectable* found = walk(parent, parent->indexOfChild(s.get()) + 1)) return found;
    s.reset(parent);
  }
  // The end sticks: later calls give null until reset or climbToFrame sets the index back to -1.
  m_index = -2;
  return nullptr;
}
