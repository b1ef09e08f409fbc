#pragma once

#include <cstdint>

#include "ap_SceneMenu.h"

class ap_TextLabel;
class m3g_World;
class mid_StringBuffer;

// The on-screen keyboard (menu 6): the player points at the keys of a 3D
// keyboard (A to Z, space, backspace) to type a name of at most six
// characters for the hall of fame; OK stores it as the canvas's player
// name, back leaves the stored name alone. Both return to the previous
// menu with entry state 10. Each showing starts with an empty name. Game
// thread only.
class ap_MenuKeyboard : public ap_SceneMenu {
 public:
  static constexpr int32_t Id = 6;
  static constexpr int32_t ItemCount = 31;
  static constexpr int32_t KeyCount = 28;
  static constexpr int32_t MaxLength = 6;
  static constexpr int32_t SceneResource = 71;
  enum Item : int32_t { Back = 0, Ok = 1, Panel = 2, FirstLetter = 3, LastLetter = 28, Backspace = 29, Space = 30 };

  explicit ap_MenuKeyboard(jgp_WindowBase* root);
  ~ap_MenuKeyboard() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void handleEvent(jgp_EventDescriptor* event, mid_Object* argument) override;
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  void onItemClicked(int32_t index) override;
  void paintExtra(m3g_Graphics3D* g3d) override;
  ap_MenuTransition getStateTransition(int32_t state) override;

  // The name being typed, as a new string.
  void getName(mid_String** out) const;
  // Not counted.
  ap_TextLabel* getNameLabel() const { return m_nameLabel; }
  ap_TextLabel* getKeyLabel(int32_t i) const { return i >= 0 && i < KeyCount ? m_keyLabels[i] : nullptr; }
  m3g_World* getScene() const { return m_scene; }

 protected:
  void loadScene() override;
  void releaseScene() override;

 private:
  void showName();

  mid_StringBuffer* m_nameBuffer = nullptr;
  m3g_World* m_scene = nullptr;
  ap_TextLabel* m_nameLabel = nullptr;
  ap_TextLabel* m_keyLabels[KeyCount] = {};
};
