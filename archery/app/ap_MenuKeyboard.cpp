/*
 * Turns clicks on 3D keys into a short name and draws that name with the keys. The constructor
 * builds the item table and captions once, while loadScene and releaseScene tie them to a scene
 * and untie them. Every edit goes through m_nameBuffer and then showName, which copies the text to
 * the label and asks for a repaint. The canvas's player name changes only when OK is clicked with
 * a name that isn't empty.
 */
#include "ap_MenuKeyboard.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "ap_APGameCanvas.h"
#include "ap_Menu.h"
#include "ap_MenuResources.h"
#include "ap_RES.h"
#include "ap_TextLabel.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_World.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"
#include "midp/mid_StringBuffer.h"

namespace {

constexpr int32_t KeyboardFont = 2;
constexpr int32_t KeyboardLabelFlags = ap_TextLabel::CentreV | ap_TextLabel::CentreH;
constexpr int32_t KeyboardHighlight = static_cast<int32_t>(0xFFC8C8C8u);
constexpr int32_t KeyboardReturnEntry = 10;

// Item n of the letters shows the capital letter n + 62 and sits on the
// nodes named after the lower-case letter n + 94.
char16_t keyboardCapitalOf(int32_t item) { return static_cast<char16_t>(item + 62); }
// Letter items run from 3 to 28: item 3 gives 3 + 62 = 65, 'A', and 3 + 94 = 97, 'a'; item 28
// gives 'Z' and 'z'. Moving FirstLetter means changing both offsets.
char16_t keyboardLowerOf(int32_t item) { return static_cast<char16_t>(item + 94); }

}  // namespace

com_ClassInfo* ap_MenuKeyboard::getClassInfo() {
  return com_ClassInfo::define<ap_MenuKeyboard, ap_SceneMenu>("ap_MenuKeyboard");
}
com_ClassInfo* ap_MenuKeyboard::getClass() const { return getClassInfo(); }

ap_MenuKeyboard::ap_MenuKeyboard(jgp_WindowBase* root) : ap_SceneMenu(root, -1) {
  ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance();
  const mid_String* stored = canvas != nullptr ? canvas->getPlayerName() : nullptr;
  // The stored name seeds the buffer only until loadScene, which empties it.
  com_store(&m_nameBuffer, stored != nullptr ? new mid_StringBuffer(stored) : new mid_StringBuffer());
  jgp_RasterFont* font = ap_RES::getFont(KeyboardFont);
  com_Ref<mid_String> name;
  m_nameBuffer->toString(name.slot());
  com_store(&m_nameLabel,
            new ap_TextLabel(u"text_name", name.get(), font, KeyboardLabelFlags, true, u"text_name", true));

  m_itemsHideRange[0] = 0;
  m_itemsHideRange[1] = 2000;
  m_itemsChangeRange[0] = 5000;
  m_itemsChangeRange[1] = 6500;
  m_inputLead = 2000;
  com_store(&m_items, new ap_MenuItemContainer(this, ItemCount));
  m_items->initItem(Back, u"touch_back", u"anim_back", 0, false, false, KeyboardHighlight);
  m_items->initItem(Ok, u"touch_ok", u"anim_ok", 0, false, false, KeyboardHighlight);
  m_items->initItem(Panel, nullptr, u"ppr", 2, false, false, KeyboardHighlight);
  // Node names are built in place: item 3 becomes touch_a and text_a with caption A. The arrays'
  // unset elements are zero, so a single letter needs no terminator, while the longer suffixes are
  // copied with theirs. The longest, touch_back_space, takes 17 of the 20 elements.
  for (int32_t item = FirstLetter; item <= Space; ++item) {
    char16_t touch[20] = u"touch_";
    char16_t text[20] = u"text_";
    char16_t caption[2] = {0, 0};
    if (item <= LastLetter) {
      touch[6] = keyboardLowerOf(item);
      text[5] = keyboardLowerOf(item);
      caption[0] = keyboardCapitalOf(item);
    } else {
      const char16_t* suffix = item == Backspace ? u"back_space" : u"space";
      std::copy(suffix, suffix + std::char_traits<char16_t>::length(suffix) + 1, touch + 6);
      std::copy(suffix, suffix + std::char_traits<char16_t>::length(suffix) + 1, text + 5);
      // These two characters are captions only; a click on Space appends a real space to the name.
      caption[0] = item == Backspace ? u'~' : u'@';
    }
    // The text node serves both as the item's animated node and as the name given to its caption
    // label.
    m_items->initItem(item, touch, text, 1, false, true, KeyboardHighlight);
    m_items->setItemStateAnim(item, 0, 3000, 3200);
    com_Ref<mid_String> captionText;
    mid_String::create(captionText.slot(), caption);
    ap_TextLabel*& label = m_keyLabels[item - FirstLetter];
    com_store(&label, new ap_TextLabel(text, captionText.get(), font, KeyboardLabelFlags, false, nullptr, false));
    m_items->setItemLabel(item, label);
  }
  m_items->setItemStateAnim(Back, 0, 3000, 4000);
  m_items->setItemStateAnim(Ok, 0, 3000, 4000);
}

ap_MenuKeyboard::~ap_MenuKeyboard() {
  // Has to run before the labels are cleared, because it unbinds m_nameLabel.
  releaseScene();
  for (ap_TextLabel*& label : m_keyLabels) com_clear(&label);
  com_clear(&m_nameLabel);
  com_clear(&m_nameBuffer);
}

