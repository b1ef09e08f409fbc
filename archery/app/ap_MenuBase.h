#pragma once

#include <cstdint>

#include "ap_MenuItems.h"
#include "jgp_EventDescriptor.h"
#include "jgp_FrameWindow.h"
#include "jgp_Selection.h"

class ap_MenuIntro;
class ap_MenuResources;
class ap_TextLabel;
class jgp_RootWindow;
class m3g_Camera;
class m3g_Graphics3D;
class m3g_World;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_Graphics;

// The running transition of a menu: the interval [from, to] of the shared
// menu scene's timeline that plays, and where the menu goes when it ends.
struct ap_MenuTransition {
  int32_t state = 2;
  int32_t elapsed = 0;
  int32_t duration = 0;
  int32_t from = 0;
  int32_t to = 0;
  // A menu id; -1 none, -2 back.
  int32_t targetMenu = -1;
  int32_t targetEntry = 2;
};

// The base of every menu: a frame window over the used screen area that
// draws the manager's shared menu scene in two passes (scope 1, then the
// labels' scope 2), moves that scene along one timeline by a small
// transition state machine driven by "TimeTick", gates pointer input while
// a transition runs, holds a title label and an item container, and saves
// its record. Subclasses choose items, scene, entry state and targets.
// Game thread only.
class ap_MenuBase : public jgp_FrameWindow,
                    public jgp_FrameListener,
                    public jgp_EventHandler,
                    public jgp_SelectionPolicy,
                    public ap_MenuItemListener {
 public:
  static constexpr int32_t LastState = 12;
  static constexpr int32_t LastTextId = 281;

  // The menu adds itself hidden to `root`.
  ap_MenuBase(jgp_WindowBase* root, int32_t titleTextId);
  ~ap_MenuBase() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void paintContent(mid_Graphics* graphics) override;

  // jgp_FrameListener: 5 shows, 6 hides; never handled.
  bool onFrameEvent(int32_t type, jgp_WindowBase* source, mid_Object* argument) override;
  // jgp_EventHandler: the TimeTick handler.
  void handleEvent(jgp_EventDescriptor* event, mid_Object* argument) override;
  // jgp_SelectionPolicy: menus take no part in key selection.
  jgp_Selectable* next(jgp_FrameSelectablesEnumerator* enumerator, jgp_Selectable* current, int32_t key) override;

  // Pixel positions of the used area; 1 (consumed) while input is blocked.
  virtual int32_t pointerPressed(int32_t x, int32_t y);
  virtual int32_t pointerReleased(int32_t x, int32_t y);
  virtual int32_t pointerDragged(int32_t x, int32_t y);
  virtual int32_t pointerMoved(int32_t x, int32_t y);
  virtual int32_t pointerPressedRaw(int32_t x, int32_t y, int32_t pointer);
  virtual void pointerReleasedRaw(int32_t x, int32_t y, int32_t pointer);
  virtual void pointerDraggedRaw(int32_t x, int32_t y, int32_t pointer);
  // Menu resource indexes of the two panels' textures; -1 hides a panel.
  virtual int32_t getPanelTextureA();
  virtual int32_t getPanelTextureB();
  virtual void saveState(mid_DataOutputStream* out);
  virtual void loadState(mid_DataInputStream* in);
  virtual bool isReady();
  virtual void setEntryState(int32_t state);
  // ap_MenuItemListener.
  bool isItemEnabled(int32_t index) override;
  void onItemPressed(int32_t index) override;
  void onItemClicked(int32_t index) override;
  bool itemQuery(int32_t index, m3g_Node* touchNode, m3g_Transform* a, m3g_Transform* b) override;
  // Drawn in both passes after the menu world.
  virtual void paintExtra(m3g_Graphics3D* g3d);
  // Normalised points.
  virtual void onPointerPressed(const float point[2]);
  virtual void onPointerReleased(const float point[2]);
  virtual void onPointerDragged(const float point[2]);
  virtual void onPointerMoved(const float point[2]);
  virtual void onTransitionEnd();
  virtual void goToTargetMenu();
  virtual ap_MenuTransition getStateTransition(int32_t state);

  void setState(int32_t state);
  void setTitle(int32_t textId, int32_t titlePose);
  void pressItemIfAllowed(int32_t index);
  bool isInputBlocked() const;
  // Shown, idle and past any intro: what the menu shows stands still until
  // input or a timer of its own moves it. A menu with motion of its own
  // (a scroller, a swing) adds it. Scripts of the program's runs take
  // their pictures once a frame of such a rest is on the screen.
  virtual bool isAtRest() const;
  // No item's press, toggle, enable or disable animation is running (see
  // ap_MenuItemContainer::isStill).
  bool areItemsStill() const;
  void loadIntro();
  void releaseIntro();
  void applyTransition();
  // Binds `items` to `scene` (item labels too).
  static void initItems(ap_MenuItemContainer* items, m3g_World* scene);

  const ap_MenuTransition& getTransition() const { return m_transition; }
  int32_t getEntryState() const { return m_entryState; }
  int32_t getTitleTextId() const { return m_titleTextId; }
  bool isIntroRunning() const { return m_introRunning; }
  // Not counted.
  ap_MenuIntro* getIntro() const { return m_intro; }
  ap_TextLabel* getTitleLabel() const { return m_titleLabel; }
  ap_MenuItemContainer* getItems() const { return m_items; }

 protected:
  void onShow();
  void onHide();
  // Whether `event` is the shared "TimeTick", the one event that moves
  // menus; every menu's handleEvent asks this first.
  static bool isTimeTick(const jgp_EventDescriptor* event);

  int32_t m_inputLead = 0;
  int32_t m_itemsShowRange[2] = {0, 0};
  int32_t m_itemsHideRange[2] = {0, 0};
  int32_t m_itemsChangeRange[2] = {0, 0};
  bool m_introRunning = false;
  ap_MenuTransition m_transition;
  ap_MenuResources* m_resources = nullptr;
  ap_TextLabel* m_titleLabel = nullptr;
  ap_MenuItemContainer* m_items = nullptr;
  m3g_Camera* m_camera = nullptr;
  int32_t m_entryState = 2;
  ap_MenuIntro* m_intro = nullptr;
  m3g_World* m_introScene = nullptr;
  int32_t m_titlePose = 0;
  int32_t m_titleTextId = -1;

 private:
  // Updates the items for the running state at its elapsed time (the
  // enabled states only, when idle).
  void poseItems();
  // The normalised point of a pixel position, or false while blocked.
  bool gate(int32_t x, int32_t y, float point[2]) const;
};
