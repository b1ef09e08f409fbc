#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

class mid_DisplayPeer;
class mid_Displayable;
class mid_MIDlet;
class mid_Runnable;

// Which displayable the screen shows. State lives in the platform's display
// interface, which is not counted: it outlives the display.
class mid_Display : public mid_Object {
 public:
  explicit mid_Display(mid_DisplayPeer* peer);

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // The application's display, from the global platform (null without
  // one). Not counted: the platform keeps it for the whole run.
  static mid_Display* getDisplay(mid_MIDlet* midlet);

  void callSerially(mid_Runnable* runnable);
  int32_t flashBacklight(int32_t duration);
  int32_t getBestImageHeight(int32_t imageType);
  int32_t getBestImageWidth(int32_t imageType);
  int32_t getBorderStyle(bool highlighted);
  int32_t getColor(int32_t colorSpecifier);
  void getCurrent(mid_Displayable** out);
  int32_t isColor();
  int32_t numAlphaLevels();
  int32_t numColors();
  void setCurrent(mid_Object* alert, mid_Displayable* next);
  void setCurrent(mid_Displayable* displayable);
  void setCurrentItem(mid_Object* item);
  int32_t vibrate(int32_t duration);

 private:
  mid_DisplayPeer* m_peer;
};
