/*
 * Shows the level map as a strip of missions with a side branch to a secret level, and starts the
 * chosen one. No selected index is stored: getSelectedLevel derives it from the positions of two
 * scrollers, which arrow items, keys and drags move. Each time tick advances the scrollers, then
 * the swing they drive, then the animation clock; paintExtra turns these into node transforms.
 * loadScene finds the nodes, records their resting transforms, fills the labels from the
 * statistics and only then places the scrollers on the current level.
 */
#include "ap_MenuLevel.h"

#include <cmath>

#include "ap_APGameCanvas.h"
#include "ap_Menu.h"
#include "ap_MenuBriefing.h"
#include "ap_MenuResources.h"
#include "ap_Midlet.h"
#include "ap_RES.h"
#include "ap_Sounds.h"
#include "ap_Statistics.h"
#include "ap_TextLabel.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsM3G.h"
#include "ap_VibeTonz.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_World.h"
#include "midp/mid_String.h"
#include "midp/mid_StringBuffer.h"

namespace {

constexpr int32_t ClickSound = 68;
constexpr int32_t ClickVibration = 0;
constexpr int32_t StoryMenu = 1;
constexpr int32_t GameMenu = 2;
constexpr int32_t GameModeMenu = 10;
constexpr int32_t FirstLevelName = 21;
constexpr int32_t MissionCount = 12;

// The story-screen menu opens the chosen level's story of that kind.
void openStory(ap_MenuBase* story, int32_t kind) {
  // A menu of another class is left untouched, so the cast below is reached only for a real
  // briefing menu.
  if (com_isInstance<ap_MenuBriefing>(story)) static_cast<ap_MenuBriefing*>(story)->setMode(kind);
}

ap_MenuLevel::StoryOpener storyOpener = &openStory;

ap_APGameCanvas* levelCanvas() { return ap_APGameCanvas::getInstance(); }

// Null without a midlet; isLevelOpen then reports a closed level and resultText gives an empty
// string.
const ap_Statistics* levelRecords() {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  return midlet != nullptr ? midlet->getStatistics() : nullptr;
}

void levelRepaint() {
  if (levelCanvas() != nullptr) levelCanvas()->requestRepaint();
}

struct LevelItem {
  const char16_t* touch;
  const char16_t* anim;
  int32_t type;
  // End time of the enabling animation, which starts at 0.
  int32_t enabling;
};
constexpr LevelItem LevelItems[ap_MenuLevel::ItemCount] = {
    {u"touch_ok", u"anim_ok", 0, 2000},       {u"touch_back", u"anim_back", 0, 1500},
    {u"touch_right", u"anim_right", 8, 1000}, {u"touch_left", u"anim_left", 8, 1000},
    {u"touch_top", u"anim_top", 8, 1000},     {u"touch_bottom", u"anim_bottom", 8, 1000},
};

// A scroller's range and feel; the speeds and gains scale with its step.
struct ScrollTuning {
  // The lower end of the range; the upper end is 0, so positions are zero or negative and later
  // levels lie further below zero.
  float min;
  float margin;
  float step;
  float snapMinSpeed;
  float dragSmoothing;
  float minSpeed;
};
// The minimum is eleven steps, 11 * 5.351 = 58.861, which puts twelve missions at steps 0 to 11.
// The margin is half a step, and the last three values are 5, 1 and 10 percent of a step. A new
// step size means recomputing them all.
constexpr ScrollTuning StripTuning = {-58.861f, 2.6755f, 5.351f, 0.26755f, 0.05351f, 0.5351f};
// A single step long: position 0 is the strip and -5.832 the secret level. There is no margin.
constexpr ScrollTuning BranchTuning = {-5.832f, 0.0f, 5.832f, 0.2916f, 0.05832f, 0.5832f};

void tuneScroll(ap_TouchScroll* scroll, const ScrollTuning& tuning, int32_t screenPixels) {
  scroll->setRange(tuning.min, 0.0f, tuning.margin, tuning.step);
  // On a screen 320 pixels wide the strip gets 10.702 / 320 = 0.0334 units per pixel, so a drag of
  // 160 pixels covers one level. A size of zero or less counts as one pixel to avoid dividing by
  // zero.
  scroll->unitsPerPixel = 2.0f * tuning.step / static_cast<float>(screenPixels > 0 ? screenPixels : 1);
  scroll->snapGain = tuning.step;
  scroll->snapMinSpeed = tuning.snapMinSpeed;
  scroll->dragSmoothing = tuning.dragSmoothing;
  scroll->friction = tuning.step;
  scroll->minSpeed = tuning.minSpeed;
  scroll->maxSpeed = 10.0f * tuning.step;
}

// The order is the index order of m_nodes: the missions, the secret level, then the sky.
// paintExtra relies on the last entry being the one that is shown at every position.
const char16_t* const NodeNames[ap_MenuLevel::NodeCount] = {u"lev0",  u"lev1",  u"lev2",      u"lev3", u"lev4",
                                                            u"lev5",  u"lev6",  u"lev7",      u"lev8", u"lev9",
                                                            u"lev10", u"lev11", u"levSecret", u"sky"};

// The node under `root` whose user id is `key`, counted; null when there is
// none or it is no node.
void findKeyed(m3g_Node** out, m3g_Object3D* root, int32_t key) {
  // Cleared first, so a failed search can't leave a node from an earlier scene behind.
  com_clear(out);
  if (root == nullptr) return;
  com_Ref<m3g_Object3D> found;
  root->find(key, found.slot());
  if (com_isInstance<m3g_Node>(found.get())) com_store(out, static_cast<m3g_Node*>(found.get()));
}

// Scene nodes carry the hash of their name as user id, so a search by name is a search by that
// number.
void findNamed(m3g_Node** out, m3g_Object3D* root, const char16_t* name) {
  findKeyed(out, root, ap_UtilsAlg::hash(name));
}

}  // namespace

