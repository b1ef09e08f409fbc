#pragma once

// Stand-ins for the window toolkit and the menu manager, with the
// interface the shell uses: the "TimeTick" event and its subscribers, the
// toolkit's key table and root window, and the menu manager with its used
// height, saved state and current menu. The menus themselves are not built
// yet; the stand-in menu records the pointer calls it gets.
#include <cstdint>
#include <string>
#include <vector>

#include "midp/mid_Object.h"

class mid_Canvas;
class mid_String;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_Graphics;

using jgp_Handler = void (*)(void* context);

// A named event; firing it calls every subscriber in the order they came.
class jgp_EventDescriptor : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // The shared "TimeTick" descriptor, made on first use (not counted).
  static jgp_EventDescriptor* getTimeTickEvent();
  // The toolkit's root event descriptor.
  static jgp_EventDescriptor* getRootEvent();
  // Drops both shared descriptors.
  static void releaseShared();
  void subscribe(jgp_Handler handler, void* context);
  void unsubscribe(jgp_Handler handler, void* context);
  void clearSubscribers();
  void fire();
  int32_t subscriberCount() const { return static_cast<int32_t>(m_handlers.size()); }

 private:
  std::vector<std::pair<jgp_Handler, void*>> m_handlers;
};

class jgp_FrameWindow {
 public:
  // Device key code to the toolkit's key index (the star key, MIDP code
  // 42, is index 16; digits 0 to 9 are 0 to 9; others -1).
  static int32_t translateKey(int32_t keyCode);
  static void pushKey(int32_t index);
  static void releaseKey(int32_t index);
  static int32_t heldKeys;
};

// The toolkit's root window: paints and takes keys.
class jgp_RootWindow {
 public:
  // Makes the shared root window of that size, replacing the last one.
  static void create(int32_t width, int32_t height);
  static void destroy();
  static bool exists();
  static int32_t width;
  static int32_t height;
  static void paint(mid_Graphics* graphics);
  // Non-zero when the key was consumed.
  static int32_t dispatchKey(int32_t index);
  static int32_t paints;
  static int32_t dispatches;
  // What dispatchKey answers; tests set it.
  static int32_t consumesKeys;
};

// The toolkit's global canvas (not counted) and the setting the canvas
// clears.
extern mid_Canvas* jgp_canvas;
extern int32_t jgp_setting;
void jgp_logLevel1(const char* text);

class ap_MenuBase : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  virtual void pointerPressed(int32_t x, int32_t y);
  virtual void pointerReleased(int32_t x, int32_t y);
  virtual void pointerDragged(int32_t x, int32_t y);
  virtual void pointerMoved(int32_t x, int32_t y);
  virtual void pointerPressed(int32_t x, int32_t y, int32_t extra);
  virtual void pointerReleased(int32_t x, int32_t y, int32_t extra);
  virtual void pointerDragged(int32_t x, int32_t y, int32_t extra);
  // "pressed 10,0" and so on, in order.
  std::vector<std::string> calls;
};

class ap_Menu : public mid_Object {
 public:
  // Sets the global used height from the screen (1280 x 720 on the TV).
  ap_Menu(int32_t width, int32_t height);
  ~ap_Menu() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // The height the menus use: the screen height when width / height is at
  // least 1.6666666, else trunc(width / 1.6666666) - 1.
  static int32_t usedHeight;

  void saveState(mid_DataOutputStream* out);
  void loadState(mid_DataInputStream* in);
  int32_t showCurrentMenu();
  void reset();
  // Not counted: the manager keeps it.
  ap_MenuBase* getCurrentMenu();
  int32_t resets = 0;
  // What showCurrentMenu answers; tests set it.
  int32_t menusReady = 1;
  // The stand-in's part of the saved game: the current menu id.
  int32_t currentMenuId = 0;

 private:
  ap_MenuBase* m_current = nullptr;
};

// A raster font as the resource service holds it: loaded by name from the
// shared font cache (one font a name, its use counted). The stand-in reads
// no file: it remembers the name and the order of the loads.
class jgp_RasterFont : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // The cached font of that name with its use raised, else a new one; the
  // three numbers are the toolkit's (callers pass 0).
  static void load(jgp_RasterFont** out, const mid_String* name, int32_t ignored, int32_t letterSpacing,
                   int32_t spaceSpacing);
  static void unload(jgp_RasterFont* font);
  // Drops the cache.
  static void destroyCache();
  // The names of the loads made so far, in order.
  static std::vector<std::u16string>& loads();
  ~jgp_RasterFont() override;
  std::u16string name;
  int32_t useCount = 1;
};

// One of the shared text styles: the markup's preset digit selects it.
struct jgp_FontPreset {
  bool flag = false;
  int32_t colour = -1;
  // Counted.
  jgp_RasterFont* font = nullptr;
};

// The toolkit's shared font settings: ten styles, the default style and
// the right-to-left switch. The one instance is inst_s, set by its maker.
class jgp_FontGlyphCommon : public mid_Object {
 public:
  static constexpr int32_t StyleCount = 10;
  ~jgp_FontGlyphCommon() override;
  static jgp_FontGlyphCommon* inst_s;
  jgp_FontPreset styles[StyleCount];
  jgp_FontPreset defaultPreset_;
  bool rightToLeft = false;
};
