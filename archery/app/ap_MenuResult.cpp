/*
 * Turns the figures a finished mission leaves in the canvas into one bit set, m_missionResult, and
 * drives the screen from it. setMissionResult works out the bits, initMessage makes text, title
 * and name from them, isItemEnabled chooses the ways on, and onItemClicked enters the result and
 * picks the next menu. The comparison with the records has to come before the result is entered,
 * or a new best would be measured against itself. Canvas and records are fetched anew when needed
 * and may be null.
 */
#include "ap_MenuResult.h"

#include "ap_APGameCanvas.h"
#include "ap_Menu.h"
#include "ap_MenuBriefing.h"
#include "ap_MenuResources.h"
#include "ap_Midlet.h"
#include "ap_RES.h"
#include "ap_RMS.h"
#include "ap_Statistics.h"
#include "ap_TextLabel.h"
#include "ap_UtilsAlg.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_World.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"

namespace {

constexpr int32_t LabelFlags = ap_TextLabel::CentreH | ap_TextLabel::CentreV;

struct ResultItemRow {
  const char16_t* touch;
  const char16_t* anim;
  const char16_t* label;
  int32_t textId;
};

// A row's position is the item's index, so the rows must keep the order of ap_MenuResult::Item,
// from Retry 0 to SelectLevel 3.
constexpr ResultItemRow ResultItems[4] = {
    {u"touch_restart", u"anim_restart", u"text_retry", 8},
    {u"touch_main_menu", u"anim_main_menu", u"text_main_menu", 9},
    {u"touch_next_mission", u"anim_next_mission", u"text_next_mission", 11},
    {u"touch_select_level", u"anim_select_level", u"text_select_level", 280},
};

ap_APGameCanvas* resultCanvas() { return ap_APGameCanvas::getInstance(); }
int32_t resultMode() { return resultCanvas() != nullptr ? resultCanvas()->getGameMode() : 0; }
ap_Statistics* resultRecords() {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  return midlet != nullptr ? midlet->getStatistics() : nullptr;
}

}  // namespace

com_ClassInfo* ap_MenuResult::getClassInfo() {
  return com_ClassInfo::define<ap_MenuResult, ap_SceneMenu>("ap_MenuResult");
}
com_ClassInfo* ap_MenuResult::getClass() const { return getClassInfo(); }

ap_MenuResult::ap_MenuResult(jgp_WindowBase* root) : ap_SceneMenu(root, -1, MainMenu, nullptr, true) {
  m_itemsHideRange[0] = 0;
  m_itemsHideRange[1] = 1600;
  m_itemsChangeRange[0] = 5000;
  m_itemsChangeRange[1] = 6000;
  m_inputLead = 3000;
  // Five places: the four table rows and the name box at index 4, set up apart because its text is
  // the player's name and not a resource.
  com_store(&m_items, new ap_MenuItemContainer(this, 5));
  for (int32_t i = 0; i < 4; ++i) {
    const ResultItemRow& row = ResultItems[i];
    m_items->initItem(i, row.touch, row.anim, ap_MenuItem::Click, false, false, static_cast<int32_t>(0xffc8c8c8u));
    m_items->setItemStateAnim(i, 0, 2900, 4000);
    com_Ref<mid_String> text;
    ap_RES::getText(text.slot(), row.textId);
    com_Ref<ap_TextLabel> label(new ap_TextLabel(row.label, text.get(), LabelFlags, false, nullptr, false));
    label->setScale(0.6f);
    m_items->setItemLabel(i, label.get());
  }
  m_items->initItem(NameBox, u"touch_name", u"ppr", ap_MenuItem::Click, false, true, static_cast<int32_t>(0xffc8c8c8u));
  m_items->setItemStateAnim(NameBox, 0, 2900, 4000);
  {
    com_Ref<mid_String> empty;
    mid_String::create(empty.slot());
    com_Ref<ap_TextLabel> name(new ap_TextLabel(u"ebox_name", empty.get(), LabelFlags, false, nullptr, false));
    m_items->setItemLabel(NameBox, name.get());
  }
  com_Ref<mid_String> empty;
  mid_String::create(empty.slot());
  com_store(&m_missionLabel, new ap_TextLabel(u"tbox_mission", empty.get(), LabelFlags, false, nullptr, false));
  // Runs last because it writes to the label and the name box made above. The bits still hold
  // their initial value, Record, which reads as a won mission with a record until setMissionResult
  // is called.
  initMessage();
}