// Null restores the default opener.
void ap_MenuLevel::setStoryOpener(StoryOpener opener) { storyOpener = opener != nullptr ? opener : &openStory; }

com_ClassInfo* ap_MenuLevel::getClassInfo() {
  return com_ClassInfo::define<ap_MenuLevel, ap_SceneMenu, ap_TouchScrollListener>("ap_MenuLevel");
}
com_ClassInfo* ap_MenuLevel::getClass() const { return getClassInfo(); }

// Tests wait for its "MenuLevel.onFrameEvent... N" lines; showing the map
// starts a new way through the menus.
ap_MenuLevel::ap_MenuLevel(jgp_WindowBase* root)
    : ap_SceneMenu(root, -1, Back, "MenuLevel", true), m_lockKey(ap_UtilsAlg::hash(u"lock")) {
  m_inputLead = 2000;
  m_itemsShowRange[0] = 0;
  m_itemsShowRange[1] = 0;
  m_itemsHideRange[0] = 0;
  m_itemsHideRange[1] = 2000;
  m_itemsChangeRange[0] = 5000;
  m_itemsChangeRange[1] = 5500;
  com_Ref<mid_String> placeholder;
  mid_String::create(placeholder.slot(), "LEVEL_NAME");
  // The labels live as long as the menu and hold placeholder text until loadScene gives them the
  // names and results and binds them to nodes.
  for (int32_t i = 0; i < LevelCount; ++i) {
    com_store(&m_nameLabels[i], new ap_TextLabel(u"lock", placeholder.get(), ap_RES::getFont(0),
                                                 ap_TextLabel::CentreV | ap_TextLabel::CentreH, false, nullptr, false));
    com_store(&m_resultLabels[i],
              new ap_TextLabel(u"score", placeholder.get(), ap_RES::getFont(2),
                               ap_TextLabel::CentreV | ap_TextLabel::CentreH, false, nullptr, false));
    m_resultLabels[i]->setScale(0.67f);
  }
  createScrolls();
  createItems();
  initNodeNames();
}

ap_MenuLevel::~ap_MenuLevel() {
  // Goes before the labels are cleared, since releaseScene calls unbind on each of them without a
  // null check.
  if (m_scene != nullptr) releaseScene();
  for (LevelNode& n : m_nodes) {
    com_clear(&n.node);
    com_clear(&n.shakeNode);
    com_clear(&n.lockNode);
  }
  for (int32_t i = 0; i < LevelCount; ++i) {
    com_clear(&m_nameLabels[i]);
    com_clear(&m_resultLabels[i]);
  }
  com_clear(&m_hScroll);
  com_clear(&m_vScroll);
  com_clear(&m_curtain);
}

