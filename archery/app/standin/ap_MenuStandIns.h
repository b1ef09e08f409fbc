#pragma once

// Stand-ins for the menu manager, with the interface the shell uses: its
// used height, saved state and current menu. The menus themselves are not
// built yet; the stand-in menu records the pointer calls it gets.
#include <cstdint>
#include <string>
#include <vector>

#include "midp/mid_Object.h"

class mid_DataInputStream;
class mid_DataOutputStream;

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
