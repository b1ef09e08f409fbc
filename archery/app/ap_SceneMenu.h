#pragma once

#include <cstdint>

#include "ap_MenuBase.h"

// A menu with a scene of its own that lives only while the menu is shown:
// showing loads it and starts the entry state, hiding releases it, and the
// TV's back key (toolkit key 18, the right soft key) presses item 0.
class ap_SceneMenu : public ap_MenuBase {
 public:
  static constexpr int32_t BackKey = 18;

  ap_SceneMenu(jgp_WindowBase* root, int32_t titleTextId);
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  bool handleKey(int32_t key) override;
  bool onFrameEvent(int32_t type, jgp_WindowBase* source, mid_Object* argument) override;

 protected:
  virtual void loadScene() = 0;
  virtual void releaseScene() = 0;
};