void ap_MenuLevel::createScrolls() {
  // The menu is the scrollers' listener, so their changes come back through onScrollChanged as
  // repaint requests.
  com_store(&m_hScroll, new ap_TouchScroll(this));
  com_store(&m_vScroll, new ap_TouchScroll(this));
  // Two steps per screen width along the strip, two per screen height into
  // the branch.
  tuneScroll(m_hScroll, StripTuning, ap_RES::getUsedWidth());
  tuneScroll(m_vScroll, BranchTuning, ap_RES::getUsedHeight());
}

void ap_MenuLevel::createItems() {
  com_store(&m_items, new ap_MenuItemContainer(this, ItemCount));
  for (int32_t i = 0; i < ItemCount; ++i) {
    const LevelItem& item = LevelItems[i];
    m_items->initItem(i, item.touch, item.anim, item.type, false, false, static_cast<int32_t>(0xFFC8C8C8u));
    // State 0 is the press or click animation, 1 becoming enabled and 2 becoming disabled. Only
    // the enabling length differs between items.
    m_items->setItemStateAnim(i, 0, 3000, 4000);
    m_items->setItemStateAnim(i, 1, 0, item.enabling);
    m_items->setItemStateAnim(i, 2, 5000, 5500);
  }
}

void ap_MenuLevel::initNodeNames() {
  // Hashed once here, so loading a scene needs only number lookups for these nodes.
  for (int32_t i = 0; i < NodeCount; ++i) m_nodes[i].nameKey = ap_UtilsAlg::hash(NodeNames[i]);
}

// 0 is the mode with scores and stories, and also the answer without a canvas; other values are
// treated as time attack.
int32_t ap_MenuLevel::gameMode() const { return levelCanvas() != nullptr ? levelCanvas()->getGameMode() : 0; }

int32_t ap_MenuLevel::getSelectedLevel() const {
  // Adding a half before truncating rounds to the nearest step: position -16.6 gives 3.10 + 0.5 =
  // 3.60, level 3. Between two levels the selection changes at the midpoint.
  const float at = -m_hScroll->position / m_hScroll->stepSize + 0.5f;
  // A damaged record (a position far off the strip, a step of 0) must still
  // give a level: no float outside the int range, nor NaN, is truncated.
  const int32_t i = !(at == at) ? 0 : at > 1000.0f ? 1000 : at < -1000.0f ? -1000 : static_cast<int32_t>(at);
  // Positions in the end margins are clamped to the first or last mission. Only the branch column
  // goes on to look at the second scroller.
  if (i != BranchLevel) return i < 0 ? 0 : i > MissionCount - 1 ? MissionCount - 1 : i;
  // The switch is half a step into the branch, at -2.916: a position of -4 selects the secret
  // level and -1 the mission above it.
  return m_vScroll->position <= m_vScroll->max - m_vScroll->stepSize * 0.5f ? SecretLevel : BranchLevel;
}

bool ap_MenuLevel::isLevelOpen(int32_t level) const {
  const ap_Statistics* records = levelRecords();
  // Missing records or an index out of range count as closed, so callers may pass an unchecked
  // level.
  if (records == nullptr || level < 0 || level >= ap_Statistics::LevelCount) return false;
  return records->getLevel(level).locked == 0;
}

bool ap_MenuLevel::isSelectedLevelOpen() const {
  const int32_t level = getSelectedLevel();
  // The secret level has no lock of its own here; the record of SecretKeyLevel decides.
  return isLevelOpen(level == SecretLevel ? SecretKeyLevel : level);
}

