/*
 * Shows the game's settings on a scrolled drum and writes each change straight to the settings,
 * sound and vibration services. loadScene binds the items, drum, volume slider and binders to the
 * loaded scene, and releaseScene undoes all of it. Volume takes one path: presses, the bar and the
 * service's callback set m_targetVolume, and updateVolumeBar clamps it, moves the slider and makes
 * it current. The scroller, advanced on time ticks, supplies the angle that paintExtra turns the
 * drum by.
 */
#include "ap_MenuOptions.h"

#include <cmath>
#include <cstdlib>

#include "ap_APGameCanvas.h"
#include "ap_Menu.h"
#include "ap_MenuNodes.h"
#include "ap_MenuQuestion.h"
#include "ap_MenuResources.h"
#include "ap_Midlet.h"
#include "ap_RES.h"
#include "ap_RMS.h"
#include "ap_Settings.h"
#include "ap_TextLabel.h"
#include "ap_UtilsAlg.h"
#include "ap_VibeTonz.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_World.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"

namespace {

constexpr int32_t OptionsTitleText = 53;
constexpr int32_t OptionsResetText = 51;
constexpr int32_t OptionsQuestionHandler = 4;
constexpr int32_t OptionsResetQuestion = 10;
constexpr int32_t OptionsClickSound = 68;
constexpr int32_t OptionsClickVibration = 0;
constexpr int32_t OptionsHighlight = static_cast<int32_t>(0xFFC8C8C8u);
constexpr int32_t OptionsLabelFlags = ap_TextLabel::CentreV | ap_TextLabel::CentreH;
// The item kinds as the container takes them; 8 and 9 are the click and
// the check box without the click feedback.
constexpr int32_t OptionsClickKind = 0;
constexpr int32_t OptionsCheckKind = 3;
constexpr int32_t OptionsMultiKind = 4;
constexpr int32_t OptionsBarKind = 5;
constexpr int32_t OptionsSilentClickKind = 8;
constexpr int32_t OptionsSilentCheckKind = 9;

// The reset question: handler 4 with its text, returning with `returnEntry`.
void askResetQuestion(ap_MenuBase* question, int32_t handler, int32_t textId, int32_t returnEntry) {
  if (!com_isInstance<ap_MenuQuestion>(question)) return;
  com_Ref<ap_QuestionHandler> answer;
  ap_QuestionHandler::createHandler(answer.slot(), handler);
  static_cast<ap_MenuQuestion*>(question)->setWndParam(answer.get(), textId, returnEntry);
}

// goToTargetMenu calls through this pointer, so a replacement set by setQuestionSetup takes over
// for every options menu.
ap_MenuOptions::QuestionSetup optionsQuestionSetup = &askResetQuestion;

ap_Settings* optionsSettings() {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  return midlet != nullptr ? midlet->getSettings() : nullptr;
}

ap_Sounds* optionsSound() {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  return midlet != nullptr ? midlet->getSound() : nullptr;
}

ap_VibeTonz* optionsVibration() {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  return midlet != nullptr ? midlet->getVibration() : nullptr;
}

int64_t optionsNow() { return ap_APGameCanvas::wallClock(); }

// The settings byte a switch writes; null for the other items (stereo has
// its own setter).
uint8_t* optionsSwitchSetting(ap_Settings* s, int32_t item) {
  if (s == nullptr) return nullptr;
  switch (item) {
    case ap_MenuOptions::Music: return &s->music;
    case ap_MenuOptions::Sound: return &s->soundEffects;
    case ap_MenuOptions::Vibration: return &s->vibration;
    case ap_MenuOptions::Marker: return &s->aimingMarker;
    case ap_MenuOptions::Swap: return &s->channelSwap;
    case ap_MenuOptions::Sound3D: return &s->sound3D;
    default: return nullptr;
  }
}

// Flips in place and returns the new value. Any non-zero byte counts as on, so 5 becomes 0 and 0
// becomes 1.
uint8_t optionsToggle(uint8_t* value) {
  *value = *value != 0 ? 0 : 1;
  return *value;
}

// The binder slot of an item's touch node; -1 for none.
int32_t optionsBinderSlot(int32_t item) {
  // Indexed by item. The two volume buttons and the bar share slot 4, since they sit on one entry.
  static constexpr int32_t Slots[ap_MenuOptions::ItemCount] = {-1, 0, 1, 2, 3, 5, 4, 4, 4, 6, 7, 8};
  return item >= 0 && item < ap_MenuOptions::ItemCount ? Slots[item] : -1;
}

void optionsRepaint() {
  if (ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance()) canvas->requestRepaint();
}

}  // namespace

