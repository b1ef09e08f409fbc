#pragma once

#include <cstdint>

#include "common/com_Interface.h"
#include "midp/mid_Object.h"

class ap_TextLabel;
class m3g_Appearance;
class m3g_Camera;
class m3g_Graphics3D;
class m3g_Material;
class m3g_Mesh;
class m3g_Node;
class m3g_Object3D;
class m3g_Transform;
class m3g_World;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_String;

// A time interval of a scene animation, stepped by frame times.
struct ap_AnimInterval {
  int32_t from = 0;
  int32_t to = 0;
  int32_t current = 0;
  int32_t previous = 0;
  bool finished = true;
  void set(int32_t start, int32_t end);
  // False once finished; else one step towards `to`, which it never
  // passes.
  bool advance(int32_t dt);
  void finish() { finished = true; }
};

// What a menu tells its items: whether one is enabled, that one was
// pressed or clicked, and (for moving items) the transforms with which the
// touch node is projected.
class ap_MenuItemListener : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  virtual bool isItemEnabled(int32_t index) = 0;
  virtual void onItemPressed(int32_t index) = 0;
  virtual void onItemClicked(int32_t index) = 0;
  // True when `a` and `b` were filled for the projection of `touchNode`.
  virtual bool itemQuery(int32_t index, m3g_Node* touchNode, m3g_Transform* a, m3g_Transform* b) = 0;
};

// One touchable item: a touch mesh whose projected box is the hit
// rectangle and an animated node that shows the item's states. The
// container owns the records; the counted fields are released by it.
struct ap_MenuItem {
  enum : int32_t { Click = 0, Press = 1, NoTouch = 2, CheckBox = 3, MultiAnim = 4, VolumeBar = 5 };
  int32_t type = -1;
  int32_t touchId = 0;
  int32_t animId = 0;
  // Normalised screen coordinates, y upwards.
  float rect[4] = {0, 0, 0, 0};
  m3g_Node* animNode = nullptr;
  m3g_Mesh* touchMesh = nullptr;
  // [0] press or click, [1] becoming enabled, [2] becoming disabled.
  int32_t stateAnims[3][2] = {{0, 0}, {0, 0}, {0, 0}};
  bool trackRect = false;
  m3g_Mesh* lightMesh = nullptr;
  m3g_Mesh* lightMesh2 = nullptr;
  m3g_Material* srcMaterial = nullptr;
  m3g_Appearance* normalAppearance = nullptr;
  m3g_Material* highlightMaterial = nullptr;
  m3g_Appearance* highlightAppearance = nullptr;
  ap_TextLabel* label = nullptr;
  int32_t highlightColor = 0;
  bool labelHighlight = false;
  bool vertical = false;
  bool pressed = false;
  float pressY = 0.0f;
  float value = 0.0f;
  bool checked = true;
  bool enabled = true;
  bool followWhenDisabled = false;
  bool hasDisabledNode = false;
  int32_t disabledNodeId = 0;
  m3g_Node* disabledNode = nullptr;
  // -1 none, 0 press or click, 1 enabling, 2 disabling.
  int32_t animState = -1;
  ap_AnimInterval anim;
  bool highlighted = false;
  bool clickSound = true;

  bool contains(const float point[2]) const;
  // Animates animNode (when bound) to `time`.
  void animateTo(int32_t time);
};

// The behaviour of one item kind; the container holds one of each and
// passes the item record to it.
class ap_MenuItemBase : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  virtual void finishAnim(ap_MenuItem* item);
  virtual bool release(ap_MenuItem* item, const float point[2]);
  virtual bool drag(ap_MenuItem* item, const float point[2]);
  virtual void move(ap_MenuItem* item, const float point[2]);
  virtual bool setEnabled(ap_MenuItem* item, bool enabled);
  virtual void setAnimTime(ap_MenuItem* item, int32_t time);
  virtual void setValue(ap_MenuItem* item, float value);
  virtual void reset(ap_MenuItem* item);
  virtual void bind(ap_MenuItem* item);
  virtual void unbind(ap_MenuItem* item);
  virtual bool onPress(ap_MenuItem* item, const float point[2]) = 0;
  virtual bool onRelease(ap_MenuItem* item, const float point[2]) = 0;
  virtual bool onDrag(ap_MenuItem* item, const float point[2]) = 0;
  // Whether the item's animation moves on a later frame as things stand:
  // an unfinished interval that this kind's setEnabled goes on advancing.
  // One it does not advance (no running state, or a kind that holds its
  // animation while disabled) keeps its pose until input or the enabled
  // state starts a new one.
  virtual bool isAnimMoving(const ap_MenuItem* item) const;

  static void setHighlight(ap_MenuItem* item, bool on);
  // The item's press animation from its start, and a repaint when asked.
  static void clickAnimation(ap_MenuItem* item, bool repaint);
  // Back from wherever the press animation is to its start.
  static void backAnimation(ap_MenuItem* item);
  // The click sound and vibration.
  static void clickFeedback();

 protected:
  // The highlight copies of `light`'s appearance, tinted with `colour`.
  static void prepareHighlight(ap_MenuItem* item, m3g_Mesh* light, int32_t colour);
  // Only advances a running animation (kinds without enable animations).
  static bool advanceOnly(ap_MenuItem* item);
};

class ap_Click : public ap_MenuItemBase {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  bool onPress(ap_MenuItem* item, const float point[2]) override;
  bool onRelease(ap_MenuItem* item, const float point[2]) override;
  bool onDrag(ap_MenuItem* item, const float point[2]) override;
};

