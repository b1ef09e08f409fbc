#pragma once

#include <cstdint>

#include "ap_SceneMenu.h"
#include "ap_Sounds.h"
#include "ap_TouchScroll.h"
#include "m3g/m3g_Transform.h"

class NodeBinder;
class m3g_Camera;
class m3g_Node;
class m3g_World;

// The settings screen (menu 7): switches for music, sound, vibration, the
// aiming marker, stereo 3D, the channel swap and 3D sound, a volume bar
// with minus and plus buttons that repeat while held, and the reset button
// that asks the reset question. Each switch writes the settings record and
// tells the sound and vibration services at once; the sound service tells
// the menu when the volume changes elsewhere. The first entries sit on a
// drum whose rotation follows a touch scroller. The scene, its nodes, the
// binders and the volume-listener registration live only while the menu is
// shown. Game thread only.
class ap_MenuOptions : public ap_SceneMenu, public ap_TouchScrollListener {
 public:
  static constexpr int32_t Id = 7;
  static constexpr int32_t ItemCount = 12;
  static constexpr int32_t SceneResource = 72;
  static constexpr int32_t BinderSlots = 9;
  static constexpr int32_t EntrySpacing = 12;
  static constexpr float SliderStep = 0.012f;
  // Hold times of the volume buttons: the first repeat after 500 ms, then
  // one every 300 ms.
  static constexpr int64_t RepeatDelay = 500;
  static constexpr int64_t RepeatInterval = 300;

  enum Item : int32_t {
    Back = 0,
    Music = 1,
    Sound = 2,
    Vibration = 3,
    Marker = 4,
    Reset = 5,
    VolumeMinus = 6,
    VolumePlus = 7,
    VolumeBar = 8,
    Stereo = 9,
    Swap = 10,
    Sound3D = 11
  };

  // Sets up the reset question on the question menu once it is shown:
  // handler id, text id and the entry state the question returns with.
  // By default the question menu's handler 4 and text; tests install a
  // recorder (null restores the default).
  using QuestionSetup = void (*)(ap_MenuBase* question, int32_t handler, int32_t textId, int32_t returnEntry);
  static void setQuestionSetup(QuestionSetup setup);

  explicit ap_MenuOptions(jgp_WindowBase* root);
  ~ap_MenuOptions() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void setReturnState(int32_t state) { m_returnState = state; }
  void setReturnEntry(int32_t state) override { setReturnState(state); }
  int32_t getReturnState() const { return m_returnState; }

  void handleEvent(jgp_EventDescriptor* event, mid_Object* argument) override;
  int32_t pointerPressed(int32_t x, int32_t y) override;
  int32_t pointerReleased(int32_t x, int32_t y) override;
  int32_t pointerDragged(int32_t x, int32_t y) override;
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;
  void setEntryState(int32_t state) override;
  void onItemPressed(int32_t index) override;
  void onItemClicked(int32_t index) override;
  bool itemQuery(int32_t index, m3g_Node* touchNode, m3g_Transform* a, m3g_Transform* b) override;
  void paintExtra(m3g_Graphics3D* g3d) override;
  void goToTargetMenu() override;

  // ap_TouchScrollListener.
  void onScrollChanged() override;
  void onScrollStart() override {}
  void onScrollEnd() override {}
  // The sound service's volume changed (through the forwarder below).
  void onVolumeChanged();

  int32_t getCurrentVolume() const { return m_currentVolume; }
  int32_t getTargetVolume() const { return m_targetVolume; }
  int32_t getVolumeStep() const { return m_volumeStep; }
  int32_t getBinderCount() const;
  // Not counted.
  ap_TouchScroll* getScroller() const { return m_scroller; }
  m3g_World* getScene() const { return m_scene; }
  m3g_Node* getSlider() const { return m_volumeSlider; }
  NodeBinder* getBinder(int32_t slot) const { return slot >= 0 && slot < BinderSlots ? m_binders[slot] : nullptr; }
  ap_TextLabel* getResetLabel() const { return m_resetLabel; }

 protected:
  void loadScene() override;
  void releaseScene() override;

 private:
  void showSettings();
  // Clamps the target volume and moves the slider to it; true when it
  // moved.
  bool updateVolumeBar();
  void volumeFeedback();
  void volumeFromBar();

  m3g_World* m_scene = nullptr;
  ap_TouchScroll* m_scroller = nullptr;
  m3g_Node* m_drum = nullptr;
  m3g_Transform m_drumTransform;
  int32_t m_drumKey = 0;
  int32_t m_blobKey = 0;
  m3g_Node* m_blob = nullptr;
  // The blob's clip times (ms) at the two ends of the drum's scroll range.
  int32_t m_blobRange[2] = {0, 2100};
  ap_TextLabel* m_resetLabel = nullptr;
  m3g_Camera* m_sceneCamera = nullptr;
  int32_t m_volumeKey = 0;
  m3g_Node* m_volumeSlider = nullptr;
  int64_t m_pressTime = -1;
  int64_t m_lastRepeat = -1;
  int32_t m_volumeStep = 0;
  int32_t m_currentVolume = 0;
  int32_t m_targetVolume = 0;
  int32_t m_dragStartY = -1;
  float m_blobTimeScale = 60.0f;
  NodeBinder* m_binders[BinderSlots] = {};
  uint8_t m_stereoOn = 0;
  // What the sound service holds while the menu is shown. The service
  // counts its listener, so the menu gives it this forwarder, which points
  // back without counting, instead of itself: a menu destroyed while shown
  // is not kept alive by the service.
  class VolumeForward;
  VolumeForward* m_volumeForward = nullptr;
  int32_t m_returnState = 2;
};
