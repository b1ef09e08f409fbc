#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

class mid_CanvasPeer;
class mid_String;

// Something the display can show. Its state lives in the platform's peer;
// without a peer (no platform set) every operation answers 0 or null.
class mid_Displayable : public mid_Object {
 public:
  explicit mid_Displayable(mid_CanvasPeer* peer);

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  virtual void hook() {}

  void addCommand(mid_Object* command);
  int32_t getHeight();
  void getTicker(mid_Object** out);
  void getTitle(mid_String** out);
  int32_t getWidth();
  int32_t isShown();
  void removeCommand(mid_Object* command);
  void setCommandListener(mid_Object* listener);
  void setTicker(mid_Object* ticker);
  void setTitle(const mid_String* title);

 protected:
  mid_CanvasPeer* peer() const { return m_peer; }

 private:
  mid_CanvasPeer* m_peer;
};