void ap_MenuOptions::setQuestionSetup(QuestionSetup setup) {
  optionsQuestionSetup = setup != nullptr ? setup : &askResetQuestion;
}

com_ClassInfo* ap_MenuOptions::getClassInfo() {
  return com_ClassInfo::define<ap_MenuOptions, ap_SceneMenu, ap_TouchScrollListener>("ap_MenuOptions");
}

// Stands between the sound service and the menu: the service's counted reference keeps this small
// object alive, not the menu. The pointer back is not counted, and once it is null a late callback
// does nothing.
class ap_MenuOptions::VolumeForward : public mid_Object, public mid_VolumeChangeListener {
 public:
  explicit VolumeForward(ap_MenuOptions* menu) : menu(menu) {}
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<VolumeForward, mid_Object, mid_VolumeChangeListener>("ap_VolChangedListener");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void onVolumeChanged() override {
    if (menu != nullptr) menu->onVolumeChanged();
  }
  // Cleared by the menu when it lets go.
  ap_MenuOptions* menu;
};
com_ClassInfo* ap_MenuOptions::getClass() const { return getClassInfo(); }

ap_MenuOptions::ap_MenuOptions(jgp_WindowBase* root) : ap_SceneMenu(root, OptionsTitleText) {
  m_drumKey = ap_UtilsAlg::hash(u"rotate_me");
  m_blobKey = ap_UtilsAlg::hash(u"scroller_blob");
  m_volumeKey = ap_UtilsAlg::hash(u"volume");
  com_store(&m_scroller, new ap_TouchScroll(this));
  // The drum's constants are twice the entry spacing times 3, 1.5, 0.005,
  // 1, 0.1 and 10.
  const float spacing2 = 2.0f * EntrySpacing;
  // A drag over the whole used height moves the position by eight entry spacings. The minus sign
  // makes the position fall as y grows.
  m_scroller->unitsPerPixel = -(spacing2 * 4.0f / static_cast<float>(ap_RES::getUsedHeight()));
  // A provisional range; loadScene sets the real end once it knows how many entries there are.
  m_scroller->setRange(0.0f, 72.0f, 12.0f, -1.0f);
  m_scroller->setPosition(0.0f);
  m_scroller->snapGain = spacing2 * 3.0f;
  m_scroller->snapMinSpeed = spacing2 * 1.5f;
  m_scroller->dragSmoothing = spacing2 * 0.005f;
  m_scroller->friction = spacing2 * 1.0f;
  m_scroller->minSpeed = spacing2 * 0.1f;
  m_scroller->maxSpeed = spacing2 * 10.0f;

  m_itemsHideRange[0] = 0;
  m_itemsHideRange[1] = 2000;
  m_itemsChangeRange[0] = 5000;
  m_itemsChangeRange[1] = 6000;
  m_inputLead = 2000;
  com_store(&m_items, new ap_MenuItemContainer(this, ItemCount));
  struct Definition {
    const char16_t* touch;
    const char16_t* anim;
    int32_t kind;
    bool trackRect;
  };
  // A row's place is its item index, so the rows must keep the order of the Item values and of the
  // slots in optionsBinderSlot.
  static const Definition Items[ItemCount] = {
      {u"touch_back", u"anim_back", OptionsClickKind, false},
      {u"touch_music", u"switch-on-off-1", OptionsCheckKind, true},
      {u"touch_sound", u"switch-on-off-2", OptionsSilentCheckKind, true},
      {u"touch_vibration", u"switch-on-off-03", OptionsSilentCheckKind, true},
      {u"touch_marker", u"switch-on-off-05", OptionsCheckKind, true},
      {u"touch_reset", u"gear", OptionsMultiKind, true},
      {u"touch_volume_minus", u"button_minus", OptionsSilentClickKind, true},
      {u"touch_volume_plus", u"button_plus", OptionsSilentClickKind, true},
      {u"touch_volume", u"volume", OptionsBarKind, true},
      {u"touch_3d", u"switch-on-off-04", OptionsCheckKind, true},
      {u"touch_swap", u"switch-on-off-06", OptionsCheckKind, true},
      {u"touch_3dsound", u"switch-on-off-07", OptionsCheckKind, true},
  };
  for (int32_t i = 0; i < ItemCount; ++i)
    m_items->initItem(i, Items[i].touch, Items[i].anim, Items[i].kind, Items[i].trackRect, false, OptionsHighlight);
  m_items->setItemStateAnim(Back, 0, 3000, 4000);
  for (int32_t i : {Music, Sound, Vibration, Marker, Swap, Sound3D}) m_items->setItemStateAnim(i, 0, 0, 500);
  for (int32_t i : {Reset, Stereo}) m_items->setItemStateAnim(i, 0, 0, 400);

  com_Ref<mid_String> resetText;
  ap_RES::getText(resetText.slot(), OptionsResetText);
  com_store(&m_resetLabel, new ap_TextLabel(u"text_reset", resetText.get(), ap_RES::getFont(0), OptionsLabelFlags,
                                            false, nullptr, false));
}

