#pragma once

#include <cstdint>

#include "common/com_Interface.h"
#include "jgp_Window.h"

class jgp_Selectable;
class jgp_SelectionPolicy;
class jgp_FrameSelectablesEnumerator;
class mid_Canvas;
class mid_String;

// Hears what happens in a frame window.
class jgp_FrameListener : public com_Interface {
 public:
  enum : int32_t {
    ButtonPressed = 0,
    Selected = 1,
    Deselected = 2,
    KeyPressed = 3,
    FocusGained = 5,
    FocusLost = 6,
  };
  static com_ClassInfo* getClassInfo();
  // True when the listener dealt with the event.
  virtual bool onFrameEvent(int32_t type, jgp_WindowBase* source, mid_Object* argument) = 0;
};

// The shared listener that deals with nothing.
class jgp_NullFrameListener : public mid_Object, public jgp_FrameListener {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  bool onFrameEvent(int32_t type, jgp_WindowBase* source, mid_Object* argument) override;
  static void createDefault();
  static void destroyDefault();
  static void getDefault(jgp_FrameListener** out);
};

// A boxed int: carries key indices to frame listeners.
class jgp_Int : public mid_Object {
 public:
  jgp_Int() = default;
  explicit jgp_Int(int32_t v) : value(v) {}
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  int32_t hashCode() const override { return value; }
  void toString(mid_String** out) const override;
  virtual bool sameValue(const mid_Object* other) const;
  int32_t value = 0;
};

// The toolkit's key indices.
enum : int32_t {
  jgp_KeyUp = 0,
  jgp_KeyDown = 1,
  jgp_KeyLeft = 2,
  jgp_KeyRight = 3,
  jgp_KeySelect = 4,
  jgp_KeyDigit1 = 5,
  jgp_KeyDigit0 = 14,
  jgp_KeyPound = 15,
  jgp_KeyStar = 16,
  jgp_KeySoft1 = 17,
  jgp_KeySoft2 = 18,
  jgp_Key503 = 19,
};

// A window with a current selection among the selectable windows inside it,
// moved by the arrow keys through a selection policy; what happens goes to
// its frame listener. The selection, the policy and the listener are not
// counted.
class jgp_FrameWindow : public jgp_CustomDrawWindow {
 public:
  static constexpr int32_t KeyBufferSize = 32;

  jgp_FrameWindow();
  ~jgp_FrameWindow() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void getSelected(jgp_Selectable** out) const;
  void select(jgp_Selectable* selectable);
  bool trySelect(jgp_Selectable* selectable);
  jgp_SelectionPolicy* getSelectionPolicy() const { return m_selectionPolicy; }
  void setSelectionPolicy(jgp_SelectionPolicy* policy) { m_selectionPolicy = policy; }
  void getFrameListener(jgp_FrameListener** out) const;
  // Null installs the shared null listener.
  void setFrameListener(jgp_FrameListener* listener);
  void detach() { detachAll(); }
  bool handleKey(int32_t key) override;
  void copyFrom(mid_Object* source) override;

  // Device key code to key index, -1 for none.
  static int32_t translateKey(int32_t keyCode);
  static void pushKey(int32_t key);
  static void queueKey(int32_t key);
  static int32_t releaseKey(int32_t key);
  static int32_t getKeyStates();
  static bool isKeyDown(int32_t key);
  static void flushKeys(jgp_KeyDispatcher* dispatcher);
  static void resetKeys();
  static void setKeyBuffering(bool on);
  static int32_t getBufferedKeyCount();
  // Not counted.
  static void setCanvas(mid_Canvas* canvas);
  // The enumerator every frame shares (null before the first frame).
  static jgp_FrameSelectablesEnumerator* sharedEnumerator();

 private:
  void sendEvent(int32_t type, jgp_Selectable* about);

  jgp_Selectable* m_selected = nullptr;
  jgp_SelectionPolicy* m_selectionPolicy = nullptr;
  jgp_FrameListener* m_frameListener = nullptr;
  // Counted (a copy shares its source's).
  jgp_Int* m_keyBox = nullptr;
};

bool jgp_isDigit(char16_t c);

// Log helpers: a message shows when the configured level is at least its
// own (4 at start).
void jgp_setLogLevel(int32_t level);
void jgp_logMessage(const char* text, int32_t level);
void jgp_logMessage(const mid_String* text, int32_t level);
void jgp_logLevel1(const char* text);
void jgp_logLevel2(const char* text);
void jgp_logLevel3(const char* text);
void jgp_logLevel4(const char* text);
void jgp_logLevel1(const mid_String* text);
void jgp_logLevel2(const mid_String* text);
void jgp_logLevel3(const mid_String* text);
void jgp_logLevel4(const mid_String* text);
