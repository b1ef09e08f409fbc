/*
 * Shows a story page by page over the menu scene and leads on to the next menu. Gaining focus
 * loads the scene; setMode then builds the story on it, so it has to follow the load. Ticks
 * advance the story, while buttons, keys and pointer calls turn or complete its pages. Ok, Back
 * and the story's own finish all go through leave, which starts state 3; at its end goToTargetMenu
 * shows the target. For menu 5 it also unlocks the next level and passes on the kind of result.
 * Losing focus drops scene and story.
 */
#include "ap_MenuBriefing.h"

#include "ap_APGameCanvas.h"
#include "ap_DebugHooks.h"
#include "ap_LevelData.h"
#include "ap_Menu.h"
#include "ap_MenuQuestion.h"
#include "ap_MenuResources.h"
#include "ap_MenuResult.h"
#include "ap_Midlet.h"
#include "ap_RMS.h"
#include "ap_Sounds.h"
#include "ap_Statistics.h"
#include "ap_VibeTonz.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "jgp_EventDescriptor.h"
#include "jgp_FrameWindow.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_World.h"
#include "m3g/mid_Graphics.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

// The level records a closing story may open: the last level has no next.
constexpr int32_t LastLevelWithNext = 14;
// The question texts announcing a newly unlocked game mode.
constexpr int32_t ShootingRangeText = 278;
constexpr int32_t TimeAttackText = 279;

// One button: its touch and animation node names, its item type, and the end of the range given to
// item state 1.
struct BriefingItemRow {
  const char16_t* touch;
  const char16_t* anim;
  int32_t type;
  int32_t enableTo;
};

// The page buttons click silently: turning a page plays its own feedback.
constexpr BriefingItemRow BriefingItems[4] = {
    {u"touch_ok", u"anim_ok", ap_MenuItem::Click, 2000},
    {u"touch_back", u"anim_back", ap_MenuItem::Click, 1500},
    {u"touch_right", u"anim_right", 8, 1000},
    {u"touch_left", u"anim_left", 8, 1000},
};

ap_APGameCanvas* storyCanvas() { return ap_APGameCanvas::getInstance(); }
ap_Menu* storyMenus() { return storyCanvas() != nullptr ? storyCanvas()->getMenu() : nullptr; }
ap_Statistics* storyRecords() {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  return midlet != nullptr ? midlet->getStatistics() : nullptr;
}
// One word per fact ("kind=2", "page=1"), so that a script or a reader of
// the log can wait for a story or a page by a single word.
com_LogStream& storyLog() { return com_LogStream::get(com_LogStream::Information); }

}  // namespace

com_ClassInfo* ap_MenuBriefing::getClassInfo() {
  return com_ClassInfo::define<ap_MenuBriefing, ap_MenuBase, ap_BriefingListener>("ap_MenuBriefing");
}
com_ClassInfo* ap_MenuBriefing::getClass() const { return getClassInfo(); }

ap_MenuBriefing::ap_MenuBriefing(jgp_WindowBase* root) : ap_MenuBase(root, -1) {
  // With this lead, state 0 of length 2800 takes input from elapsed 800. State 2 is stretched to
  // 2000 by the hide range below, so it is not blocked at all.
  m_inputLead = 2000;
  m_itemsShowRange[0] = 0;
  m_itemsShowRange[1] = 0;
  m_itemsHideRange[0] = 0;
  m_itemsHideRange[1] = 2000;
  m_itemsChangeRange[0] = 5000;
  m_itemsChangeRange[1] = 5500;
  com_store(&m_items, new ap_MenuItemContainer(this, 4));
  for (int32_t i = 0; i < 4; ++i) {
    // The row number becomes the item index, so the order of the table must agree with the indexes
    // that the item callbacks compare against.
    const BriefingItemRow& row = BriefingItems[i];
    m_items->initItem(i, row.touch, row.anim, row.type, false, false, static_cast<int32_t>(0xffc8c8c8u));
    m_items->setItemStateAnim(i, 0, 3000, 4000);
    // The first row ends at 2000 and the two page buttons at 1000, so these finish in half the
    // time.
    m_items->setItemStateAnim(i, 1, 0, row.enableTo);
    m_items->setItemStateAnim(i, 2, 5000, 5500);
  }
}

