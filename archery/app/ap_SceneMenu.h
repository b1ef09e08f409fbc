#pragma once

#include <cstdint>

#include "ap_MenuBase.h"

class ap_Menu;

// A menu with a scene of its own that lives only while the menu is shown:
// showing loads it and starts the entry state, hiding releases it, and the
// TV's back key (toolkit key 18, the right soft key) presses the menu's
// back item.
class ap_SceneMenu : public ap_MenuBase {
 public:
  static constexpr int32_t BackKey = 18;

  // logName: when not null, every frame event is logged as
  // "<logName>.onFrameEvent... <type>", and each transition that leaves
  // the menu idle as "<logName>.onTransitionEnd... idle" (the program's
  // run tests wait for these lines); a static string. clearsBackStack: a menu that starts a
  // new way through the menus empties the manager's back stack as it
  // shows.
  ap_SceneMenu(jgp_WindowBase* root, int32_t titleTextId, int32_t backItem = 0, const char* logName = nullptr,
               bool clearsBackStack = false);
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  bool handleKey(int32_t key) override;
  bool onFrameEvent(int32_t type, jgp_WindowBase* source, mid_Object* argument) override;
  void onTransitionEnd() override;

  // The entry state with which the menu goes back to the menu that opened
  // it, for the menus that go back to more than one (options, help); the
  // others return with a state of their own and ignore it.
  virtual void setReturnEntry(int32_t /*state*/) {}
  // What an opening menu does right after its navigation to menu `id`.
  static void setReturnEntryOf(ap_Menu* menus, int32_t id, int32_t state);

 protected:
  virtual void loadScene() = 0;
  virtual void releaseScene() = 0;

 private:
  int32_t m_backItem;
  const char* m_logName;
  bool m_clearsBackStack;
};