// The scene goes first, because releaseScene still has to unbind the reset label.
ap_MenuOptions::~ap_MenuOptions() {
  releaseScene();
  com_clear(&m_resetLabel);
  com_clear(&m_scroller);
}

int32_t ap_MenuOptions::getBinderCount() const {
  int32_t count = 0;
  for (NodeBinder* binder : m_binders)
    if (binder != nullptr) ++count;
  return count;
}

// Begins by releasing, so it can be called again over a loaded scene, as loadState does for a
// visible menu. Without resources or a scene it leaves everything unbound.
void ap_MenuOptions::loadScene() {
  releaseScene();
  if (m_resources == nullptr) return;
  m_resources->loadM3G(&m_scene, SceneResource);
  if (m_scene == nullptr) return;
  initItems(m_items, m_scene);
  ap_findMenuNode(&m_drum, m_scene, u"rotate_me");
  // The drum's rest pose, from which paintExtra turns a fresh copy each time.
  if (m_drum != nullptr) m_drum->getTransform(&m_drumTransform);
  ap_findMenuNode(&m_blob, m_scene, u"scroller_blob");
  if (m_blob != nullptr && m_blob->parent != nullptr) m_blob->parent->setRenderingEnable(false);
  m_resetLabel->bindNodes(m_scene);
  showSettings();
  ap_findMenuNode(&m_volumeSlider, m_scene, u"volume");
  com_store(&m_sceneCamera, m_scene->getActiveCamera());
  if (ap_Sounds* s = optionsSound()) {
    com_store(&m_volumeForward, new VolumeForward(this));
    s->setVolumeListener(m_volumeForward);
    // releaseScene left m_currentVolume at 0, so the updateVolumeBar call below shifts the slider
    // by the whole volume from where the scene puts it: a volume of 60 moves it 60 steps.
    m_targetVolume = s->getVolume();
  }
  updateVolumeBar();
  m_dragStartY = -1;
  // The anchors are "place_01" up; the vibration entry is there only with
  // a vibration device.
  static const char16_t* const Widgets[3] = {u"place_music", u"place_sound", u"place_vibration"};
  ap_VibeTonz* vibe = optionsVibration();
  const int32_t wanted = vibe != nullptr && vibe->isSupported() ? 3 : 2;
  for (int32_t slot = 0; slot < wanted; ++slot) {
    // A local array, not a pointer to the literal, because the last character is overwritten: slot
    // 2 gives "place_03".
    char16_t anchor[] = u"place_0?";
    anchor[7] = static_cast<char16_t>(u'1' + slot);
    com_store(&m_binders[slot], new NodeBinder(anchor, Widgets[slot], m_scene));
  }
  const int32_t entries = getBinderCount();
  // The scroll length follows the entries present, two or three of them. The count is never zero
  // here, which also keeps paintExtra's division by m_blobTimeScale valid.
  m_scroller->setRange(0.0f, static_cast<float>(EntrySpacing * entries), 12.0f, -1.0f);
  m_blobTimeScale = 10.0f * static_cast<float>(entries);
  optionsRepaint();
}