void ap_MenuKeyboard::handleEvent(jgp_EventDescriptor* event, mid_Object* argument) {
  ap_SceneMenu::handleEvent(event, argument);
  // The cursor blinks with frame time only.
  if (isTimeTick(event)) m_nameLabel->tickCursor();
}

void ap_MenuKeyboard::loadScene() {
  releaseScene();
  // Emptied ahead of the early returns, so the old name goes even when no scene can be loaded.
  m_nameBuffer->setLength(0);
  if (m_resources == nullptr) return;
  m_resources->loadM3G(&m_scene, SceneResource);
  if (m_scene == nullptr) return;
  initItems(m_items, m_scene);
  m_nameLabel->bindNodes(m_scene);
  showName();
}

void ap_MenuKeyboard::releaseScene() {
  if (m_items != nullptr) m_items->clear();
  // Unloading needs the scene pointer, so m_scene is cleared only afterwards. The null checks let
  // loadScene and the destructor call this when nothing is loaded.
  if (m_scene != nullptr && m_resources != nullptr) m_resources->unloadM3G(m_scene);
  com_clear(&m_scene);
  if (m_nameLabel != nullptr) m_nameLabel->unbind();
}

void ap_MenuKeyboard::getName(mid_String** out) const { m_nameBuffer->toString(out); }

void ap_MenuKeyboard::showName() {
  com_Ref<mid_String> name;
  m_nameBuffer->toString(name.slot());
  m_nameLabel->setText(name.get());
  ap_requestMenuRepaint();
}

void ap_MenuKeyboard::onItemClicked(int32_t index) {
  if ((index >= FirstLetter && index <= LastLetter) || index == Space) {
    // With six characters in the buffer a further letter or space is ignored, without a repaint.
    if (m_nameBuffer->length() >= MaxLength) return;
    m_nameBuffer->append(index == Space ? u' ' : keyboardCapitalOf(index));
    showName();
  } else if (index == Backspace) {
    if (m_nameBuffer->length() > 0) m_nameBuffer->setLength(m_nameBuffer->length() - 1);
    showName();
  } else if (index == Ok || index == Back) {
    setState(3);
    // OK with an empty name still closes the keyboard but leaves the player name as it was.
    if (index == Ok && m_nameBuffer->length() > 0) {
      if (ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance()) {
        com_Ref<mid_String> name;
        m_nameBuffer->toString(name.slot());
        canvas->setPlayerName(name.get());
      }
    }
    m_transition.targetMenu = ap_Menu::Back;
    m_transition.targetEntry = KeyboardReturnEntry;
  }
}

void ap_MenuKeyboard::paintExtra(m3g_Graphics3D* g3d) {
  if (m_scene == nullptr || g3d == nullptr) return;
  m3g_Transform identity;
  g3d->render(static_cast<m3g_Node*>(m_scene), &identity);
  m_nameLabel->paint(g3d, nullptr, 0, nullptr);
  // The key furthest into its press animation is drawn last, over its
  // neighbours.
  int32_t order[KeyCount];
  // Holds item indices, not label indices, hence the subtraction of FirstLetter when painting. The
  // stable sort keeps keys with equal times in index order, so their drawing order doesn't change
  // from frame to frame.
  for (int32_t i = 0; i < KeyCount; ++i) order[i] = FirstLetter + i;
  ap_MenuItemContainer* items = m_items;
  std::stable_sort(order, order + KeyCount,
                   [items](int32_t a, int32_t b) { return items->getItemAnimTime(a) < items->getItemAnimTime(b); });
  for (int32_t item : order) m_keyLabels[item - FirstLetter]->paint(g3d, nullptr, 0, nullptr);
}

// State 2 runs from 2800 down to 800 and state 3 runs the same stretch forwards, each lasting
// 2000; state 1 holds 800 with duration 0. The absolute value is needed because state 2 counts
// down.
ap_MenuTransition ap_MenuKeyboard::getStateTransition(int32_t state) {
  ap_MenuTransition t = ap_MenuBase::getStateTransition(state);
  int32_t from = 0, to = 0;
  switch (state) {
    case 1: from = 800, to = 800; break;
    case 2: from = 2800, to = 800; break;
    case 3: from = 800, to = 2800; break;
    default: return t;
  }
  t.from = from;
  t.to = to;
  t.duration = std::abs(to - from);
  return t;
}

// The order of base, items and name must match loadState, as the stream is read back in sequence.
void ap_MenuKeyboard::saveState(mid_DataOutputStream* out) {
  ap_MenuBase::saveState(out);
  m_items->saveState(out, false);
  com_Ref<mid_String> name;
  m_nameBuffer->toString(name.slot());
  out->writeUTF(name.get());
}

void ap_MenuKeyboard::loadState(mid_DataInputStream* in) {
  ap_MenuBase::loadState(in);
  // The scene comes first because loadScene empties the name; loading it after the read would wipe
  // the restored text. A hidden menu skips loadScene, so the buffer is also emptied explicitly
  // below.
  if (isVisible()) loadScene();
  m_items->loadState(in);
  m_nameBuffer->setLength(0);
  com_Ref<mid_String> name;
  in->readUTF(name.slot());
  // A damaged record may hold more, or other, characters than the keyboard
  // can type: only capitals and spaces are kept, at most six.
  for (int32_t i = 0; name && i < name->length() && m_nameBuffer->length() < MaxLength; ++i) {
    // Characters that don't fit are dropped singly rather than ending the read: "aB1 C" is
    // restored as "B C".
    const char16_t c = name->charAt(i);
    if ((c >= u'A' && c <= u'Z') || c == u' ') m_nameBuffer->append(c);
  }
  showName();
}
