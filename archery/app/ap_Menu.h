#pragma once

#include <cstdint>

#include "kwtvShownLines.h"
#include "midp/mid_Object.h"

class ap_MenuBase;
class ap_MenuResources;
class ap_TextLabel;
class jgp_RootWindow;
class m3g_Camera;
class m3g_Graphics3D;
class m3g_Mesh;
class m3g_Node;
class m3g_Transform;
class m3g_World;
class mid_DataInputStream;
class mid_DataOutputStream;

// The menu manager: the eleven menus by id (made on first use), the
// current menu with a back stack of 12 ids, and the shared menu scene (one
// world whose timeline holds every menu's transitions, the two panels
// "zan" and "znb" whose textures follow the current menu, the camera) with
// the menu texture store. The game canvas owns the one manager. Menus
// never make each other: they ask the manager to show an id. Game thread
// only.
class ap_Menu : public mid_Object {
 public:
  static constexpr int32_t MenuCount = 11;
  static constexpr int32_t StackDepth = 12;
  static constexpr int32_t SceneResource = 65;
  static constexpr int32_t Question = 4;
  static constexpr int32_t Back = -2;

  // Makes the menu of an id 0..10 under `root` (counted into `out`), or
  // nothing. The menus' own classes are installed here as they are built.
  using Factory = void (*)(ap_MenuBase** out, int32_t id, jgp_RootWindow* root);

  ap_Menu();
  ~ap_Menu() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // The height the menus use (the canvas letterboxes the rest).
  static int32_t usedHeight;
  // Null restores the built-in table.
  static void setFactory(Factory factory);

  void getMenu(ap_MenuBase** out, int32_t id);
  void createMenu(ap_MenuBase** out, int32_t id);
  void showMenu(ap_MenuBase** out, int32_t id, int32_t entryState);
  void goBack(int32_t entryState);
  void resetToMainMenu();
  void destroyMenu(int32_t id);
  void destroyAllMenus();
  bool isMenuCreated(int32_t id) const;
  void clearBackStack() { m_backDepth = 0; }
  void setAnimTime(int32_t time, bool titlePose);
  int32_t getAnimTime() const { return m_animTime; }
  void getCamera(m3g_Camera** out) const;
  void getCameraTransform(m3g_Transform* out);
  void renderWorld(m3g_Graphics3D* g3d, m3g_Transform* transform);
  void bindLabel(ap_TextLabel* label);
  void updatePanels();
  bool showCurrentMenu();
  void saveState(mid_DataOutputStream* out);
  void loadState(mid_DataInputStream* in);

  // The canvas calls these around its frames: after painting one, and
  // when the frames painted so far have been presented (the next frame's
  // start). The first frame of each rest of the current menu (see
  // ap_MenuBase::isAtRest) on the screen is logged once, as "Menu -
  // menu-<id>-at-rest-<n>-shown" with n counting that menu's rests from 1:
  // scripted runs take their pictures and send their input after it.
  // The first frame on the screen that shows the current menu at rest
  // with none of its items moving (see ap_MenuBase::areItemsStill), after
  // the program took n inputs (the shell's count, passed before each
  // frame), is logged once for each such n, as "Menu -
  // menu-<id>-still-after-<n>-inputs-shown": a press or toggle that
  // animates a button has played to its end, so a saved menu record
  // holds the buttons' final poses.
  // Each line waits for its frame to be on the screen (see kwtvShownLines),
  // and a menu that would paint nothing more asks for the frame that puts
  // it there.
  void noteFramePainted();
  void noteFramesShown();
  void noteInputsTaken(int32_t count) { m_inputsTaken = count; }

  int32_t getCurrentId() const { return m_currentId; }
  // Not counted; null when no menu is current.
  ap_MenuBase* getCurrentMenu() const;
  int32_t getBackDepth() const { return m_backDepth; }
  // Bottom first.
  int32_t getBackId(int32_t i) const { return i >= 0 && i < StackDepth ? m_backStack[i] : -1; }
  // Not counted.
  ap_MenuResources* getResources() const { return m_resources; }
  m3g_World* getWorld() const { return m_world; }
  m3g_Mesh* getPanel(bool second) const { return second ? m_panelB : m_panelA; }
  m3g_Node* getTitleGroup() const { return m_titleGroup; }
  bool getTitlePose() const { return m_titlePose; }

 private:
  void push(int32_t id);
  // Moves the focus to the current menu and repaints.
  void activate(ap_MenuBase* previous, bool notify);
  void updatePanel(m3g_Mesh* panel, int32_t* key, int32_t resource);

  ap_MenuResources* m_resources = nullptr;
  m3g_Camera* m_camera = nullptr;
  int32_t m_currentId = -1;
  ap_MenuBase* m_menus[MenuCount] = {};
  int32_t m_backStack[StackDepth] = {};
  int32_t m_backDepth = 0;
  m3g_Mesh* m_panelA = nullptr;
  m3g_Mesh* m_panelB = nullptr;
  m3g_World* m_world = nullptr;
  m3g_Node* m_titleGroup = nullptr;
  int32_t m_animTime = 0;
  bool m_titlePose = false;
  // The menu whose rest the last painted frame showed (-1: none, or not
  // at rest), and each menu's logged rests.
  int32_t m_restPainted = -1;
  int32_t m_restsLogged[MenuCount] = {};
  // The inputs taken before the frame now being made, and the input count
  // of the last frame found still (-1: none yet).
  int32_t m_inputsTaken = 0;
  int32_t m_stillInputs = -1;
  // What a painted frame has to say once it is on the screen; -1: no
  // such line. The shell presents each frame after the run that painted
  // it, before the next run.
  struct ShownLines {
    int32_t restMenu = -1;
    int32_t stillMenu = -1;
    int32_t stillInputs = -1;
    bool empty() const { return restMenu < 0 && stillMenu < 0; }
  };
  kwtvShownLines<ShownLines> m_shownLines;
  void writeShownLines(const ShownLines& lines);
  // The texture keys the panels are bound with now (0: none).
  int32_t m_panelKeyA = 0;
  int32_t m_panelKeyB = 0;
};