ap_MenuBriefing::~ap_MenuBriefing() {
  // Runs before the base destructor, while m_resources is still there to unload the scene.
  if (m_scene != nullptr) releaseScene();
  com_clear(&m_story);
}

void ap_MenuBriefing::setMode(int32_t kind) {
  m_kind = kind;
  // The old story goes first, so without a level the menu has a kind but no story; the other
  // methods check for that.
  com_clear(&m_story);
  ap_LevelData* level = storyCanvas() != nullptr ? storyCanvas()->getLevel() : nullptr;
  if (level == nullptr) return;
  // Kind 2 takes the level's briefing 1, kinds 0 and 1 take briefing 0. The story is given the
  // current m_scene, so it must be built anew after another scene is loaded.
  com_store(&m_story, new ap_Briefing(level->getBriefing(kind == 2 ? 1 : 0), static_cast<m3g_Node*>(m_scene),
                                      static_cast<ap_BriefingListener*>(this)));
  storyLog().write("Story - kind=").write(kind).write(" pages=").write(m_story->getNumPages()).write("\n");
}

void ap_MenuBriefing::leave(int32_t target, bool secretNext) {
  // Has to come first, since setState resets targetMenu to -1. State 3 also blocks further input
  // until the next menu is shown.
  setState(3);
  m_transition.targetMenu = target;
  // Kept until goToTargetMenu, which turns it into result kind 2 instead of 1.
  m_secretNext = secretNext;
  if (m_story != nullptr) m_story->close();
}

void ap_MenuBriefing::loadScene() {
  // A scene still held is unloaded first, so that calling this from loadState and again on focus
  // does not keep two.
  if (m_scene != nullptr && m_resources != nullptr) m_resources->unloadM3G(m_scene);
  com_clear(&m_scene);
  if (m_resources != nullptr) m_resources->loadM3G(&m_scene, Scene);
  // The items refer to nodes of the scene, so they are bound again after every load.
  initItems(m_items, m_scene);
}

void ap_MenuBriefing::releaseScene() {
  // Items and scene go in this order because the items are bound to nodes of the scene being
  // unloaded.
  if (m_items != nullptr) m_items->clear();
  if (m_scene != nullptr && m_resources != nullptr) m_resources->unloadM3G(m_scene);
  com_clear(&m_scene);
  com_clear(&m_story);
  // With -1 saveState writes no story, and the next showing needs a new setMode call.
  m_kind = -1;
}

// --- Showing and the clock ------------------------------------------------------

bool ap_MenuBriefing::onFrameEvent(int32_t type, jgp_WindowBase* source, mid_Object* argument) {
  ap_MenuBase::onFrameEvent(type, source, argument);
  if (type == jgp_FrameListener::FocusGained) {
    // Loaded before the state is set, so that the items are bound when the show transition starts
    // to pose them.
    loadScene();
    setState(m_entryState);
  } else if (type == jgp_FrameListener::FocusLost) {
    releaseScene();
  }
  return false;
}

void ap_MenuBriefing::handleEvent(jgp_EventDescriptor* event, mid_Object* argument) {
  // The story is updated before the base handler, because that one may end the transition and show
  // another menu, whose arrival can release this story. The repaint is asked for on every tick
  // with a story, even when the menu is idle.
  if (isTimeTick(event) && m_story != nullptr) {
    m_story->update(ap_GameClock::frameDelta);
    ap_requestMenuRepaint();
  }
  ap_MenuBase::handleEvent(event, argument);
}

// --- Items --------------------------------------------------------------------------

bool ap_MenuBriefing::isItemEnabled(int32_t index) {
  switch (index) {
    case Back: return m_kind == 0;
    case NextPage:
      if (m_story == nullptr) return false;
      // A page still playing: the button completes it.
      if (!m_story->isPageFinished() && !m_story->areBubblesDone()) return true;
      // Of 3 pages, page index 2 is the last: once it is done, 2 < 2 is false and the button is
      // disabled. While it still plays, the test above keeps the button enabled.
      return m_story->getPageIndex() < m_story->getNumPages() - 1;
    case PreviousPage: return m_story != nullptr && m_story->getPageIndex() >= 1;
    default: return true;
  }
}