// The inverse of getSelectedLevel: level 3 puts the strip at -16.053, which reads back as 3.
// Outside mode 0 the secret level falls back to the mission where the branch starts; in mode 0 a
// closed secret level, like an index out of range, falls back to level 0.
void ap_MenuLevel::selectLevel(int32_t level) {
  if (gameMode() != 0 && level == SecretLevel) level = BranchLevel;
  if (gameMode() == 0 && level == SecretLevel) {
    if (isLevelOpen(SecretKeyLevel)) {
      // The secret level needs both scrollers: the strip at the branch column and the branch one
      // step in.
      m_hScroll->setPosition(-BranchLevel * m_hScroll->stepSize);
      m_vScroll->setPosition(-m_vScroll->stepSize);
      return;
    }
    level = 0;
  }
  if (level < 0 || level >= MissionCount) level = 0;
  m_hScroll->setPosition(-static_cast<float>(level) * m_hScroll->stepSize);
  m_vScroll->setPosition(0.0f);
}

bool ap_MenuLevel::isNodeNear(int32_t selected, int32_t node) {
  // At the secret level the strip still stands at the branch column, so the missions around that
  // column stay visible along with the secret node.
  if (selected == SecretLevel) return (node >= 5 && node <= 9) || node == SecretLevel;
  if (selected == BranchLevel && node == SecretLevel) return true;
  return std::abs(selected - node) <= 2;
}

bool ap_MenuLevel::handleKey(int32_t key) {
  int32_t item = -1;
  switch (key) {
    case jgp_KeyUp: item = Up; break;
    case jgp_KeyDown: item = Down; break;
    case jgp_KeyLeft: item = Previous; break;
    case jgp_KeyRight: item = Next; break;
    default: return ap_SceneMenu::handleKey(key);
  }
  // An arrow that is disabled or still active does nothing, yet the key counts as handled. The
  // scroll step itself is made by onItemPressed, called directly here.
  if (isItemEnabled(item) && !m_items->isItemActive(item)) {
    pressItemIfAllowed(item);
    onItemPressed(item);
  }
  return true;
}

void ap_MenuLevel::handleEvent(jgp_EventDescriptor* event, mid_Object* argument) {
  if (isTimeTick(event)) {
    const int32_t dt = ap_GameClock::frameDelta;
    // The scrollers go before updateSwing, which reads the strip's acceleration of this frame.
    m_hScroll->update(dt);
    m_vScroll->update(dt);
    updateSwing(dt);
    // Wraps to 0, not to the remainder.
    m_animClock = m_animClock + dt > AnimWrap ? 0 : m_animClock + dt;
    levelRepaint();
  }
  ap_MenuBase::handleEvent(event, argument);
}

void ap_MenuLevel::onPointerPressed(const float point[2]) {
  // Passes the result back to pointerPressed, which clears the flag before calling the base class
  // and reads it afterwards. A press on an item must not start a drag as well.
  m_pressTaken = m_items != nullptr && m_items->pointerPressed(point);
}

int32_t ap_MenuLevel::pointerPressed(int32_t x, int32_t y) {
  m_pressTaken = false;
  if (ap_MenuBase::pointerPressed(x, y) != 0 || m_pressTaken) return 1;
  m_hArmed = m_vArmed = false;
  // The strip can be dragged only while the branch is at 0. Otherwise the map could move sideways
  // from the secret level, where there are no neighbours.
  if (std::fabs(m_vScroll->position) < 0.01f) {
    m_hScroll->beginDrag(x);
    m_hArmed = true;
  }
  // The branch can be dragged only from its own column, in mode 0 and with the secret level open.
  // At the crossing both drags begin, and pointerDragged picks one by direction.
  if (gameMode() == 0 && std::fabs(m_hScroll->position + m_hScroll->stepSize * BranchLevel) < 0.01f &&
      isLevelOpen(SecretKeyLevel)) {
    m_vScroll->beginDrag(y);
    m_vArmed = true;
  }
  m_pressX = x;
  m_pressY = y;
  return 1;
}

int32_t ap_MenuLevel::pointerReleased(int32_t x, int32_t y) {
  const int32_t taken = ap_MenuBase::pointerReleased(x, y);
  m_hScroll->endDrag(x);
  m_vScroll->endDrag(y);
  m_hArmed = m_vArmed = false;
  return taken;
}

