/*
 * Drives the name keyboard through clicks, a key and timed frames, and checks the typed name, the
 * name the canvas keeps and the saved record. The scene is written as text, turned into a model
 * file and put in the source before the program starts. A click goes to an item number and changes
 * the keyboard's own name; the canvas receives that name only on OK, so the tests read the two
 * separately. The keyboard is opened over menu 5 and must have settled before it is clicked.
 */
#include <gtest/gtest.h>

#include <string>

#include "OwnMenusTest.h"
#include "ap_APGameCanvas.h"
#include "ap_MenuKeyboard.h"
#include "ap_TextLabel.h"
#include "jgp_Window.h"
#include "midp/mid_String.h"

namespace {

// The keyboard scene: back, OK and the panel, then the 26 letters, the
// backspace and the space key in rows of eight; each key has its touch
// mesh and its label anchor "text_" + name (the key's animation node);
// the name box "text_name".
std::string keyboardScene() {
  std::string text = sceneBasics();
  std::string children = "@cam";
  text += touchAndAnim("0", "touch_back", "anim_back", -4.0f, 3.0f);
  text += touchAndAnim("1", "touch_ok", "anim_ok", 4.0f, 3.0f);
  text += touchAndAnim("2", "", "ppr", 0.0f, 3.0f);
  children += childrenOf("0", true) + childrenOf("1", true) + childrenOf("2", false);
  // The item number yields the key: 3 + 94 is 97, 'a', and 28 + 94 is 122, 'z'. Counting k from 0
  // yields the grid: item 30 has k = 27, so it stands in column 3 of row 3, at x -1 and y -2.
  for (int item = 3; item <= 30; ++item) {
    const std::string id = std::to_string(item);
    const std::string name = item <= 28 ? std::string(1, static_cast<char>(item + 94))
                                        : (item == 29 ? std::string("back_space") : std::string("space"));
    const int k = item - 3;
    text += touchAndAnim(id, "touch_" + name, "text_" + name, -4.0f + static_cast<float>(k % 8),
                         1.0f - static_cast<float>(k / 8));
    children += childrenOf(id, true);
  }
  text += "vertexbuffer @vbn positions=@quad scale=0.03\n";
  text += "mesh @name name=text_name buffer=@vbn submeshes=@ib:@ap translation=0,2,0\n";
  children += ",@name";
  text += "world @world children=" + children + " camera=@cam\n";
  return text;
}

class MenuKeyboardTest : public OwnMenuFixture {
 protected:
  void SetUp() override {
    OwnMenuFixture::SetUp();
    source->put("/data/mvk.m3g", m3gBytes(keyboardScene()));
    startWithRecorders();
  }
  ap_MenuKeyboard* showKeyboard() {
    // The result menu opens the keyboard; back returns there.
    show<ap_MenuBase>(5, 2);
    ap_MenuKeyboard* keyboard = show<ap_MenuKeyboard>(ap_MenuKeyboard::Id, 2);
    settle(keyboard);
    return keyboard;
  }
  // Types a letter (A..Z), ' ' or '~' (backspace).
  void type(ap_MenuKeyboard* keyboard, char16_t c) {
    // 'A' is 65 and gives item 3, 'Z' is 90 and gives 28, matching the scene. Other characters are
    // not checked: a lower-case 'a' would give 35, past the last key.
    const int32_t item = c == u' ' ? 30 : (c == u'~' ? 29 : c - 62);
    click(keyboard, item);
  }
  std::u16string typed(ap_MenuKeyboard* keyboard) {
    com_Ref<mid_String> name;
    keyboard->getName(name.slot());
    return textOf(name.get());
  }
  // What the canvas keeps, as opposed to typed(), which asks the keyboard itself.
  std::u16string stored() { return textOf(canvas()->getPlayerName()); }
};

TEST_F(MenuKeyboardTest, EachKeyShowsItsLetterOnItsNode) {
  ap_MenuKeyboard* keyboard = showKeyboard();
  // Label n belongs to item n + 3, so label 26 is the backspace (29) and label 27 the space key
  // (30), drawn as '@'.
  EXPECT_EQ(textOf(keyboard->getKeyLabel(0)->getText()), u"A");
  EXPECT_EQ(textOf(keyboard->getKeyLabel(25)->getText()), u"Z");
  EXPECT_EQ(textOf(keyboard->getKeyLabel(26)->getText()), u"~");
  EXPECT_EQ(textOf(keyboard->getKeyLabel(27)->getText()), u"@");
  EXPECT_EQ(keyboard->getItems()->bindItems(keyboard->getScene()), ap_MenuKeyboard::ItemCount);
}

TEST_F(MenuKeyboardTest, SixLettersAreTakenAndTheSeventhIsIgnored) {
  ap_MenuKeyboard* keyboard = showKeyboard();
  for (char16_t c : std::u16string(u"ARCHERS")) type(keyboard, c);
  EXPECT_EQ(typed(keyboard), u"ARCHER");
  EXPECT_EQ(textOf(keyboard->getNameLabel()->getText()), u"ARCHER");
  // A space counts and stops at six too; backspace makes room again.
  type(keyboard, u'~');
  type(keyboard, u' ');
  type(keyboard, u' ');
  EXPECT_EQ(typed(keyboard), u"ARCHE ");
  // Eight presses for six characters: the last two meet an empty name and must leave it empty.
  for (int i = 0; i < 8; ++i) type(keyboard, u'~');
  EXPECT_EQ(typed(keyboard), u"");
}

TEST_F(MenuKeyboardTest, OkStoresTheNameAndGoesBackWithEntryStateTen) {
  ap_MenuKeyboard* keyboard = showKeyboard();
  type(keyboard, u'J');
  type(keyboard, u'O');
  click(keyboard, ap_MenuKeyboard::Ok);
  // Leaving takes several frames. The limit of five seconds (100 times 50 ms) makes a keyboard
  // that never leaves fail the checks below instead of hanging the run.
  for (int i = 0; i < 100 && menus()->getCurrentId() == ap_MenuKeyboard::Id; ++i) tick(50);
  EXPECT_EQ(stored(), u"JO");
  EXPECT_EQ(menus()->getCurrentId(), 5);
  EXPECT_EQ(menus()->getCurrentMenu()->getEntryState(), 10);
  // The keyboard object outlives its showing, but its scene is released on leaving.
  EXPECT_EQ(keyboard->getScene(), nullptr);
}

TEST_F(MenuKeyboardTest, BackAndAnEmptyOkKeepTheStoredName) {
  com_Ref<mid_String> before(new mid_String("ROBIN"));
  canvas()->setPlayerName(before.get());
  ap_MenuKeyboard* keyboard = showKeyboard();
  // Each showing starts empty.
  EXPECT_EQ(typed(keyboard), u"");
  type(keyboard, u'X');
  click(keyboard, ap_MenuKeyboard::Back);
  for (int i = 0; i < 100 && menus()->getCurrentId() == ap_MenuKeyboard::Id; ++i) tick(50);
  EXPECT_EQ(stored(), u"ROBIN");
  EXPECT_EQ(menus()->getCurrentMenu()->getEntryState(), 10);
  // The second showing also starts without the 'X', so this OK is pressed on an empty name.
  keyboard = showKeyboard();
  click(keyboard, ap_MenuKeyboard::Ok);
  for (int i = 0; i < 100 && menus()->getCurrentId() == ap_MenuKeyboard::Id; ++i) tick(50);
  EXPECT_EQ(stored(), u"ROBIN");
}

TEST_F(MenuKeyboardTest, TheBackKeyPressesBack) {
  ap_MenuKeyboard* keyboard = showKeyboard();
  EXPECT_TRUE(keyboard->handleKey(18));
  EXPECT_EQ(keyboard->getTransition().state, 3);
  // The target is the value -2, not the id 5 of the menu that opened the keyboard.
  EXPECT_EQ(keyboard->getTransition().targetMenu, -2);
}

TEST_F(MenuKeyboardTest, TheCursorBlinksEveryTwoHundredMsOfFrameTime) {
  ap_MenuKeyboard* keyboard = showKeyboard();
  // A second of 20 ms frames: a flip every 200 ms.
  int flips = 0;
  bool shown = keyboard->getNameLabel()->isCursorVisible();
  for (int i = 0; i < 50; ++i) {
    tick(20);
    // Counts changes, so it does not matter whether the cursor starts shown or hidden.
    if (keyboard->getNameLabel()->isCursorVisible() != shown) {
      ++flips;
      shown = !shown;
    }
  }
  EXPECT_EQ(flips, 5);
}

TEST_F(MenuKeyboardTest, ASavedKeyboardComesBackWithTheTypedName) {
  ap_MenuKeyboard* keyboard = showKeyboard();
  for (char16_t c : std::u16string(u"TELL")) type(keyboard, c);
  Bytes saved;
  keyboard->saveState(saved.out.get());
  const std::vector<uint8_t> bytes = saved.data();
  // The base's 31 bytes, 23 per item, then the name as UTF.
  // The framework's UTF record counts and stores a closing zero.
  ASSERT_GE(bytes.size(), 7u);
  // Two count bytes, high byte first, then the text: four letters and the closing zero make 5.
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 7, bytes.end()), std::vector<uint8_t>({0, 5, 'T', 'E', 'L', 'L', 0}));
  com_Ref<jgp_RootWindow> root;
  jgp_RootWindow::get(root.slot());
  com_Ref<ap_MenuKeyboard> copy(new ap_MenuKeyboard(root.get()));
  com_Ref<mid_DataInputStream> in = reader(bytes);
  copy->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  ASSERT_NE(copy->getScene(), nullptr);
  EXPECT_EQ(typed(copy.get()), u"TELL");
  EXPECT_EQ(textOf(copy->getNameLabel()->getText()), u"TELL");
  Bytes again;
  copy->saveState(again.out.get());
  // Saving the loaded copy must give the same bytes, which also covers the fields not compared one
  // by one.
  EXPECT_EQ(again.data(), bytes);
  copy->setParent(nullptr);
}