ap_MenuResult::~ap_MenuResult() {
  // The scene is given back while the items, held by the base class, still exist.
  if (m_scene != nullptr) releaseScene();
  com_clear(&m_missionLabel);
  com_clear(&m_missionText);
}

void ap_MenuResult::setMissionResult(int32_t kind) {
  ap_APGameCanvas* c = resultCanvas();
  ap_Statistics* records = resultRecords();
  const int32_t mode = resultMode();
  const int32_t score = c != nullptr ? c->getMissionScore() : 0;
  const int32_t time = c != nullptr ? c->getMissionTime() : 0;
  const int32_t gameScore = c != nullptr ? c->getCarriedScore() : 0;
  const int32_t level = c != nullptr ? c->getCurLevel() : 0;
  const bool bestScore = records != nullptr && records->isNewBestScore(score);
  // Summed in 64 bits and cut to the int range before the check: 2147483000 carried plus 1000
  // scored gives 2147483647, not a negative number.
  const int64_t total = static_cast<int64_t>(gameScore) + score;
  const bool bestTotal = records != nullptr &&
                         records->qualifiesForHallOfFame(total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total));
  const bool bestTime = records != nullptr && records->isNewBestTime(time);
  int32_t result = 0;
  if (kind == 0) {
    result = Lost;
    // A loss can still be a record by score in modes 0, 1 and 3. In mode 2 the time decides, and
    // it counts for a won mission alone.
    if ((mode == 0 && (bestScore || bestTotal)) || ((mode == 1 || mode == 3) && bestScore)) result |= Record;
  } else {
    // Winning level 11 in mode 0 completes the game, so the run's total can make the record too.
    // After an earlier win the run goes on and the mission score alone decides.
    if (mode == 0 && level == 11) {
      result = GameComplete | (bestScore || bestTotal ? Record : 0);
    } else if (mode == 2) {
      result = Won | (bestTime ? Record : 0);
    } else {
      result = Won | (bestScore ? Record : 0);
    }
    // Added on top of the outcome: a win with a new best score and the secret level next gives 0 |
    // 4 | 8 = 12.
    if (mode == 0 && kind == 2) result |= SecretNext;
  }
  m_missionResult = result;
  // One word per fact, so that a script or a reader of the log can wait
  // for the result screen and tell a won mission and a record from it.
  com_LogStream::get(com_LogStream::Information)
      .write("Result - outcome=")
      .write(result & OutcomeMask)
      .write(" record=")
      .write((result & Record) != 0 ? 1 : 0)
      .write(" score=")
      .write(score)
      .write("\n");
  initMessage();
}