int32_t ap_MenuLevel::pointerDragged(int32_t x, int32_t y) {
  const int32_t taken = ap_MenuBase::pointerDragged(x, y);
  if (m_hArmed && m_vArmed) {
    // The longer distance from the press point wins, with ties going to the strip. From (100, 100)
    // to (110, 130) it is 10 against 30, so the branch takes over. The choice is made anew on each
    // move, and a drag that takes over begins at the press point, so the distance already covered
    // still counts.
    if (std::abs(x - m_pressX) < std::abs(y - m_pressY)) {
      if (m_hScroll->isDragging()) m_hScroll->cancelDrag();
      if (!m_vScroll->isDragging()) m_vScroll->beginDrag(m_pressY);
    } else {
      if (!m_hScroll->isDragging()) m_hScroll->beginDrag(m_pressX);
      if (m_vScroll->isDragging()) m_vScroll->cancelDrag();
    }
  }
  m_hScroll->dragTo(x);
  m_vScroll->dragTo(y);
  return taken;
}

int32_t ap_MenuLevel::getPanelTextureA() { return -1; }

void ap_MenuLevel::saveState(mid_DataOutputStream* out) {
  ap_MenuBase::saveState(out);
  m_items->saveState(out, false);
  // The scroller positions stand for the selected level, so no level number is written. loadState
  // must read in the same order.
  m_hScroll->saveState(out);
  m_vScroll->saveState(out);
}

void ap_MenuLevel::loadState(mid_DataInputStream* in) {
  ap_MenuBase::loadState(in);
  // loadScene moves both scrollers to the canvas's current level, so it has to come before their
  // saved positions are read.
  if (isVisible()) loadScene();
  m_items->loadState(in);
  m_hScroll->loadState(in);
  m_vScroll->loadState(in);
}

bool ap_MenuLevel::isReady() { return true; }

bool ap_MenuLevel::isItemEnabled(int32_t index) {
  const float hStep = m_hScroll->stepSize;
  const float vStep = m_vScroll->stepSize;
  // True on the strip's half of the branch; Next and Previous are off beyond it.
  const bool onStrip = m_vScroll->position >= m_vScroll->min + vStep * 0.5f;
  switch (index) {
    case Ok: return isSelectedLevelOpen();
    case Back: return true;
    // Half a step of tolerance keeps the arrow state steady while the strip settles. Next goes off
    // below -56.1855: it is on at level 10 (-53.51) and off at level 11 (-58.861). Previous works
    // the same way near 0.
    case Next: return m_hScroll->position >= m_hScroll->min + hStep * 0.5f && onStrip;
    case Previous: return m_hScroll->position <= m_hScroll->max - hStep * 0.5f && onStrip;
    case Up: return getSelectedLevel() == SecretLevel;
    case Down: return getSelectedLevel() == BranchLevel && gameMode() == 0 && isLevelOpen(SecretKeyLevel);
    default: return true;
  }
}

void ap_MenuLevel::onItemPressed(int32_t index) {
  // Arrows act on the press, while Ok and Back wait for the click. The range test depends on the
  // four arrow indices being consecutive from Next to Down.
  if (index < Next || index > Down) return;
  ap_Midlet* midlet = ap_Midlet::getInstance();
  if (midlet != nullptr && midlet->getSound() != nullptr) midlet->getSound()->play(ClickSound, ClickSound);
  if (midlet != nullptr && midlet->getVibration() != nullptr) midlet->getVibration()->play(ClickVibration);
  switch (index) {
    // False steps towards the range's minimum, to later levels or into the branch; true steps back
    // towards 0.
    case Next: m_hScroll->step(false, m_arrowSpeed); break;
    case Previous: m_hScroll->step(true, m_arrowSpeed); break;
    case Up: m_vScroll->step(true, m_arrowSpeed); break;
    case Down: m_vScroll->step(false, m_arrowSpeed); break;
    default: break;
  }
  levelRepaint();
}