class ap_Press : public ap_MenuItemBase {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  bool drag(ap_MenuItem* item, const float point[2]) override;
  bool setEnabled(ap_MenuItem* item, bool enabled) override;
  bool onPress(ap_MenuItem* item, const float point[2]) override;
  bool onRelease(ap_MenuItem* item, const float point[2]) override;
  bool onDrag(ap_MenuItem* item, const float point[2]) override;
  bool isAnimMoving(const ap_MenuItem* item) const override;
};

class ap_NoTouch : public ap_MenuItemBase {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  bool onPress(ap_MenuItem* item, const float point[2]) override;
  bool onRelease(ap_MenuItem* item, const float point[2]) override;
  bool onDrag(ap_MenuItem* item, const float point[2]) override;
};

class ap_CheckBox : public ap_MenuItemBase {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  bool release(ap_MenuItem* item, const float point[2]) override;
  bool drag(ap_MenuItem* item, const float point[2]) override;
  bool setEnabled(ap_MenuItem* item, bool enabled) override;
  void setValue(ap_MenuItem* item, float value) override;
  bool onPress(ap_MenuItem* item, const float point[2]) override;
  bool onRelease(ap_MenuItem* item, const float point[2]) override;
  bool onDrag(ap_MenuItem* item, const float point[2]) override;
  bool isAnimMoving(const ap_MenuItem* item) const override;
};

class ap_MultiAnim : public ap_MenuItemBase {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  bool setEnabled(ap_MenuItem* item, bool enabled) override;
  void bind(ap_MenuItem* item) override;
  bool onPress(ap_MenuItem* item, const float point[2]) override;
  bool onRelease(ap_MenuItem* item, const float point[2]) override;
  bool onDrag(ap_MenuItem* item, const float point[2]) override;
  bool isAnimMoving(const ap_MenuItem* item) const override;
};

class ap_VolumeBar : public ap_MenuItemBase {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  bool release(ap_MenuItem* item, const float point[2]) override;
  bool drag(ap_MenuItem* item, const float point[2]) override;
  void setValue(ap_MenuItem* item, float value) override;
  bool onPress(ap_MenuItem* item, const float point[2]) override;
  bool onRelease(ap_MenuItem* item, const float point[2]) override;
  bool onDrag(ap_MenuItem* item, const float point[2]) override;
};

// The touchable items of one menu (or of the game's HUD). Defined with
// initItem and friends, bound to a scene with bindItems (the menus'
// initItems), fed pointer input in normalised coordinates and stepped by
// the owning menu every frame. Index errors are logged and ignored.
class ap_MenuItemContainer : public mid_Object {
 public:
  // The listener is not counted: it is the owning menu.
  ap_MenuItemContainer(ap_MenuItemListener* listener, int32_t count);
  ~ap_MenuItemContainer() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // Names are zero-terminated UTF-16; touchName null makes the item
  // display-only.
  void initItem(int32_t index, const char16_t* touchName, const char16_t* animName, int32_t type, bool trackRect,
                bool labelHighlight, int32_t color);
  void setItemStateAnim(int32_t index, int32_t state, int32_t from, int32_t to);
  void setItemLabel(int32_t index, ap_TextLabel* label);
  void setItemLabelText(int32_t index, const mid_String* text);
  void setItemDisabled(int32_t index, bool followWhenDisabled, const char16_t* disabledNodeName);
  void setItemValue(int32_t index, float value);
  void forceDisable(int32_t index, bool enabled);
  void playItemAnim(int32_t index, int32_t from, int32_t to);
  float getItemValue(int32_t index);
  bool isItemChecked(int32_t index);
  int32_t getItemAnimTime(int32_t index);
  bool isItemActive(int32_t index);
  // True when no press, toggle, enable or disable animation moves a pose
  // on a later frame: each item's animation has reached its end or is held
  // where it is (see ap_MenuItemBase::isAnimMoving). The transitions pose
  // items without running their animations, so this says nothing about a
  // menu that comes or goes.
  bool isStill() const;
  void pressItem(int32_t index);
  void refreshCheckedItems();
  bool pointerPressed(const float point[2]);
  bool pointerReleased(const float point[2]);
  void pointerDragged(const float point[2]);
  void pointerMoved(const float point[2]);
  void update(const int32_t range[2], int32_t elapsed, bool followAll);
  void updateEnabledStates();
  void tick();
  void drawLabels(m3g_Graphics3D* g3d, const m3g_Transform* transform);
  void saveState(mid_DataOutputStream* out, bool settled);
  void loadState(mid_DataInputStream* in);
  void clear();
  // Binds every item to `scene` in index order; stops at the first missing
  // node (logged). Returns the number of items bound.
  int32_t bindItems(m3g_World* scene);

  int32_t getCount() const { return m_count; }
  // Null for a bad index; the record stays the container's.
  ap_MenuItem* getItem(int32_t index) const;
  ap_MenuItemBase* handlerOf(const ap_MenuItem* item) const;

 private:
  bool checkIndex(int32_t index, const char* operation) const;
  ap_MenuItemListener* m_listener;
  int32_t m_count;
  ap_MenuItem* m_items;
  ap_MenuItemBase* m_handlers[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  m3g_Camera* m_camera = nullptr;
};

// Asks the game canvas (when there is one) to paint the next frame.
void ap_requestMenuRepaint();
