#pragma once

#include <cstdint>

#include "ap_SceneMenu.h"

class m3g_World;

// The game-mode menu (id 10): Scenario leads to the level map, Shooting
// Range straight into its level, Time Attack to the level map; the last two
// stay locked (their "lck" node shown) until the records unlock them.
class ap_MenuGameMode : public ap_SceneMenu {
 public:
  static constexpr int32_t SceneResource = 80;
  static constexpr int32_t ItemCount = 4;
  static constexpr int32_t ShootingRangeLevel = 13;

  explicit ap_MenuGameMode(jgp_WindowBase* root);
  ~ap_MenuGameMode() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  bool isItemEnabled(int32_t index) override;
  void onItemClicked(int32_t index) override;
  void paintExtra(m3g_Graphics3D* g3d) override;

  void loadScene() override;
  void releaseScene() override;
  // Not counted.
  m3g_World* getScene() const { return m_scene; }

 private:
  m3g_World* m_scene = nullptr;
};