void ap_MenuLevel::onItemClicked(int32_t index) {
  if (index == Ok) {
    // The lock is tested again here, so a click that arrives after the selection has moved to a
    // closed level starts nothing.
    if (!isSelectedLevelOpen()) return;
    setState(3);
    const int32_t level = getSelectedLevel();
    if (levelCanvas() != nullptr) levelCanvas()->setCurLevel(level);
    // Time attack and the secret level start without a story.
    m_transition.targetMenu = gameMode() == 0 && level != SecretLevel ? StoryMenu : GameMenu;
  } else if (index == Back) {
    // The map reopens at this level.
    if (levelCanvas() != nullptr) levelCanvas()->setCurLevel(getSelectedLevel());
    setState(3);
    m_transition.targetMenu = GameModeMenu;
  }
}

void ap_MenuLevel::goToTargetMenu() {
  ap_MenuBase::goToTargetMenu();
  // Only the way to the story menu needs more than the base class does: that menu is told which
  // kind of story to show, here kind 0.
  if (m_transition.targetMenu != StoryMenu || storyOpener == nullptr) return;
  if (levelCanvas() == nullptr || levelCanvas()->getMenu() == nullptr) return;
  com_Ref<ap_MenuBase> story;
  levelCanvas()->getMenu()->getMenu(story.slot(), StoryMenu);
  if (story) storyOpener(story.get(), 0);
}

void ap_MenuLevel::onScrollChanged() { levelRepaint(); }
void ap_MenuLevel::onScrollStart() {}
void ap_MenuLevel::onScrollEnd() {}

bool ap_MenuLevel::isAtRest() const {
  if (!ap_SceneMenu::isAtRest() || m_hScroll == nullptr || !m_hScroll->isSettled() || m_vScroll == nullptr ||
      !m_vScroll->isSettled())
    return false;
  // The swing's amplitude from its energy (stiffness 3.5e-5 per ms², as
  // updateSwing), which only falls once the strip stops: under 1e-3 the
  // signs stay within half a millisecond of their swing animation
  // (500 ms per unit of swing, paintExtra) from then on.
  constexpr float Stiffness = 3.5e-5f;
  constexpr float StillAmplitude = 1e-3f;
  // Compares squares, which saves a root. A swing of 0.0005 with speed 4e-6 gives 2.5e-7 + 4.6e-7
  // = 7.1e-7, below 1e-6, so the map is at rest.
  return m_swing * m_swing + m_swingSpeed * m_swingSpeed / Stiffness < StillAmplitude * StillAmplitude;
}

// A damped spring pushed by the strip's acceleration. The push is limited to 5e-5 either way,
// reached at an acceleration of 100, so a hard flick can't throw the signs too far. From rest, 40
// ms at acceleration 50 gives speed 40 * 2.5e-5 = 0.001 and swing 40 * 0.001 = 0.04. The stiffness
// 3.5e-5 must stay equal to the one in isAtRest.
void ap_MenuLevel::updateSwing(int32_t dt) {
  const float t = static_cast<float>(dt);
  const float drive = std::fmin(std::fmax(m_hScroll->acceleration * 5e-7f, -5e-5f), 5e-5f);
  const float a = m_swing * -3.5e-5f - m_swingSpeed * 0.0025f;
  m_swingSpeed = m_swingSpeed + t * a + t * drive;
  m_swing = m_swing + t * t * a * 0.5f + t * m_swingSpeed;
}

void ap_MenuLevel::resultText(mid_String** out, int32_t level) const {
  com_Ref<mid_StringBuffer> text(new mid_StringBuffer());
  const ap_Statistics* records = levelRecords();
  if (records != nullptr && level >= 0 && level < ap_Statistics::LevelCount) {
    const ap_Statistics::Level& record = records->getLevel(level);
    // Mode 0 shows the holder and best score, other modes the holder and best time.
    if (gameMode() == 0) {
      // Nobody holding the record yet shows no name.
      if (record.scoreHolder != nullptr) text->append(record.scoreHolder);
      text->append(u' ');
      text->append(record.bestScore);
    } else {
      if (record.timeHolder != nullptr) text->append(record.timeHolder);
      text->append(u' ');
      ap_UtilsAlg::appendTime(text.get(), record.bestTime);
    }
  }
  text->toString(out);
}

