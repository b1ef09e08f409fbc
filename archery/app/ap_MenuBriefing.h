#pragma once

#include <cstdint>

#include "ap_Briefing.h"
#include "ap_MenuBase.h"

class m3g_World;

// The story screen between missions (menu 1): its own backdrop with OK,
// back and the two page buttons, and over it the story scene of the kind
// the caller sets right after showing it (0 before a mission from the
// level map, 1 before the next mission from the result menu, 2 after a
// won mission). Leaving after a closing story opens the next level and
// may announce a newly unlocked game mode. Game thread only.
class ap_MenuBriefing : public ap_MenuBase, public ap_BriefingListener {
 public:
  static constexpr int32_t Scene = 73;
  enum Item : int32_t { Ok = 0, Back = 1, NextPage = 2, PreviousPage = 3 };

  explicit ap_MenuBriefing(jgp_WindowBase* root);
  ~ap_MenuBriefing() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void paintContent(mid_Graphics* graphics) override;
  bool handleKey(int32_t key) override;
  bool onFrameEvent(int32_t type, jgp_WindowBase* source, mid_Object* argument) override;
  void handleEvent(jgp_EventDescriptor* event, mid_Object* argument) override;
  int32_t pointerPressed(int32_t x, int32_t y) override;
  int32_t pointerReleased(int32_t x, int32_t y) override;
  int32_t pointerDragged(int32_t x, int32_t y) override;
  int32_t getPanelTextureA() override { return 7; }
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  bool isReady() override { return true; }
  bool isItemEnabled(int32_t index) override;
  void onItemPressed(int32_t index) override;
  void onItemClicked(int32_t index) override;
  void paintExtra(m3g_Graphics3D* g3d) override;
  void goToTargetMenu() override;
  void onBriefingFinish() override;

  // Opens the current level's first story (kinds 0 and 1) or its second
  // (kind 2) in place of any open one.
  void setMode(int32_t kind);
  void leave(int32_t target, bool secretNext);
  void loadScene();
  void releaseScene();

  int32_t getKind() const { return m_kind; }
  bool getSecretNext() const { return m_secretNext; }
  // Not counted; null when no story is open.
  ap_Briefing* getStory() const { return m_story; }
  m3g_World* getScene() const { return m_scene; }

 private:
  m3g_World* m_scene = nullptr;
  int32_t m_kind = -1;
  ap_Briefing* m_story = nullptr;
  bool m_secretNext = false;
};