void ap_MenuResult::initMessage() {
  const int32_t mode = resultMode();
  const bool record = (m_missionResult & Record) != 0;
  // The texts stand in pairs, the record text right after the plain one: mode 2 takes 276 or 277,
  // modes 1 and 3 take 274 or 275.
  const int32_t textId = (mode == 0 ? 15 : mode == 2 ? 276 : 274) + (record ? 1 : 0);
  ap_APGameCanvas* c = resultCanvas();
  const int32_t score = c != nullptr ? c->getMissionScore() : 0;
  const int32_t time = c != nullptr ? c->getMissionTime() : 0;
  const int64_t total = static_cast<int64_t>(c != nullptr ? c->getCarriedScore() : 0) + score;
  com_Ref<mid_String> text;
  ap_RES::getText(text.slot(), textId);
  if (text) {
    com_Ref<mid_String> pattern, value, replaced;
    mid_String::create(pattern.slot(), "%mis_score%");
    mid_String::valueOf(value.slot(), score);
    ap_UtilsAlg::replace(replaced.slot(), text.get(), pattern.get(), value.get());
    // The next replacement works on this result, so one text can hold several of the marks.
    text = replaced;
    mid_String::create(pattern.slot(), "%tot_score%");
    mid_String::valueOf(value.slot(), total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total));
    ap_UtilsAlg::replace(replaced.slot(), text.get(), pattern.get(), value.get());
    text = replaced;
    mid_String::create(pattern.slot(), "%mis_time%");
    ap_UtilsAlg::replaceTime(replaced.slot(), text.get(), pattern.get(), time);
    text = replaced;
  }
  // When no text is found, the stored one becomes null and the label keeps what it showed.
  com_store(&m_missionText, text.get());
  if (m_missionLabel != nullptr && text) {
    m_missionLabel->setText(text.get());
    m_missionLabel->setScale(1.0f);
  }
  const int32_t outcome = m_missionResult & OutcomeMask;
  // 3 is no outcome. The message is already set here, but title and name box stay as they were.
  if (outcome == OutcomeMask) {
    com_LogStream::get(com_LogStream::Error)
        .write("ap_MenuResult::initMessage(): unknown missionResult_ = ")
        .write(m_missionResult)
        .write("\n");
    return;
  }
  setTitle(outcome == Won ? 12 : outcome == Lost ? 14 : 13, 0);
  if (m_items == nullptr) return;
  com_Ref<mid_String> name;
  // Without a record the box gets an empty string, which also wipes the name left by an earlier
  // result.
  if (record && c != nullptr && c->getPlayerName() != nullptr)
    mid_String::create(name.slot(), c->getPlayerName());
  else
    mid_String::create(name.slot());
  m_items->setItemLabelText(NameBox, name.get());
}

void ap_MenuResult::loadScene() {
  if (m_scene != nullptr) releaseScene();
  if (m_resources != nullptr) m_resources->loadM3G(&m_scene, Scene);
  initItems(m_items, m_scene);
  if (m_missionLabel != nullptr && m_scene != nullptr) m_missionLabel->bindNodes(m_scene);
  // Built again on each load, so a player name changed in the canvas while another menu was open
  // shows on return.
  initMessage();
}

void ap_MenuResult::releaseScene() {
  // The textures go back before the reference is cleared, since unloadM3G walks the scene's tree.
  if (m_scene != nullptr && m_resources != nullptr) m_resources->unloadM3G(m_scene);
  com_clear(&m_scene);
  if (m_items != nullptr) m_items->clear();
  if (m_missionLabel != nullptr) m_missionLabel->unbind();
}

bool ap_MenuResult::isItemEnabled(int32_t index) {
  const int32_t mode = resultMode();
  const int32_t outcome = m_missionResult & OutcomeMask;
  // Mode 0 offers main menu and next mission after a win, retry and main menu after a loss, and
  // main menu alone after the completed game. Mode 1 offers retry and main menu whatever the
  // outcome, mode 2 retry and the level map.
  switch (index) {
    case Retry: return mode == 1 || mode == 2 || outcome == Lost;
    case MainMenu: return mode != 2;
    case NextMission: return mode != 1 && mode != 2 && outcome == Won;
    case SelectLevel: return mode == 2;
    case NameBox: return true;
    default: return false;
  }
}