void ap_MenuBriefing::onItemPressed(int32_t index) {
  if ((index != NextPage && index != PreviousPage) || m_story == nullptr) return;
  const int32_t page = m_story->getPageIndex();
  if (index == NextPage) {
    // The first press on a playing page completes it, and the next one turns it. On the last page
    // a finished story stays where it is.
    if (m_story->isPageFinished() || m_story->areBubblesDone()) {
      if (page + 1 < m_story->getNumPages()) m_story->setPage(page + 1);
    } else {
      m_story->skipToEnd();
    }
  } else if (page - 1 >= 0) {
    // An earlier page is shown complete.
    m_story->setPage(page - 1);
    m_story->skipToEnd();
  }
  storyLog().write("Story - kind=").write(m_kind).write(" page=").write(m_story->getPageIndex()).write("\n");
  ap_Midlet* midlet = ap_Midlet::getInstance();
  if (midlet == nullptr) return;
  if (midlet->getSound() != nullptr) midlet->getSound()->play(68, 68);
  if (midlet->getVibration() != nullptr) midlet->getVibration()->play(0);
}

void ap_MenuBriefing::onItemClicked(int32_t index) {
  if (index == Ok) {
    // After kind 2 the way leads to menu 5, the result; after the others to menu 2. The false
    // gives result kind 1.
    leave(m_kind == 2 ? 5 : 2, false);
  } else if (index == Back && m_kind == 0) {
    leave(ap_Menu::Back, false);
  }
}

// The story ended by itself, without the Ok button, which is reported to the result menu as kind
// 2.
void ap_MenuBriefing::onBriefingFinish() { leave(5, true); }

// --- Leaving ------------------------------------------------------------------------

void ap_MenuBriefing::goToTargetMenu() {
  // The target is shown first, since what follows either fills in that result menu or puts a
  // question over it.
  ap_MenuBase::goToTargetMenu();
  if (m_transition.targetMenu != 5) return;
  ap_Statistics* records = storyRecords();
  ap_Menu* menus = storyMenus();
  const int32_t level = storyCanvas() != nullptr ? storyCanvas()->getCurLevel() : 0;
  const int32_t resultKind = m_secretNext ? 2 : 1;
  bool rangeNew = false;
  bool timeAttackNew = false;
  if (records != nullptr) {
    // Both modes are queried before and after the level is unlocked. Only a change from locked to
    // unlocked is announced, so replaying a level whose mode is already open asks nothing.
    const bool rangeBefore = records->isShootingRangeUnlocked();
    const bool timeAttackBefore = records->isTimeAttackUnlocked();
    // Level 14 still opens record 15; a higher level changes no record and saves nothing.
    if (level >= 0 && level <= LastLevelWithNext) {
      records->getLevel(level + 1).locked = 0;
      records->saveState();
    }
    rangeNew = !rangeBefore && records->isShootingRangeUnlocked();
    timeAttackNew = !timeAttackBefore && records->isTimeAttackUnlocked();
  }
  if (menus == nullptr) return;
  if (rangeNew || timeAttackNew) {
    // The question comes over the result menu just shown.
    m_transition.targetMenu = ap_Menu::Question;
    m_transition.targetEntry = 2;
    ap_MenuBase::goToTargetMenu();
    // Asks one question even if both modes are new, and the shooting range text takes precedence.
    ap_MenuQuestion::ask(menus, 5, rangeNew ? ShootingRangeText : TimeAttackText, -1);
    com_Ref<ap_MenuBase> question;
    menus->getMenu(question.slot(), ap_Menu::Question);
    ap_QuestionHandler* handler = com_isInstance<ap_MenuQuestion>(question.get())
                                      ? static_cast<ap_MenuQuestion*>(question.get())->getHandler()
                                      : nullptr;
    // The result menu is not filled in on this path. The kind is left with the question's handler
    // instead, after a type check, as the question may hold another handler.
    if (com_isInstance<ap_BriefingMenuResultQHandler>(handler))
      static_cast<ap_BriefingMenuResultQHandler*>(handler)->resultKind = resultKind;
    return;
  }
  com_Ref<ap_MenuBase> result;
  menus->getMenu(result.slot(), 5);
  // The type is checked before the cast, because getMenu returns the base type and may leave the
  // slot empty.
  if (result && com_isInstance<ap_MenuResult>(result.get()))
    static_cast<ap_MenuResult*>(result.get())->setMissionResult(resultKind);
}

