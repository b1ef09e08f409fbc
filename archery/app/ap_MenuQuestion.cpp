/*
 * Asks a yes-or-back question and carries out the answer. A caller uses ask() to give the menu a
 * handler object, a text id and the entry state to return with. A click on OK runs the handler's
 * onConfirm(), whose result becomes the target menu, and once the menu changes goToTargetMenu()
 * passes that target to the handler's onNavigate(). The handler, text id and return state are
 * saved with the menu, so an open question can be restored; save and load must keep the same field
 * order.
 */
#include "ap_MenuQuestion.h"

#include "ap_APGameCanvas.h"
#include "ap_Menu.h"
#include "ap_MenuResources.h"
#include "ap_MenuResult.h"
#include "ap_MenuScene.h"
#include "ap_Midlet.h"
#include "ap_RES.h"
#include "ap_RMS.h"
#include "ap_Settings.h"
#include "ap_Sounds.h"
#include "ap_Statistics.h"
#include "ap_TextLabel.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "jgp_FrameWindow.h"
#include "kwtvAnalytics.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_World.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"

namespace {

ap_APGameCanvas* questionCanvas() { return ap_APGameCanvas::getInstance(); }
// Null while no midlet exists, so each handler tests the result before it uses the records.
ap_Statistics* questionRecords() {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  return midlet != nullptr ? midlet->getStatistics() : nullptr;
}
int32_t questionLevel() { return questionCanvas() != nullptr ? questionCanvas()->getCurLevel() : 0; }
com_LogStream& questionErrors() { return com_LogStream::get(com_LogStream::Error); }

constexpr int32_t QuestionOk = 0;
constexpr int32_t QuestionBack = 1;
constexpr int32_t QuestionPanel = 2;
// The literal is above the int32_t maximum, so the cast keeps the bit pattern FF C8 C8 C8 and the
// value itself is negative.
constexpr int32_t QuestionHighlight = static_cast<int32_t>(0xFFC8C8C8u);
constexpr int32_t QuestionDefaultText = 10;

}  // namespace

// ---- handlers

com_ClassInfo* ap_QuestionHandler::getClassInfo() {
  return com_ClassInfo::define<ap_QuestionHandler, mid_Object>("ap_QuestionHandler");
}
com_ClassInfo* ap_QuestionHandler::getClass() const { return getClassInfo(); }

