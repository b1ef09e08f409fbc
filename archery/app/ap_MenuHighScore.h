#pragma once

#include <cstdint>

#include "ap_SceneMenu.h"

class ap_TextLabel;
class m3g_World;

// The records table (id 8): the five rows of the hall of fame with rank,
// name and score in text boxes of its scene, rebuilt from the records each
// time it is shown, and one Back item.
class ap_MenuHighScore : public ap_SceneMenu {
 public:
  static constexpr int32_t SceneResource = 74;
  static constexpr int32_t Rows = 5;
  static constexpr int32_t LabelCount = 3 * Rows;

  explicit ap_MenuHighScore(jgp_WindowBase* root);
  ~ap_MenuHighScore() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  void onItemClicked(int32_t index) override;
  void paintExtra(m3g_Graphics3D* g3d) override;

  void loadScene() override;
  void releaseScene() override;
  // Row r: 3r the name, 3r + 1 the rank, 3r + 2 the score. Not counted.
  ap_TextLabel* getLabel(int32_t i) const { return i >= 0 && i < LabelCount ? m_labels[i] : nullptr; }
  m3g_World* getScene() const { return m_scene; }

 private:
  m3g_World* m_scene = nullptr;
  ap_TextLabel* m_labels[LabelCount] = {};
};