// --- Drawing and input ----------------------------------------------------------

void ap_MenuBriefing::paintContent(mid_Graphics* graphics) {
  ap_MenuBase::paintContent(graphics);
  ap_DebugHooks* tools = storyCanvas() != nullptr ? storyCanvas()->debugTools : nullptr;
  if (tools == nullptr || !tools->showsTouchAreas() || m_story == nullptr || graphics == nullptr) return;
  graphics->setColor(0, 255, 255);
  graphics->setAlpha(128);
  m_story->drawTouchAreas(graphics);
  graphics->setColor(-1);
  graphics->setAlpha(255);
}

void ap_MenuBriefing::paintExtra(m3g_Graphics3D* g3d) {
  if (g3d == nullptr) return;
  if (m_scene != nullptr) {
    m3g_Transform identity;
    // Rendering the world as a node keeps the camera and lights that the base set for this pass.
    // Rendered as a World, M3G would use the camera and lights inside it.
    g3d->render(static_cast<m3g_Node*>(m_scene), &identity);
  }
  if (m_story != nullptr) m_story->render(g3d);
}

bool ap_MenuBriefing::handleKey(int32_t key) {
  switch (key) {
    case jgp_KeyUp:
    case jgp_KeyDown: return m_story != nullptr && m_story->onKey(key);
    case jgp_KeyLeft:
    case jgp_KeyRight: {
      const int32_t index = key == jgp_KeyLeft ? PreviousPage : NextPage;
      // An item that is still active ignores the key, so a held key does not turn a page at each
      // repeat. The key counts as handled in either case.
      if (isItemEnabled(index) && m_items != nullptr && !m_items->isItemActive(index)) {
        pressItemIfAllowed(index);
        onItemPressed(index);
      }
      return true;
    }
    case jgp_KeySoft2: pressItemIfAllowed(Back); return true;
    default: return jgp_FrameWindow::handleKey(key);
  }
}

int32_t ap_MenuBriefing::pointerPressed(int32_t x, int32_t y) {
  if (ap_MenuBase::pointerPressed(x, y) != 0) return 1;
  // The story gets the press after the base accepted it, and in pixels rather than as the
  // normalised point the items use.
  if (m_story != nullptr) m_story->onPointerPressed(x, y);
  return 1;
}

int32_t ap_MenuBriefing::pointerReleased(int32_t x, int32_t y) {
  const int32_t consumed = ap_MenuBase::pointerReleased(x, y);
  // Unlike a press, a release is passed on even while input is blocked, so a drag begun earlier
  // can still end.
  if (m_story != nullptr) m_story->onPointerReleased(x, y);
  return consumed;
}

int32_t ap_MenuBriefing::pointerDragged(int32_t x, int32_t y) {
  const int32_t consumed = ap_MenuBase::pointerDragged(x, y);
  if (m_story != nullptr) m_story->onPointerDragged(x, y);
  return consumed;
}

// --- Saved record -----------------------------------------------------------------

void ap_MenuBriefing::saveState(mid_DataOutputStream* out) {
  ap_MenuBase::saveState(out);
  if (m_items != nullptr) m_items->saveState(out, false);
  out->writeInt(m_kind);
  // The story's part has no fixed place of its own: the kind written just before tells loadState
  // whether to expect it.
  if (m_kind != -1 && m_story != nullptr) m_story->saveState(out);
  out->writeBoolean(m_secretNext);
}

void ap_MenuBriefing::loadState(mid_DataInputStream* in) {
  ap_MenuBase::loadState(in);
  // Must precede the item and story records: the items need their nodes, and setMode hands m_scene
  // to the new story.
  if (isVisible()) loadScene();
  if (m_items != nullptr) m_items->loadState(in);
  const int32_t kind = ap_UtilsRMS::readInt(in, -1, 2);
  if (kind == -1) {
    m_kind = -1;
    com_clear(&m_story);
  } else {
    setMode(kind);
    // setMode builds a fresh story from the level, and this puts it back to its saved position.
    if (m_story != nullptr) m_story->loadState(in);
  }
  m_secretNext = in->readBoolean();
}
