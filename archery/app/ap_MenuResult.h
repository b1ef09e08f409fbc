#pragma once

#include <cstdint>

#include "ap_SceneMenu.h"

// The screen after a mission (menu 5): its title and score or time text,
// and the ways on (retry, main menu, next mission, level map, the name box
// of a new record). It enters the result into the player's records when
// the player leaves. Game thread only.
class ap_MenuResult : public ap_SceneMenu {
 public:
  static constexpr int32_t Scene = 70;
  enum Item : int32_t { Retry = 0, MainMenu = 1, NextMission = 2, SelectLevel = 3, NameBox = 4 };
  // Bits of the mission result.
  enum : int32_t { Won = 0, Lost = 1, GameComplete = 2, OutcomeMask = 3, Record = 4, SecretNext = 8 };

  explicit ap_MenuResult(jgp_WindowBase* root);
  ~ap_MenuResult() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  bool isItemEnabled(int32_t index) override;
  void onItemClicked(int32_t index) override;
  void paintExtra(m3g_Graphics3D* g3d) override;
  void goToTargetMenu() override;

  // 0 lost, 1 won, 2 won with the secret level next.
  void setMissionResult(int32_t kind);
  void initMessage();
  void loadScene() override;
  void releaseScene() override;

  int32_t getMissionResult() const { return m_missionResult; }
  // Not counted.
  ap_TextLabel* getMissionLabel() const { return m_missionLabel; }
  m3g_World* getScene() const { return m_scene; }
  // The text the mission label was last given.
  const mid_String* getMissionText() const { return m_missionText; }

 private:
  m3g_World* m_scene = nullptr;
  ap_TextLabel* m_missionLabel = nullptr;
  int32_t m_missionResult = Record;
  mid_String* m_missionText = nullptr;
};
