/*
 * Keeps one selected item per frame window and the key state that all of them share. Key codes
 * become key indices in translateKey, pushKey records them in a mask of held keys and a buffer,
 * and flushKeys hands the buffer to a dispatcher. A window's handleKey offers a key in turn to the
 * listener, the selected item's window, the selection policy and the base class, stopping at the
 * first that takes it. A new window picks up the default listener as it stands, so createDefault
 * should come before the first window. The log helpers at the end filter by a shared level.
 */
#include "jgp_FrameWindow.h"

#include <string>

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "jgp_Selection.h"
#include "midp/mid_Canvas.h"
#include "midp/mid_String.h"

namespace {

// Counted.
jgp_NullFrameListener* nullListener = nullptr;
// Counted; one for all frame windows, made by the first constructor and pointed at a window only
// while a policy runs.
jgp_FrameSelectablesEnumerator* enumerator = nullptr;

// One bit for each held key of index 0 to 31.
uint32_t keyMask = 0;
int32_t keyBuffer[jgp_FrameWindow::KeyBufferSize] = {};
int32_t keyCount = 0;
bool buffering = true;
mid_Canvas* gameActionCanvas = nullptr;
int32_t logLevel = 4;

// The object behind a selectable, as a window; not counted.
jgp_WindowBase* windowOf(jgp_Selectable* selectable) {
  if (selectable == nullptr) return nullptr;
  jgp_WindowBase* window = nullptr;
  com_guardedCast(&window, selectable);
  jgp_WindowBase* found = window;
  // Gives back the reference taken by the cast; the returned pointer is good only while something
  // else holds the object.
  com_clear(&window);
  return found;
}

void bufferKey(int32_t key) {
  if (!buffering) return;
  // A full buffer keeps the older keys and drops the new one.
  if (keyCount >= jgp_FrameWindow::KeyBufferSize) {
    jgp_logLevel1("Input buffer overrun!");
    return;
  }
  keyBuffer[keyCount++] = key;
}

// Bit of a key index in the mask: its low 8 bits, from 0 to 31.
int32_t maskBit(int32_t key) {
  // 0x105 gives bit 5; a low byte of 40 has no bit and gives -1.
  const int32_t low = key & 255;
  return low < 32 ? low : -1;
}

}  // namespace

com_ClassInfo* jgp_FrameListener::getClassInfo() {
  return com_ClassInfo::define<jgp_FrameListener, com_Interface>("jgp_FrameListener");
}

com_ClassInfo* jgp_NullFrameListener::getClassInfo() {
  return com_ClassInfo::define<jgp_NullFrameListener, mid_Object, jgp_FrameListener>("jgp_NullFrameListener");
}
com_ClassInfo* jgp_NullFrameListener::getClass() const { return getClassInfo(); }

bool jgp_NullFrameListener::onFrameEvent(int32_t /*type*/, jgp_WindowBase* /*source*/, mid_Object* /*argument*/) {
  // False means not handled, so handleKey carries on with the selected item.
  return false;
}

void jgp_NullFrameListener::createDefault() { com_store(&nullListener, new jgp_NullFrameListener()); }
void jgp_NullFrameListener::destroyDefault() { com_clear(&nullListener); }
void jgp_NullFrameListener::getDefault(jgp_FrameListener** out) { com_store(out, nullListener); }

com_ClassInfo* jgp_Int::getClassInfo() { return com_ClassInfo::define<jgp_Int, mid_Object>("jgp_Int"); }
com_ClassInfo* jgp_Int::getClass() const { return getClassInfo(); }

void jgp_Int::toString(mid_String** out) const { mid_String::valueOf(out, value); }

bool jgp_Int::sameValue(const mid_Object* other) const {
  return com_isInstance<jgp_Int>(other) && static_cast<const jgp_Int*>(other)->value == value;
}

// --- frame window ----------------------------------------------------------

com_ClassInfo* jgp_FrameWindow::getClassInfo() {
  return com_ClassInfo::define<jgp_FrameWindow, jgp_CustomDrawWindow>("jgp_FrameWindow");
}
com_ClassInfo* jgp_FrameWindow::getClass() const { return getClassInfo(); }

jgp_FrameWindow::jgp_FrameWindow() {
  m_selectionPolicy = jgp_LinearSelectionPolicy::getDefault();
  m_frameListener = nullListener;
  com_store(&m_keyBox, new jgp_Int());
  if (enumerator == nullptr) com_store(&enumerator, new jgp_FrameSelectablesEnumerator(nullptr));
}

