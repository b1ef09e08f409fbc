#pragma once

#include <cstdint>

#include "ap_MenuBase.h"

class m3g_World;

// The main menu (id 0): play, records, settings, help and quit over its
// own scene. Its first appearance waits behind the intro logo; every
// activation empties the manager's back stack.
class ap_MenuMain : public ap_MenuBase {
 public:
  static constexpr int32_t SceneResource = 66;
  static constexpr int32_t ItemCount = 5;

  explicit ap_MenuMain(jgp_WindowBase* root);
  ~ap_MenuMain() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  bool handleKey(int32_t key) override;
  bool onFrameEvent(int32_t type, jgp_WindowBase* source, mid_Object* argument) override;
  void handleEvent(jgp_EventDescriptor* event, mid_Object* argument) override;
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  void onItemClicked(int32_t index) override;
  void paintExtra(m3g_Graphics3D* g3d) override;
  void goToTargetMenu() override;

  void loadScene();
  void releaseScene();
  // Not counted.
  m3g_World* getScene() const { return m_scene; }

 private:
  m3g_World* m_scene = nullptr;
};