// The list names just the items that optionsSwitchSetting has a field for, as its result is
// dereferenced untested. Stereo goes through its own getter, and m_stereoOn remembers what is
// shown so that handleEvent can spot a difference.
void ap_MenuOptions::showSettings() {
  ap_Settings* s = optionsSettings();
  if (s == nullptr) return;
  for (int32_t item : {Music, Sound, Vibration, Marker, Swap, Sound3D})
    m_items->setItemValue(item, *optionsSwitchSetting(s, item) != 0 ? 1.0f : 0.0f);
  m_stereoOn = static_cast<uint8_t>(s->getStereoMode() != 0 ? 1 : 0);
  m_items->setItemValue(Stereo, m_stereoOn);
}

// Works with nothing loaded, as each step allows for null. The scene is unloaded while it is still
// held, before the references into it are dropped.
void ap_MenuOptions::releaseScene() {
  if (m_scene != nullptr && m_resources != nullptr) m_resources->unloadM3G(m_scene);
  com_clear(&m_drum);
  com_clear(&m_scene);
  com_clear(&m_blob);
  if (m_items != nullptr) m_items->clear();
  if (m_resetLabel != nullptr) m_resetLabel->unbind();
  com_clear(&m_volumeSlider);
  com_clear(&m_sceneCamera);
  // The service holds its listener counted: leaving it registered would
  // keep the menu alive.
  if (m_volumeForward != nullptr) {
    if (ap_Sounds* s = optionsSound()) s->setVolumeListener(nullptr);
    // Cut before our reference is dropped, since the forwarder may outlive it in other hands.
    m_volumeForward->menu = nullptr;
    com_clear(&m_volumeForward);
  }
  // Both return to zero because the slider is moved by differences, and the next scene starts with
  // a slider that has not been moved.
  m_currentVolume = 0;
  m_targetVolume = 0;
  for (NodeBinder*& binder : m_binders) com_clear(&binder);
}