// The class name is also turned into the registered type name, so renaming a handler changes both.
// Each handler is registered with ap_QuestionHandler as its parent.
#define AP_QUESTION_HANDLER_CLASS(name)                                                                  \
  com_ClassInfo* name::getClassInfo() { return com_ClassInfo::define<name, ap_QuestionHandler>(#name); } \
  com_ClassInfo* name::getClass() const { return getClassInfo(); }
AP_QUESTION_HANDLER_CLASS(ap_IngameMainMenuQHandler)
AP_QUESTION_HANDLER_CLASS(ap_IngameRestartQHandler)
AP_QUESTION_HANDLER_CLASS(ap_IngameQuitQHandler)
AP_QUESTION_HANDLER_CLASS(ap_ResultMainMenuQHandler)
AP_QUESTION_HANDLER_CLASS(ap_OptionsMainMenuQHandler)
AP_QUESTION_HANDLER_CLASS(ap_BriefingMenuResultQHandler)
AP_QUESTION_HANDLER_CLASS(ap_MainMenuQuitQHandler)
#undef AP_QUESTION_HANDLER_CLASS

void ap_QuestionHandler::createHandler(ap_QuestionHandler** out, int32_t id) {
  com_clear(out);
  // Of the ids without a handler, -1 alone is replaced, by 0. Another one, such as 7, reaches the
  // default case and leaves *out empty, so callers must be ready for null.
  if (id == -1) {
    questionErrors()
        .write("ap_QuestionHandler::createHandler() id  = ")
        .write(id)
        .write("should be more then ")
        .write(id)
        .write("and less then ")
        .write(Count)
        .write("\n");
    id = 0;
  }
  // These case numbers are also what a saved record holds: saveState() writes m_id and load()
  // passes it back here. Renumbering a case would make old records restore a different handler.
  switch (id) {
    case 0: com_store(out, new ap_IngameMainMenuQHandler()); break;
    case 1: com_store(out, new ap_IngameRestartQHandler()); break;
    case 2: com_store(out, new ap_IngameQuitQHandler()); break;
    case 3: com_store(out, new ap_ResultMainMenuQHandler()); break;
    case 4: com_store(out, new ap_OptionsMainMenuQHandler()); break;
    case 5: com_store(out, new ap_BriefingMenuResultQHandler()); break;
    case 6: com_store(out, new ap_MainMenuQuitQHandler()); break;
    default: break;
  }
}

// Reads the id first, builds the handler from it, then lets that handler read its own fields. The
// stream therefore has to hold the id directly before those fields.
void ap_QuestionHandler::load(ap_QuestionHandler** out, mid_DataInputStream* in) {
  const int32_t id = ap_UtilsRMS::readInt(in, -1, Count - 1);
  if (id == -1) {
    questionErrors()
        .write("ap_QuestionHandler::load() handlerId  = ")
        .write(id)
        .write(" should be more then ")
        .write(id)
        .write(" and less then ")
        .write(Count)
        .write("\n");
    com_clear(out);
    com_store(out, new ap_IngameMainMenuQHandler());
    // Nothing more is read here, which matches ap_MenuQuestion::saveState(): without a handler it
    // writes a lone -1 with no handler fields behind it.
    return;
  }
  createHandler(out, id);
  if (*out != nullptr) (*out)->loadState(in);
}

void ap_QuestionHandler::loadState(mid_DataInputStream* /*in*/) {}
void ap_QuestionHandler::saveState(mid_DataOutputStream* out) { out->writeInt(m_id); }
void ap_QuestionHandler::onNavigate(int32_t /*targetMenu*/) {}

// Leaving a level for menu 0 reports the abort and also records a result that is not won, whereas
// the quit handler below reports the abort without recording a result.
int32_t ap_IngameMainMenuQHandler::onConfirm() {
  ap_sendLevelAbortEvent(questionLevel());
  if (ap_Statistics* r = questionRecords()) r->addResult(0, false);
  return 0;
}

// A restart clears the score and time of the mission and goes to menu 2; it sends no abort event
// and adds no result.
int32_t ap_IngameRestartQHandler::onConfirm() {
  if (questionCanvas() != nullptr) {
    questionCanvas()->setMissionScore(0);
    questionCanvas()->setMissionTime(0);
  }
  return 2;
}

int32_t ap_IngameQuitQHandler::onConfirm() {
  ap_sendLevelAbortEvent(questionLevel());
  return Leave;
}

void ap_ResultMainMenuQHandler::loadState(mid_DataInputStream* in) { won = in->readBoolean(); }
void ap_ResultMainMenuQHandler::saveState(mid_DataOutputStream* out) {
  // The base call writes the id and has to come first, because load() takes the id off the stream
  // before this class's loadState() reads the flag.
  ap_QuestionHandler::saveState(out);
  out->writeBoolean(won);
}
int32_t ap_ResultMainMenuQHandler::onConfirm() {
  if (ap_Statistics* r = questionRecords()) r->addResult(0, won);
  return 0;
}

// Resets the records, the settings and the game, then returns to menu 0. The sound service is told
// last, after the settings were reset, so that it does not go on with the old ones.
int32_t ap_OptionsMainMenuQHandler::onConfirm() {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  if (ap_Statistics* r = questionRecords()) r->reset();
  if (midlet != nullptr && midlet->getSettings() != nullptr) midlet->getSettings()->reset();
  if (questionCanvas() != nullptr) questionCanvas()->resetGame();
  if (midlet != nullptr && midlet->getSound() != nullptr) midlet->getSound()->applyAudioSetting();
  return 0;
}

void ap_BriefingMenuResultQHandler::loadState(mid_DataInputStream* in) { resultKind = ap_UtilsRMS::readInt(in, 1, 2); }
void ap_BriefingMenuResultQHandler::saveState(mid_DataOutputStream* out) {
  ap_QuestionHandler::saveState(out);
  out->writeInt(resultKind);
}
int32_t ap_BriefingMenuResultQHandler::onConfirm() { return 5; }
// The result menu learns whether the secret level comes next only from
// here when a story screen announced an unlocked game mode first.
void ap_BriefingMenuResultQHandler::onNavigate(int32_t targetMenu) {
  ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance();
  ap_Menu* menus = canvas != nullptr ? canvas->getMenu() : nullptr;
  // The question menu reports each target it goes to, including the way back, so this acts just
  // for menu 5, the one onConfirm() returns.
  if (targetMenu != 5 || menus == nullptr) return;
  com_Ref<ap_MenuBase> result;
  menus->getMenu(result.slot(), 5);
  if (result && com_isInstance<ap_MenuResult>(result.get()))
    static_cast<ap_MenuResult*>(result.get())->setMissionResult(resultKind);
}

int32_t ap_MainMenuQuitQHandler::onConfirm() { return Leave; }

// ---- the question menu

com_ClassInfo* ap_MenuQuestion::getClassInfo() {
  return com_ClassInfo::define<ap_MenuQuestion, ap_SceneMenu>("ap_MenuQuestion");
}
com_ClassInfo* ap_MenuQuestion::getClass() const { return getClassInfo(); }

ap_MenuQuestion::ap_MenuQuestion(jgp_WindowBase* root) : ap_SceneMenu(root, -1, QuestionBack, "MenuQuestion", false) {
  m_itemsHideRange[0] = 0;
  m_itemsHideRange[1] = 1600;
  m_itemsChangeRange[0] = 5000;
  m_itemsChangeRange[1] = 6000;
  m_inputLead = 2000;
  com_store(&m_items, new ap_MenuItemContainer(this, 3));
  m_items->initItem(QuestionOk, u"touch_ok", u"anim_ok", ap_MenuItem::Click, false, false, QuestionHighlight);
  m_items->initItem(QuestionBack, u"touch_back", u"anim_back", ap_MenuItem::Click, false, false, QuestionHighlight);
  m_items->initItem(QuestionPanel, nullptr, u"ppr", ap_MenuItem::NoTouch, false, false, QuestionHighlight);
  // Every item gets the range 2900 to 4000 for state 0; the back item alone gets further ranges,
  // for states 1 and 2.
  for (int32_t i = 0; i < 3; ++i) m_items->setItemStateAnim(i, 0, 2900, 4000);
  m_items->setItemStateAnim(QuestionBack, 1, 0, 2000);
  m_items->setItemStateAnim(QuestionBack, 2, 5000, 5500);
  com_Ref<mid_String> empty;
  mid_String::create(empty.slot());
  com_store(&m_messageLabel, new ap_TextLabel(u"tbox_message", empty.get(),
                                              ap_TextLabel::CentreV | ap_TextLabel::CentreH, true, nullptr, false));
}

ap_MenuQuestion::~ap_MenuQuestion() {
  // The scene has to go before the label is cleared, since releaseScene() still calls unbind() on
  // m_messageLabel.
  if (m_scene != nullptr) releaseScene();
  com_clear(&m_messageLabel);
  com_clear(&m_handler);
}

// A null handler or a text id of -1 is logged but still stored. The question then shows an empty
// text for -1, and without a handler OK works as a way back.
void ap_MenuQuestion::setWndParam(ap_QuestionHandler* handler, int32_t messageId, int32_t returnState) {
  if (handler == nullptr)
    questionErrors().write("ap_MenuQuestion::setWndParam :").write(" handler shouldn't be empty\n");
  if (messageId == -1)
    questionErrors().write("ap_MenuQuestion::setWndParam :").write(" messageId shouldn't be equal LOC_NONE\n");
  com_store(&m_handler, handler);
  m_messageId = messageId;
  m_returnState = returnState;
  showMessage();
}

// Does nothing when there is no menu set or the menu found is of another type. An id without a
// handler, for example 9, arrives in setWndParam() as null.
void ap_MenuQuestion::ask(ap_Menu* menus, int32_t handlerId, int32_t messageId, int32_t returnState) {
  if (menus == nullptr) return;
  com_Ref<ap_MenuBase> menu;
  menus->getMenu(menu.slot(), ap_Menu::Question);
  if (!com_isInstance<ap_MenuQuestion>(menu.get())) return;
  com_Ref<ap_QuestionHandler> handler;
  ap_QuestionHandler::createHandler(handler.slot(), handlerId);
  static_cast<ap_MenuQuestion*>(menu.get())->setWndParam(handler.get(), messageId, returnState);
}

// A negative id gives an empty string rather than a lookup. The label exists from the constructor
// on, so the text can be set before the scene is loaded.
void ap_MenuQuestion::showMessage() {
  com_Ref<mid_String> text;
  if (m_messageId >= 0)
    ap_RES::getText(text.slot(), m_messageId);
  else
    mid_String::create(text.slot());
  m_messageLabel->setText(text.get());
}

void ap_MenuQuestion::loadScene() {
  if (m_resources == nullptr) return;
  // A scene that is still loaded is released first, so that loading twice in a row does not leave
  // the items and the label bound to the old nodes.
  if (m_scene != nullptr) releaseScene();
  ap_MenuScene::load(m_resources, &m_scene, SceneResource, m_items);
  // Loading may leave m_scene null; the label then stays unbound and paintExtra() draws nothing.
  if (m_scene != nullptr) m_messageLabel->bindNodes(m_scene);
}

void ap_MenuQuestion::releaseScene() {
  ap_MenuScene::release(m_resources, &m_scene, m_items);
  m_messageLabel->unbind();
}

// Order of the record: base state, items, handler id with the handler's own fields, text id,
// return state. loadState() reads the same sequence, so a new field has to be added to both at the
// same place.
void ap_MenuQuestion::saveState(mid_DataOutputStream* out) {
  ap_MenuBase::saveState(out);
  m_items->saveState(out, false);
  if (m_handler != nullptr) {
    m_handler->saveState(out);
  } else {
    // No question was asked: a loaded record then holds handler 0, as for
    // a damaged id.
    out->writeInt(-1);
  }
  out->writeInt(m_messageId);
  out->writeInt(m_returnState);
}

void ap_MenuQuestion::loadState(mid_DataInputStream* in) {
  ap_MenuBase::loadState(in);
  // Visibility is asked after the base state has been read, and the scene is loaded before the
  // items read their state.
  if (isVisible()) loadScene();
  m_items->loadState(in);
  ap_QuestionHandler* handler = nullptr;
  ap_QuestionHandler::load(&handler, in);
  com_store(&m_handler, handler);
  // Gives up the local pointer's count; m_handler keeps its own.
  com_clear(&handler);
  m_messageId = ap_UtilsRMS::readInt(in, -1, LastTextId);
  if (m_messageId == -1) {
    questionErrors().write("ap_MenuQuestion::setWndParam :").write(" messageId shouldn't be equal ap_RES::LOC_NONE\n");
    // Unlike setWndParam(), which keeps -1 and shows an empty text, a restored question falls back
    // to text 10.
    m_messageId = QuestionDefaultText;
  }
  showMessage();
  m_returnState = ap_UtilsRMS::readInt(in, -1, 11);
}

// A return state of -1 means the question cannot be declined: the back item is disabled while OK
// and the panel stay enabled.
bool ap_MenuQuestion::isItemEnabled(int32_t index) { return index != QuestionBack || m_returnState != -1; }

void ap_MenuQuestion::onItemClicked(int32_t index) {
  if (index == QuestionOk) {
    setState(3);
    // Without a handler there is nothing to confirm: OK goes back as the
    // back item would.
    if (m_handler == nullptr) {
      m_transition.targetMenu = ap_Menu::Back;
      // A return state of 4 is passed on as 4, while -1, which means there is no way back, becomes
      // entry state 2.
      m_transition.targetEntry = m_returnState >= 0 ? m_returnState : 2;
      return;
    }
    // onConfirm() does its work at the click, before the menu changes. The restart handler, for
    // example, clears the score here and returns 2, so menu 2 becomes the target with entry state
    // 2.
    m_transition.targetMenu = m_handler->onConfirm();
    if (m_transition.targetMenu == ap_QuestionHandler::Leave) {
      // Leave is a request to end the program, not a menu number, so the target entry is not set
      // on this path.
      if (ap_Midlet* midlet = ap_Midlet::getInstance()) midlet->exit(0);
      return;
    }
    // Tests the return state again, so a click on back changes nothing when there is no state to
    // return with.
    m_transition.targetEntry = 2;
  } else if (index == QuestionBack && m_returnState != -1) {
    setState(3);
    m_transition.targetMenu = ap_Menu::Back;
    m_transition.targetEntry = m_returnState;
  }
}

void ap_MenuQuestion::paintExtra(m3g_Graphics3D* g3d) {
  if (m_scene == nullptr) return;
  ap_MenuScene::paint(g3d, m_scene, nullptr);
  // Painted after the scene, since the text belongs on top of it.
  m_messageLabel->paint(g3d, nullptr, 0, nullptr);
}

void ap_MenuQuestion::goToTargetMenu() {
  // Copied before the base call, so the handler gets the target chosen at the click even if that
  // call changes m_transition. With the briefing handler, OK gives 5 here and onNavigate(5) then
  // hands resultKind to the result menu.
  const int32_t target = m_transition.targetMenu;
  ap_MenuBase::goToTargetMenu();
  if (m_handler != nullptr) m_handler->onNavigate(target);
}