void ap_MenuResult::onItemClicked(int32_t index) {
  // The common value for the items; the name box replaces it with 10 further down.
  m_entryState = 2;
  const bool notLost = (m_missionResult & OutcomeMask) != Lost;
  ap_Statistics* records = resultRecords();
  ap_APGameCanvas* c = resultCanvas();
  switch (index) {
    case Retry:
      setState(3);
      m_transition.targetMenu = 2;
      if (records != nullptr) records->addResult(1, notLost);
      break;
    case MainMenu:
      setState(3);
      // Leaving after a win in mode 0 would break off a run that can go on, so the question menu
      // comes first and the result is not entered here.
      if ((m_missionResult & OutcomeMask) == Won && resultMode() == 0) {
        m_transition.targetMenu = ap_Menu::Question;
      } else {
        m_transition.targetMenu = 0;
        if (records != nullptr) records->addResult(0, notLost);
      }
      break;
    case NextMission: {
      // Entered while the canvas still holds the finished level, which the lines below change.
      if (records != nullptr) records->addResult(2, notLost);
      setState(3);
      const int32_t level = c != nullptr ? c->getCurLevel() : 0;
      if ((m_missionResult & SecretNext) != 0) {
        m_transition.targetMenu = 2;
        if (c != nullptr) c->setCurLevel(12);
      } else {
        m_transition.targetMenu = 1;
        // The secret level 12 leads back to 8, levels 0 to 10 go up by one (4 leads to 5), and
        // other values start again at 0.
        const int32_t next = level == 12 ? 8 : (level >= 0 && level <= 10 ? level + 1 : 0);
        if (c != nullptr) c->setCurLevel(next);
      }
      break;
    }
    case SelectLevel:
      setState(3);
      m_transition.targetMenu = 3;
      if (records != nullptr) records->addResult(0, notLost);
      break;
    case NameBox:
      // isItemEnabled leaves the name box enabled without a record, so the click is turned away
      // here.
      if ((m_missionResult & Record) == 0) break;
      setState(9);
      m_transition.targetMenu = 6;
      m_entryState = 10;
      break;
    default: break;
  }
}

void ap_MenuResult::goToTargetMenu() {
  ap_MenuBase::goToTargetMenu();
  ap_Menu* menus = resultCanvas() != nullptr ? resultCanvas()->getMenu() : nullptr;
  // The secret level goes to menu 2, so it leaves here and the briefing's mode is not touched.
  if (m_transition.targetMenu != 1 || menus == nullptr) return;
  // The next mission's opening story.
  com_Ref<ap_MenuBase> story;
  menus->getMenu(story.slot(), 1);
  if (story && com_isInstance<ap_MenuBriefing>(story.get())) static_cast<ap_MenuBriefing*>(story.get())->setMode(1);
}

void ap_MenuResult::paintExtra(m3g_Graphics3D* g3d) {
  if (m_scene == nullptr || g3d == nullptr) return;
  m3g_Transform identity;
  // Drawn as a node, the scene uses the camera and lights already set and clears nothing;
  // rendering it as a world would bring in its own camera and background.
  g3d->render(static_cast<m3g_Node*>(m_scene), &identity);
  if (m_items != nullptr) m_items->drawLabels(g3d, &identity);
  if (m_missionLabel != nullptr) m_missionLabel->paint(g3d, nullptr, 0, nullptr);
}

void ap_MenuResult::saveState(mid_DataOutputStream* out) {
  ap_MenuBase::saveState(out);
  if (m_items != nullptr) m_items->saveState(out, false);
  // The order is the format: base, items, result, entry state. loadState reads the same sequence,
  // so the two must change together.
  out->writeInt(m_missionResult);
  out->writeInt(m_entryState);
}

void ap_MenuResult::loadState(mid_DataInputStream* in) {
  ap_MenuBase::loadState(in);
  // A visible menu gets its scene first, so that the item states read next meet items already
  // bound to it.
  if (isVisible()) loadScene();
  if (m_items != nullptr) m_items->loadState(in);
  // 15 is the sum of the bits: outcome 3, Record 4 and SecretNext 8.
  int32_t result = ap_UtilsRMS::readInt(in, -1, 15);
  // Values with both low bits set (3, 7, 11, 15) name no outcome and are replaced by the initial
  // value, Record.
  if (result == -1 || (result & OutcomeMask) == OutcomeMask) {
    com_LogStream::get(com_LogStream::Error)
        .write("ap_MenuResult::loadState :")
        .write(" messageId shouldn't be equal ap_RES::LOC_NONE\n");
    result = Record;
  }
  m_missionResult = result;
  m_entryState = ap_UtilsRMS::readInt(in, -1, 12);
  initMessage();
}