// The scroller advances on time ticks alone, before the base call; the volume and stereo checks
// below run on every event.
void ap_MenuOptions::handleEvent(jgp_EventDescriptor* event, mid_Object* argument) {
  if (isTimeTick(event)) m_scroller->update(ap_GameClock::frameDelta);
  ap_MenuBase::handleEvent(event, argument);
  // Repeats while a volume button is held. A non-zero step means a press is under way, and the
  // item must still be checked, so sliding off the button pauses the repeat.
  if (m_volumeStep != 0 && (m_items->isItemChecked(VolumePlus) || m_items->isItemChecked(VolumeMinus))) {
    const int64_t t = optionsNow();
    if (t - m_pressTime > RepeatDelay && t - m_lastRepeat > RepeatInterval) {
      m_lastRepeat = t;
      // At 100 a further +10 gives 110, which updateVolumeBar clamps back to 100; it then reports
      // no change, and neither click nor vibration follows.
      m_targetVolume = m_currentVolume + m_volumeStep;
      if (updateVolumeBar()) volumeFeedback();
    }
  }
  // Applies targets set elsewhere, by a first button press or by the bar, without the click. After
  // a repeat above, target and current are equal already, so this does nothing.
  if (updateVolumeBar()) {
    if (ap_Sounds* s = optionsSound()) s->setVolume(m_currentVolume);
    optionsRepaint();
  }
  // The stereo mode is compared rather than reported, so a change made outside this menu still
  // reaches the switch.
  ap_Settings* s = optionsSettings();
  if (s != nullptr && m_scene != nullptr) {
    const uint8_t stereo = static_cast<uint8_t>(s->getStereoMode() != 0 ? 1 : 0);
    if (stereo != m_stereoOn) {
      m_stereoOn = stereo;
      m_items->setItemValue(Stereo, m_stereoOn);
    }
  }
}

void ap_MenuOptions::volumeFeedback() {
  if (ap_Sounds* s = optionsSound()) {
    // Set before the click is played, so that the click is heard at the new volume.
    s->setVolume(m_currentVolume);
    s->play(OptionsClickSound, OptionsClickSound);
  }
  if (ap_VibeTonz* vibe = optionsVibration()) vibe->play(OptionsClickVibration);
  optionsRepaint();
}

// Clamps the target to 0..100 and returns whether the volume changed. The slider moves by the
// difference, so going from 40 to 50 shifts it ten steps; m_currentVolume must therefore always be
// the value the slider stands at, and must not be written without moving it. A missing slider does
// not stop the volume from changing. Telling the sound service is left to the caller.
bool ap_MenuOptions::updateVolumeBar() {
  m_targetVolume = m_targetVolume < 0 ? 0 : (m_targetVolume > 100 ? 100 : m_targetVolume);
  if (m_targetVolume == m_currentVolume) return false;
  if (m_volumeSlider != nullptr) {
    m3g_Transform t;
    m_volumeSlider->getTransform(&t);
    t.postTranslate(static_cast<float>(m_targetVolume - m_currentVolume) * SliderStep, 0.0f, 0.0f);
    m_volumeSlider->setTransform(t);
  }
  m_currentVolume = m_targetVolume;
  return true;
}

// Does nothing unless the bar is checked. The fraction is cut, not rounded: 0.756 gives 75.
void ap_MenuOptions::volumeFromBar() {
  if (m_items->isItemChecked(VolumeBar))
    m_targetVolume = static_cast<int32_t>(m_items->getItemValue(VolumeBar) * 100.0f);
}

// The base call comes first because it settles which items are checked, and volumeFromBar depends
// on that. Stopping the scroller makes a touch halt a drum still in motion.
int32_t ap_MenuOptions::pointerPressed(int32_t x, int32_t y) {
  const int32_t taken = ap_MenuBase::pointerPressed(x, y);
  m_dragStartY = y;
  m_scroller->stop();
  volumeFromBar();
  return taken;
}

int32_t ap_MenuOptions::pointerDragged(int32_t x, int32_t y) {
  const int32_t taken = ap_MenuBase::pointerDragged(x, y);
  // A press becomes a scroll after more than a tenth of the used height: with 800 pixels, from the
  // 81st on. The scroller gets the y of the press, not the present one, and the -1 afterwards
  // makes the drag begin once per press.
  if (m_dragStartY >= 0 && std::abs(m_dragStartY - y) > ap_RES::getUsedHeight() / 10) {
    m_scroller->beginDrag(m_dragStartY);
    m_dragStartY = -1;
    m_items->refreshCheckedItems();
  }
  volumeFromBar();
  // Off both buttons the press time is dropped. With -1 the delay test in handleEvent sees t + 1,
  // so it measures from the start of the clock, not from the press.
  if (!m_items->isItemChecked(VolumePlus) && !m_items->isItemChecked(VolumeMinus)) m_pressTime = -1;
  return taken;
}

