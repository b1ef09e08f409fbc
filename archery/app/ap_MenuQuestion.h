#pragma once

#include <cstdint>

#include "ap_SceneMenu.h"
#include "midp/mid_Object.h"

class ap_Menu;
class ap_TextLabel;
class m3g_World;
class mid_DataInputStream;
class mid_DataOutputStream;

// What OK does on a question: a small command the asking menu makes by id
// and hands to the question menu, saved with it so that an open question
// comes back with the same action.
class ap_QuestionHandler : public mid_Object {
 public:
  static constexpr int32_t Count = 7;
  // onConfirm's answer that ends the application.
  static constexpr int32_t Leave = -3;

  explicit ap_QuestionHandler(int32_t id = -1) : m_id(id) {}
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // Ids 0..6 make their handler; -1 is taken as 0 after a log line;
  // anything else gives null.
  static void createHandler(ap_QuestionHandler** out, int32_t id);
  // A saved handler: its id (clamped to -1..6, -1 taken as 0), then its
  // own fields.
  static void load(ap_QuestionHandler** out, mid_DataInputStream* in);

  virtual void loadState(mid_DataInputStream* in);
  virtual void saveState(mid_DataOutputStream* out);
  // Performs the action; the menu id to go to, or Leave.
  virtual int32_t onConfirm() = 0;
  virtual void onNavigate(int32_t targetMenu);

  int32_t getId() const { return m_id; }

 private:
  int32_t m_id;
};

// Leaving a mission for the main menu: the abort is reported and the
// mission counted as lost.
class ap_IngameMainMenuQHandler : public ap_QuestionHandler {
 public:
  ap_IngameMainMenuQHandler() : ap_QuestionHandler(0) {}
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  int32_t onConfirm() override;
};

class ap_IngameRestartQHandler : public ap_QuestionHandler {
 public:
  ap_IngameRestartQHandler() : ap_QuestionHandler(1) {}
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  int32_t onConfirm() override;
};

class ap_IngameQuitQHandler : public ap_QuestionHandler {
 public:
  ap_IngameQuitQHandler() : ap_QuestionHandler(2) {}
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  int32_t onConfirm() override;
};

class ap_ResultMainMenuQHandler : public ap_QuestionHandler {
 public:
  ap_ResultMainMenuQHandler() : ap_QuestionHandler(3) {}
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void loadState(mid_DataInputStream* in) override;
  void saveState(mid_DataOutputStream* out) override;
  int32_t onConfirm() override;
  // Whether the mission was not lost.
  bool won = true;
};

// Erases the records and the settings.
class ap_OptionsMainMenuQHandler : public ap_QuestionHandler {
 public:
  ap_OptionsMainMenuQHandler() : ap_QuestionHandler(4) {}
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  int32_t onConfirm() override;
};

class ap_BriefingMenuResultQHandler : public ap_QuestionHandler {
 public:
  ap_BriefingMenuResultQHandler() : ap_QuestionHandler(5) {}
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void loadState(mid_DataInputStream* in) override;
  void saveState(mid_DataOutputStream* out) override;
  int32_t onConfirm() override;
  void onNavigate(int32_t targetMenu) override;
  // 1 or 2, handed to the result menu.
  int32_t resultKind = 1;
};

class ap_MainMenuQuitQHandler : public ap_QuestionHandler {
 public:
  ap_MainMenuQuitQHandler() : ap_QuestionHandler(6) {}
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  int32_t onConfirm() override;
};

// The one question menu (id 4): a localised text in a panel with OK and
// back. OK runs the handler and goes where it says; back returns to the
// asking menu with the return state (-1: no way back).
class ap_MenuQuestion : public ap_SceneMenu {
 public:
  static constexpr int32_t SceneResource = 69;

  explicit ap_MenuQuestion(jgp_WindowBase* root);
  ~ap_MenuQuestion() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // The handler is counted.
  void setWndParam(ap_QuestionHandler* handler, int32_t messageId, int32_t returnState);
  // What an asking menu does right after its navigation to the question:
  // the manager's question menu gets a new handler `handlerId`, the text
  // and the return state. Nothing when menu 4 is no question menu.
  static void ask(ap_Menu* menus, int32_t handlerId, int32_t messageId, int32_t returnState);

  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  bool isItemEnabled(int32_t index) override;
  void onItemClicked(int32_t index) override;
  void paintExtra(m3g_Graphics3D* g3d) override;
  void goToTargetMenu() override;

  // Not counted.
  ap_QuestionHandler* getHandler() const { return m_handler; }
  int32_t getMessageId() const { return m_messageId; }
  int32_t getReturnState() const { return m_returnState; }
  ap_TextLabel* getMessageLabel() const { return m_messageLabel; }
  m3g_World* getScene() const { return m_scene; }

 private:
  void loadScene() override;
  void releaseScene() override;
  void showMessage();

  ap_QuestionHandler* m_handler = nullptr;
  int32_t m_messageId = 10;
  int32_t m_returnState = 2;
  m3g_World* m_scene = nullptr;
  ap_TextLabel* m_messageLabel = nullptr;
};