jgp_FrameWindow::~jgp_FrameWindow() { com_clear(&m_keyBox); }

jgp_FrameSelectablesEnumerator* jgp_FrameWindow::sharedEnumerator() { return enumerator; }

void jgp_FrameWindow::getSelected(jgp_Selectable** out) const { com_store(out, m_selected); }

void jgp_FrameWindow::getFrameListener(jgp_FrameListener** out) const { com_store(out, m_frameListener); }

void jgp_FrameWindow::setFrameListener(jgp_FrameListener* listener) {
  // Null brings back the default listener rather than leaving none.
  m_frameListener = listener != nullptr ? listener : nullListener;
}

void jgp_FrameWindow::sendEvent(int32_t type, jgp_Selectable* about) {
  // The answer is ignored; it matters only for key events.
  if (m_frameListener != nullptr) m_frameListener->onFrameEvent(type, windowOf(about), nullptr);
}

void jgp_FrameWindow::select(jgp_Selectable* selectable) {
  // The old item is let go completely before its event, so a listener that asks for the selection
  // then gets null. Null as the new item just clears the selection, and choosing the current item
  // again sends both events.
  if (jgp_Selectable* old = m_selected) {
    old->deselect();
    m_selected = nullptr;
    sendEvent(jgp_FrameListener::Deselected, old);
  }
  if (selectable == nullptr) return;
  selectable->select();
  m_selected = selectable;
  sendEvent(jgp_FrameListener::Selected, selectable);
}

bool jgp_FrameWindow::trySelect(jgp_Selectable* selectable) {
  // A refusal leaves the current selection as it was.
  if (selectable == nullptr || !selectable->isSelectable()) return false;
  select(selectable);
  return true;
}

bool jgp_FrameWindow::handleKey(int32_t key) {
  // A listener or item may drop the last reference to this window while it handles the key.
  com_Ref<jgp_FrameWindow> self(this);
  // One box serves every key, so a listener that keeps the argument will see its value change with
  // the next key.
  if (m_keyBox != nullptr) m_keyBox->value = key;
  if (m_frameListener != nullptr &&
      m_frameListener->onFrameEvent(jgp_FrameListener::KeyPressed, windowOf(m_selected), m_keyBox))
    return true;
  if (jgp_WindowBase* window = windowOf(m_selected); window != nullptr && window->handleKey(key)) return true;
  if (m_selectionPolicy != nullptr && enumerator != nullptr) {
    // The shared enumerator is attached just for this call and detached before select runs
    // listeners, which may send a key to another frame window.
    enumerator->reset(this);
    jgp_Selectable* chosen = m_selectionPolicy->next(enumerator, m_selected, key);
    enumerator->reset(nullptr);
    if (chosen != nullptr) {
      select(chosen);
      return true;
    }
  }
  return jgp_CustomDrawWindow::handleKey(key);
}

void jgp_FrameWindow::copyFrom(mid_Object* source) {
  jgp_CustomDrawWindow::copyFrom(source);
  // From a source of another kind only the base class part is copied.
  if (!com_isInstance<jgp_FrameWindow>(source)) return;
  const auto* from = static_cast<const jgp_FrameWindow*>(source);
  m_selected = from->m_selected;
  m_selectionPolicy = from->m_selectionPolicy;
  m_frameListener = from->m_frameListener;
  com_store(&m_keyBox, from->m_keyBox);
}

// --- key input -------------------------------------------------------------

int32_t jgp_FrameWindow::translateKey(int32_t keyCode) {
  // Negative codes are device-specific, so the canvas is asked first, in MIDP game actions. Codes
  // without one of these actions go on to the fixed table below, where -6, for example, is the
  // first soft key.
  if (gameActionCanvas != nullptr && keyCode < 0) {
    switch (gameActionCanvas->getGameAction(keyCode)) {
      case 1: return jgp_KeyUp;
      case 2: return jgp_KeyLeft;
      case 5: return jgp_KeyRight;
      case 6: return jgp_KeyDown;
      case 8: return jgp_KeySelect;
      default: break;
    }
  }
  // Needs the constants for digits 1 to 9 to be consecutive: '5' gives jgp_KeyDigit1 + 4.
  if (keyCode >= '1' && keyCode <= '9') return jgp_KeyDigit1 + keyCode - '1';
  switch (keyCode) {
    case '0': return jgp_KeyDigit0;
    case '#': return jgp_KeyPound;
    case '*': return jgp_KeyStar;
    case -6:
    case -20:
    case -506: return jgp_KeySoft1;
    case -7:
    case -21:
    case -507: return jgp_KeySoft2;
    case -503: return jgp_Key503;
    default: return -1;
  }
}