int32_t ap_MenuOptions::pointerReleased(int32_t x, int32_t y) {
  const int32_t taken = ap_MenuBase::pointerReleased(x, y);
  m_dragStartY = -1;
  return taken;
}

void ap_MenuOptions::onItemPressed(int32_t index) {
  switch (index) {
    case Music:
    case Sound:
    case Vibration:
    case Marker:
    case Stereo:
    case Swap:
    case Sound3D: optionsRepaint(); break;
    case VolumePlus:
    case VolumeMinus:
      // Both times start together, so the first repeat has to wait out RepeatDelay and
      // RepeatInterval alike.
      m_pressTime = m_lastRepeat = optionsNow();
      m_volumeStep = index == VolumePlus ? 10 : -10;
      // Just the target is set here; the next handleEvent clamps it, moves the slider and passes
      // the volume on.
      m_targetVolume = m_currentVolume + m_volumeStep;
      break;
    default: break;
  }
}

void ap_MenuOptions::onItemClicked(int32_t index) {
  ap_Settings* s = optionsSettings();
  switch (index) {
    case Back:
      // setState resets the transition's target, so the target and entry are filled in after it.
      // The same holds for Reset below.
      setState(3);
      m_transition.targetMenu = ap_Menu::Back;
      m_transition.targetEntry = m_returnState;
      break;
    case Music:
      if (s == nullptr) break;
      // The test is on the new value: music just switched on starts playing, music just switched
      // off stops.
      if (optionsToggle(&s->music) != 0) {
        if (ap_Sounds* snd = optionsSound()) snd->playMusic(0);
      } else if (ap_Sounds* snd = optionsSound()) {
        snd->stopMusic();
      }
      break;
    case Sound:
    case Vibration:
      if (s == nullptr) break;
      // These two items are of the kind without click feedback, so the click and the vibration are
      // asked for here, once the setting has been written.
      optionsToggle(optionsSwitchSetting(s, index));
      if (ap_Sounds* snd = optionsSound()) snd->play(OptionsClickSound, OptionsClickSound);
      if (ap_VibeTonz* vibe = optionsVibration()) vibe->play(OptionsClickVibration);
      break;
    case Marker:
    case Sound3D:
      if (s != nullptr) optionsToggle(optionsSwitchSetting(s, index));
      break;
    case Reset:
      setState(3);
      m_transition.targetMenu = ap_Menu::Question;
      break;
    case VolumeMinus:
    case VolumePlus:
      // Ends the repeat, as handleEvent does nothing for a step of 0.
      m_volumeStep = 0;
      optionsRepaint();
      break;
    case VolumeBar: optionsRepaint(); break;
    case Stereo:
      m_stereoOn = m_stereoOn != 0 ? 0 : 1;
      if (s != nullptr) s->setStereoMode(m_stereoOn);
      break;
    case Swap:
      if (s == nullptr) break;
      optionsToggle(&s->channelSwap);
      // The swapped channels take effect through this call; the marker and 3D sound switches above
      // just write their byte.
      if (ap_Sounds* snd = optionsSound()) snd->applyAudioSetting();
      break;
    default: break;
  }
}

// Supplies the matrices for hit-testing an item drawn through a binder: a is camera to scene, b is
// touch node to scene by way of the anchor. loadScene fills slots 0 to 2 at most, so the remaining
// items return false with a and b untouched.
bool ap_MenuOptions::itemQuery(int32_t index, m3g_Node* touchNode, m3g_Transform* a, m3g_Transform* b) {
  const int32_t slot = optionsBinderSlot(index);
  if (slot < 0 || m_binders[slot] == nullptr || m_sceneCamera == nullptr) return false;
  m_sceneCamera->getTransformTo(m_scene, a);
  m_binders[slot]->getTransform(touchNode, b);
  return true;
}