void ap_MenuLevel::makeTranslucent(m3g_Mesh* mesh) {
  if (mesh == nullptr || mesh->getSubmeshCount() == 0 || mesh->getAppearance(0) == nullptr) return;
  com_Ref<m3g_Object3D> copy;
  // M3G duplicates are shallow: the copy still refers to the same material and compositing mode.
  // Those are duplicated too before being changed, so other meshes that share them keep their
  // look.
  mesh->getAppearance(0)->duplicate(copy.slot());
  com_Ref<m3g_Appearance> appearance;
  com_guardedCast(appearance.slot(), copy.get());
  if (!appearance) return;
  if (appearance->material != nullptr) {
    com_Ref<m3g_Object3D> materialCopy;
    appearance->material->duplicate(materialCopy.slot());
    com_Ref<m3g_Material> material;
    com_guardedCast(material.slot(), materialCopy.get());
    // The mask limits alpha and leaves red, green and blue alone: 0xFF becomes 0xCC, about 80
    // percent. The ambient colour is then used for diffuse as well.
    const int32_t colour =
        static_cast<int32_t>(static_cast<uint32_t>(material->getColor(m3g_Material::AMBIENT)) & 0xCCFFFFFFu);
    material->setColor(m3g_Material::AMBIENT | m3g_Material::DIFFUSE, colour);
    com_store(&appearance->material, material.get());
  }
  com_Ref<m3g_CompositingMode> mode;
  if (appearance->compositingMode != nullptr) {
    com_Ref<m3g_Object3D> modeCopy;
    appearance->compositingMode->duplicate(modeCopy.slot());
    com_guardedCast(mode.slot(), modeCopy.get());
  } else {
    mode = com_Ref<m3g_CompositingMode>(new m3g_CompositingMode());
  }
  mode->setBlending(m3g_CompositingMode::ALPHA);
  com_store(&appearance->compositingMode, mode.get());
  mesh->scope = 2;
  mesh->setAppearance(0, appearance.get());
}

void ap_MenuLevel::loadScene() {
  if (m_resources == nullptr) return;
  if (m_scene != nullptr) releaseScene();
  m_resources->loadM3G(&m_scene, SceneResource);
  if (m_scene == nullptr) return;
  com_Ref<m3g_Node> curtain;
  findNamed(curtain.slot(), m_scene, u"shtorka_anim");
  // Only a mesh is kept as the curtain; without one the map works and the curtain steps are
  // skipped.
  com_clear(&m_curtain);
  if (com_isInstance<m3g_Mesh>(curtain.get())) {
    com_store(&m_curtain, curtain.get());
    makeTranslucent(static_cast<m3g_Mesh*>(m_curtain));
  }
  com_Ref<m3g_Node> glass;
  findNamed(glass.slot(), m_scene, u"ppg");
  if (com_isInstance<m3g_Mesh>(glass.get())) makeTranslucent(static_cast<m3g_Mesh*>(glass.get()));
  // Translucent meshes moved to the second pass: their groups must be
  // entered there.
  ap_UtilsM3G::updateGroupScope(m_scene);
  // Start value for the case that no mission is closed; the fourteen names above give 1200, one
  // place past the last mission. The loop replaces it at a closed mission that follows an open
  // one.
  m_curtainTime = NodeCount * 100 - 200;
  for (int32_t i = 0; i < NodeCount; ++i) {
    LevelNode& record = m_nodes[i];
    findKeyed(&record.node, m_scene, record.nameKey);
    if (record.node == nullptr) {
      com_LogStream::get(com_LogStream::Error).write("anim_.at(").write(i).write("): node is not found\n");
      return;
    }
    // The resting transform, taken before any painting moves the node. paintExtra starts from it
    // each frame, so offsets don't add up.
    record.node->getTransform(&record.baseTransform);
    findNamed(&record.shakeNode, record.node, u"shake");
    // Nodes past the levels, such as the sky, have no lock or labels.
    if (i >= LevelCount) continue;
    // Searched under the level's own node, because every level uses the same lock name.
    findKeyed(&record.lockNode, record.node, m_lockKey);
    if (record.lockNode == nullptr) {
      com_LogStream::get(com_LogStream::Error).write("anim_.at(").write(i).write("): lock is not found\n");
      return;
    }
    com_Ref<mid_String> name;
    ap_RES::getText(name.slot(), FirstLevelName + i);
    m_nameLabels[i]->setText(name.get());
    m_nameLabels[i]->bindNodes(record.node);
    com_Ref<mid_String> result;
    resultText(result.slot(), i);
    m_resultLabels[i]->setText(result.get());
    m_resultLabels[i]->bindNodes(record.node);
    // The curtain's animation has 100 time units per mission: with 0 to 3 open and 4 closed it
    // stands at 400.
    if (i < MissionCount && !isLevelOpen(i) && (i == 0 || isLevelOpen(i - 1))) m_curtainTime = 100 * i;
  }
  if (m_curtain != nullptr && m_curtain->parent != nullptr) {
    uint8_t handled = 0;
    // The curtain's parent is posed once for the progress made, and the result kept as its base.
    // From then on paintExtra only shifts it with the map.
    m_curtain->parent->animate(m_curtainTime, &handled);
    m_curtain->parent->getTransform(&m_curtainBase);
  }
  initItems(m_items, m_scene);
  // Comes after the locks have been read and resets both scrollers, so the map opens on the
  // canvas's current level, or on level 0 without a canvas.
  selectLevel(levelCanvas() != nullptr ? levelCanvas()->getCurLevel() : 0);
  m_swing = m_swingSpeed = 0.0f;
  m_pressX = m_pressY = 0;
  m_hArmed = m_vArmed = false;
}