TEST_F(MenuKeyboardTest, ADamagedNameKeepsOnlyWhatTheKeysCanType) {
  ap_MenuKeyboard* keyboard = showKeyboard();
  Bytes saved;
  keyboard->saveState(saved.out.get());
  std::vector<uint8_t> bytes = saved.data();
  // The name field: count 1 and the closing 0; put "ro Bé1NHOOD" there.
  bytes.resize(bytes.size() - 3);
  const std::vector<uint8_t> name = {'r', 'o', ' ', 'B', 0xC3, 0xA9, '1', 'N', 'H', 'O', 'O', 'D', 0};
  bytes.push_back(0);
  bytes.push_back(static_cast<uint8_t>(name.size()));
  bytes.insert(bytes.end(), name.begin(), name.end());
  com_Ref<jgp_RootWindow> root;
  jgp_RootWindow::get(root.slot());
  com_Ref<ap_MenuKeyboard> copy(new ap_MenuKeyboard(root.get()));
  copy->loadState(reader(bytes).get());
  // Lower-case letters, the two-byte é and the digit are dropped. The space, B, N, H, O and O fill
  // the six places, so the D is cut off.
  EXPECT_EQ(typed(copy.get()), u" BNHOO");
  copy->setParent(nullptr);
}

}  // namespace