void jgp_FrameWindow::pushKey(int32_t key) {
  const int32_t bit = maskBit(key);
  // The mask is set even while buffering is off or the buffer is full; a key without a bit is only
  // buffered.
  if (bit >= 0) keyMask |= 1u << bit;
  bufferKey(key);
}

// Leaves the mask alone, so a queued key never counts as held.
void jgp_FrameWindow::queueKey(int32_t key) { bufferKey(key); }

int32_t jgp_FrameWindow::releaseKey(int32_t key) {
  const int32_t bit = maskBit(key);
  if (bit < 0) return 0;
  // Returns the bit itself, not 1: key 3 gives 8 if it was held. Bit 31 comes out negative, so
  // compare with zero only.
  const int32_t was = static_cast<int32_t>(keyMask & (1u << bit));
  keyMask &= ~(1u << bit);
  return was;
}

int32_t jgp_FrameWindow::getKeyStates() { return static_cast<int32_t>(keyMask); }

bool jgp_FrameWindow::isKeyDown(int32_t key) {
  const int32_t low = key & 255;
  return (keyMask & (1u << (low < 32 ? low : 31))) != 0;
}

void jgp_FrameWindow::flushKeys(jgp_KeyDispatcher* dispatcher) {
  // A dispatch may push further keys; they wait for the next flush.
  int32_t keys[KeyBufferSize];
  const int32_t n = keyCount;
  for (int32_t i = 0; i < n; ++i) keys[i] = keyBuffer[i];
  keyCount = 0;
  // The count is already zero, so without a dispatcher the waiting keys are discarded.
  if (dispatcher == nullptr) return;
  for (int32_t i = 0; i < n; ++i) dispatcher->dispatchKey(keys[i]);
}

void jgp_FrameWindow::resetKeys() {
  // Held keys are forgotten as well; releasing one afterwards returns 0.
  keyMask = 0;
  keyCount = 0;
}

void jgp_FrameWindow::setKeyBuffering(bool on) {
  buffering = on;
  // Switching off drops the waiting keys but keeps the mask of held ones.
  if (!on) keyCount = 0;
}

int32_t jgp_FrameWindow::getBufferedKeyCount() { return keyCount; }

void jgp_FrameWindow::setCanvas(mid_Canvas* canvas) { gameActionCanvas = canvas; }

bool jgp_isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// --- log helpers -----------------------------------------------------------

void jgp_setLogLevel(int32_t level) { logLevel = level; }

void jgp_logMessage(const char* text, int32_t level) {
  // Lower numbers are more urgent: at level 2, messages of level 1 and 2 pass and those of 3 and 4
  // are dropped.
  if (logLevel < level || text == nullptr) return;
  com_LogStream::get(logLevel <= 2 ? com_LogStream::Error : com_LogStream::Information).write(text).write("\n");
}

void jgp_logMessage(const mid_String* text, int32_t level) {
  if (logLevel < level || text == nullptr) return;
  std::u16string line(text->chars() != nullptr ? text->chars() : u"", static_cast<std::size_t>(text->length()));
  // The stream gets only a pointer, so the copy provides the terminating zero.
  com_LogStream::get(logLevel <= 2 ? com_LogStream::Error : com_LogStream::Information).write(line.c_str()).write("\n");
}

void jgp_logLevel1(const char* text) { jgp_logMessage(text, 1); }
void jgp_logLevel2(const char* text) { jgp_logMessage(text, 2); }
void jgp_logLevel3(const char* text) { jgp_logMessage(text, 3); }
void jgp_logLevel4(const char* text) { jgp_logMessage(text, 4); }
void jgp_logLevel1(const mid_String* text) { jgp_logMessage(text, 1); }
void jgp_logLevel2(const mid_String* text) { jgp_logMessage(text, 2); }
void jgp_logLevel3(const mid_String* text) { jgp_logMessage(text, 3); }
void jgp_logLevel4(const mid_String* text) { jgp_logMessage(text, 4); }