void ap_MenuLevel::releaseScene() {
  if (m_items != nullptr) m_items->clear();
  // References into the scene are dropped before it is unloaded. The labels and the item container
  // remain and are bound again by the next loadScene.
  for (LevelNode& record : m_nodes) {
    com_clear(&record.node);
    com_clear(&record.shakeNode);
    com_clear(&record.lockNode);
  }
  for (int32_t i = 0; i < LevelCount; ++i) {
    m_nameLabels[i]->unbind();
    m_resultLabels[i]->unbind();
  }
  if (m_scene != nullptr && m_resources != nullptr) m_resources->unloadM3G(m_scene);
  com_clear(&m_curtain);
  com_clear(&m_scene);
}

void ap_MenuLevel::paintExtra(m3g_Graphics3D* g3d) {
  if (m_scene == nullptr || g3d == nullptr) return;
  // The middle of the shake animation is 500: a swing of 0 hangs straight, 0.04 gives 480, and -1
  // and 1 reach the ends at 1000 and 0.
  const int32_t swingTime = 500 - static_cast<int32_t>(m_swing * 500.0f);
  const int32_t selected = getSelectedLevel();
  // The map moves under a fixed camera: the strip shifts it along x and the branch along z.
  const float dx = m_hScroll->position;
  const float dz = -m_vScroll->position;
  uint8_t handled = 0;
  for (int32_t i = 0; i < NodeCount; ++i) {
    LevelNode& record = m_nodes[i];
    if (record.node == nullptr) continue;
    // The last node, the sky, is shown at every position. Nodes away from the selection are
    // switched off and not animated, which saves work; their transforms go stale but are rebuilt
    // from the base when they come near again.
    if (i == NodeCount - 1 || isNodeNear(selected, i)) {
      m3g_Transform t = record.baseTransform;
      t.preTranslate(dx, 0.0f, dz);
      record.node->setRenderingEnable(true);
      record.node->setTransform(t);
      record.node->animate(m_animClock, &handled);
      if (record.shakeNode != nullptr) record.shakeNode->animate(swingTime, &handled);
    } else {
      record.node->setRenderingEnable(false);
    }
  }
  if (m_curtain != nullptr && m_curtain->parent != nullptr) {
    m3g_Transform t = m_curtainBase;
    t.preTranslate(dx, 0.0f, dz);
    m_curtain->parent->setTransform(t);
  }
  m3g_Transform identity;
  g3d->render(static_cast<m3g_Node*>(m_scene), &identity);
  for (int32_t i = 0; i < LevelCount; ++i) {
    // Labels are painted separately after the scene, so those of hidden levels have to be skipped
    // here by the same test.
    if (!isNodeNear(selected, i)) continue;
    m_nameLabels[i]->paint(g3d, &identity, 0, nullptr);
    m_resultLabels[i]->paint(g3d, &identity, 0, nullptr);
  }
}