void ap_MenuOptions::paintExtra(m3g_Graphics3D* g3d) {
  if (m_scene == nullptr || g3d == nullptr) return;
  if (m_drum != nullptr) {
    m3g_Transform turned(m_drumTransform);
    // Position is an angle in degrees about z. Turning a copy of the rest pose keeps the rotation
    // from adding up from one paint to the next.
    turned.postRotate(m_scroller->position, 0.0f, 0.0f, 1.0f);
    m_drum->setRenderingEnable(true);
    m_drum->setTransform(turned);
  }
  if (m_blob != nullptr) {
    uint8_t handled = 1;
    const float span = static_cast<float>(m_blobRange[1] - m_blobRange[0]);
    // Maps the scroll position onto the blob's animation time. With two entries the scale is 20,
    // so over a range of 0 to 1000 position 10 gives time 500.
    m_blob->animate(m_blobRange[0] + static_cast<int32_t>(span / m_blobTimeScale * m_scroller->position), &handled);
  }
  m3g_Transform identity;
  // The cast picks the node form of render, which draws with the camera already bound to g3d
  // rather than the world's own.
  g3d->render(static_cast<m3g_Node*>(m_scene), &identity);
  for (NodeBinder* binder : m_binders)
    if (binder != nullptr) binder->render(g3d);
}

// Leaving for the question needs one more step: giving it the reset handler, its text and the
// entry 2 to return with. getMenu hands out a counted reference, so it is cleared at the end.
void ap_MenuOptions::goToTargetMenu() {
  ap_MenuBase::goToTargetMenu();
  if (m_transition.targetMenu != ap_Menu::Question || optionsQuestionSetup == nullptr) return;
  ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance();
  ap_Menu* menus = canvas != nullptr ? canvas->getMenu() : nullptr;
  if (menus == nullptr) return;
  ap_MenuBase* question = nullptr;
  menus->getMenu(&question, ap_Menu::Question);
  if (question != nullptr) optionsQuestionSetup(question, OptionsQuestionHandler, OptionsResetQuestion, 2);
  com_clear(&question);
}

void ap_MenuOptions::onScrollChanged() { optionsRepaint(); }

// The service already has this volume, so it is taken over without setVolume. updateVolumeBar
// makes target and current equal, and handleEvent then has nothing to send back.
void ap_MenuOptions::onVolumeChanged() {
  if (ap_Sounds* s = optionsSound()) m_targetVolume = s->getVolume();
  updateVolumeBar();
  optionsRepaint();
}

// Accepts -1 to LastState; anything outside is logged and the previous entry state stays.
void ap_MenuOptions::setEntryState(int32_t state) {
  if (state < -1 || state > LastState) {
    com_LogStream::get(com_LogStream::Error)
        .write("ap_MenuOptions::setEntryState state should be more then")
        .write(" -1 end less then ")
        .write(LastState)
        .write("\n");
    return;
  }
  // The pause menu comes in with 11; the options enter as from the main
  // menu.
  m_entryState = state == 11 ? 2 : state;
}

// The order written here (base, items, scroller, return state) is the order loadState must read.
void ap_MenuOptions::saveState(mid_DataOutputStream* out) {
  ap_MenuBase::saveState(out);
  m_items->saveState(out, true);
  m_scroller->saveState(out);
  out->writeInt(m_returnState);
}

void ap_MenuOptions::loadState(mid_DataInputStream* in) {
  ap_MenuBase::loadState(in);
  // Loaded before the scroller's state is read, because loadScene sets the scroll range from the
  // entries present.
  if (isVisible()) loadScene();
  m_items->loadState(in);
  m_items->refreshCheckedItems();
  m_scroller->loadState(in);
  m_returnState = ap_UtilsRMS::readInt(in, 0, 11);
}
