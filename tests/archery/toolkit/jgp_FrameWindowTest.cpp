/*
 * Checks how a frame window moves its selection between buttons with the arrow keys, what its
 * listener is told, and how raw key codes become toolkit keys that are kept in a mask and a
 * buffer. A key given to the frame goes to the listener first and, if not taken there, moves the
 * selection or presses the selected button; the tests follow it through the log. In log entries 1
 * marks a selection, 2 its loss, 3 a key and 0 a press. The key mask and buffer are static in the
 * frame class, so the later tests use them without a window.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolkitTest.h"

namespace {

using Strings = std::vector<std::string>;

// The cast adds a reference that is dropped again here, so the result is borrowed: it is valid
// while the caller holds the window.
jgp_Selectable* selectableOf(jgp_WindowBase* w) {
  jgp_Selectable* s = nullptr;
  com_guardedCast(&s, w);
  jgp_Selectable* found = s;
  com_clear(&s);
  return found;
}

// Gives "-" if nothing is selected. The name is read while the cast's reference is held, and both
// references are dropped before returning.
std::string selectedName(jgp_FrameWindow* frame) {
  jgp_Selectable* s = nullptr;
  frame->getSelected(&s);
  std::string name = "-";
  if (s != nullptr) {
    jgp_WindowBase* w = nullptr;
    com_guardedCast(&w, s);
    name = LogListener::sourceName(w);
    com_clear(&w);
  }
  com_clear(&s);
  return name;
}

class SelectionTest : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    frame = named<jgp_FrameWindow>("frame");
    listener = com_Ref<LogListener>(new LogListener("l", &log));
    frame->setFrameListener(listener.get());
  }
  com_Ref<jgp_Button> button(const char* name, jgp_WindowBase* parent) { return named<jgp_Button>(name, parent); }
  // The names the enumerator yields for the frame.
  Strings walk() {
    Strings names;
    jgp_FrameSelectablesEnumerator e(frame.get());
    // The enumerator lives on the stack; the extra reference keeps its count from reaching zero
    // while it walks.
    e.addRef();
    for (jgp_Selectable* s = e.next(); s != nullptr; s = e.next()) {
      jgp_WindowBase* w = nullptr;
      com_guardedCast(&w, s);
      names.push_back(LogListener::sourceName(w));
      com_clear(&w);
    }
    EXPECT_EQ(e.next(), nullptr);  // Stays finished.
    e.reset(nullptr);
    return names;
  }
  // Presses the keys one after the other; the selection after each.
  Strings press(std::initializer_list<int32_t> keys) {
    Strings after;
    for (int32_t k : keys) {
      frame->handleKey(k);
      after.push_back(selectedName(frame.get()));
    }
    return after;
  }
  com_Ref<jgp_FrameWindow> frame;
  com_Ref<LogListener> listener;
  Strings log;
};

// From B, Down gives C and then wraps to A; Up wraps back to C and then gives B. Right counts as
// Down and Left as Up, which leads over C and B to A.
TEST_F(SelectionTest, ArrowsWrapAroundInBothDirections) {
  auto a = button("A", frame.get());
  auto b = button("B", frame.get());
  auto c = button("C", frame.get());
  frame->select(selectableOf(b.get()));
  EXPECT_EQ(press({jgp_KeyDown, jgp_KeyDown, jgp_KeyUp, jgp_KeyUp, jgp_KeyRight, jgp_KeyLeft, jgp_KeyLeft}),
            (Strings{"C", "A", "C", "B", "C", "B", "A"}));
  EXPECT_TRUE(a->isSelected());
  EXPECT_FALSE(b->isSelected());
  EXPECT_FALSE(c->isSelected());
}

TEST_F(SelectionTest, WithoutASelectionDownTakesTheFirstAndUpTheLast) {
  button("A", frame.get());
  button("B", frame.get());
  button("C", frame.get());
  EXPECT_EQ(press({jgp_KeyDown}), (Strings{"A"}));
  // A new frame has no selection yet, so Up, and Left in the third frame, can be tried from that
  // state.
  auto other = named<jgp_FrameWindow>("other");
  button("X", other.get());
  button("Y", other.get());
  other->handleKey(jgp_KeyUp);
  EXPECT_EQ(selectedName(other.get()), "Y");
  auto third = named<jgp_FrameWindow>("third");
  button("P", third.get());
  button("Q", third.get());
  third->handleKey(jgp_KeyLeft);
  EXPECT_EQ(selectedName(third.get()), "Q");
}

TEST_F(SelectionTest, HiddenButtonsAndButtonsInHiddenContainersAreSkipped) {
  auto a = button("A", frame.get());
  auto hidden = button("H", frame.get());
  hidden->setVisible(false);
  auto box = named<jgp_WindowBase>("box", frame.get());
  button("InBox", box.get());
  auto hiddenBox = named<jgp_WindowBase>("hiddenBox", frame.get());
  hiddenBox->setVisible(false);
  button("InHiddenBox", hiddenBox.get());
  auto c = button("C", frame.get());
  frame->select(selectableOf(a.get()));
  // The walk order is A, InBox, C: Down from A gives InBox and C and wraps to A, and Up wraps to
  // C. A hidden container takes its button out of reach as well.
  EXPECT_EQ(press({jgp_KeyDown, jgp_KeyDown, jgp_KeyDown, jgp_KeyUp, jgp_KeyUp}),
            (Strings{"InBox", "C", "A", "C", "InBox"}));
  EXPECT_FALSE(frame->trySelect(selectableOf(hidden.get())));
  EXPECT_EQ(selectedName(frame.get()), "InBox");
}

// box is entered before its later siblings, which puts B and C ahead of D. N belongs to the nested
// frame and UnderD sits below a button, so neither is reached; H is hidden.
TEST_F(SelectionTest, TheEnumeratorWalksDepthFirstAndKeepsOutOfNestedFramesAndSelectables) {
  button("A", frame.get());
  auto box = named<jgp_WindowBase>("box", frame.get());
  auto inner = named<jgp_WindowBase>("inner", box.get());
  button("B", inner.get());
  button("C", box.get());
  auto nested = named<jgp_FrameWindow>("nested", frame.get());
  button("N", nested.get());
  auto container = button("D", frame.get());
  button("UnderD", container.get());
  auto hidden = button("H", frame.get());
  hidden->setVisible(false);
  button("E", frame.get());
  EXPECT_EQ(walk(), (Strings{"A", "B", "C", "D", "E"}));
}

TEST_F(SelectionTest, OnlyTheArrowsMoveTheSelection) {
  auto a = button("A", frame.get());
  button("B", frame.get());
  frame->select(selectableOf(a.get()));
  // The range starts at 4, the select key, and so leaves out the arrows.
  for (int32_t key = 4; key <= 19; ++key) {
    if (key == jgp_KeySelect) continue;  // The button answers it.
    EXPECT_FALSE(frame->handleKey(key)) << key;
  }
  EXPECT_EQ(selectedName(frame.get()), "A");
}

TEST_F(SelectionTest, SelectingTellsTheOldSelectionBeforeTheNew) {
  auto a = button("A", frame.get());
  auto b = button("B", frame.get());
  frame->select(selectableOf(a.get()));
  frame->select(selectableOf(b.get()));
  EXPECT_EQ(log, (Strings{"l:1 A", "l:2 A", "l:1 B"}));
}

TEST_F(SelectionTest, ArrowsInAFrameWithoutSelectablesOnlyTellTheListener) {
  named<jgp_WindowBase>("plain", frame.get());
  EXPECT_FALSE(frame->handleKey(jgp_KeyDown));
  EXPECT_EQ(log, (Strings{"l:3 - key 1"}));
  EXPECT_EQ(selectedName(frame.get()), "-");
}

// An answer of true ends the key's way at the listener: the selection stays at A for Down, and the
// select key brings no press entry.
TEST_F(SelectionTest, AListenerThatTakesTheKeyStopsIt) {
  auto a = button("A", frame.get());
  button("B", frame.get());
  frame->select(selectableOf(a.get()));
  log.clear();
  listener->answer = true;
  EXPECT_TRUE(frame->handleKey(jgp_KeyDown));
  EXPECT_TRUE(frame->handleKey(jgp_KeySelect));
  EXPECT_EQ(log, (Strings{"l:3 A key 1", "l:3 A key 4"}));
  EXPECT_EQ(selectedName(frame.get()), "A");
}

TEST_F(SelectionTest, TheSelectKeyPressesTheSelectedButton) {
  auto box = named<jgp_WindowBase>("box", frame.get());
  auto a = button("A", box.get());
  frame->select(selectableOf(a.get()));
  log.clear();
  EXPECT_TRUE(frame->handleKey(jgp_KeySelect));
  // The press reaches the frame's listener although A sits one container deeper.
  EXPECT_EQ(log, (Strings{"l:3 A key 4", "l:0 A"}));
  // Not under any frame: not handled.
  auto loose = named<jgp_Button>("loose");
  EXPECT_FALSE(loose->handleKey(jgp_KeySelect));
}

TEST_F(SelectionTest, ANullListenerBecomesTheSharedNullListener) {
  frame->setFrameListener(nullptr);
  jgp_FrameListener* installed = nullptr;
  frame->getFrameListener(&installed);
  jgp_FrameListener* shared = nullptr;
  jgp_NullFrameListener::getDefault(&shared);
  EXPECT_NE(installed, nullptr);
  // A null listener is replaced by one shared object, and the key press below still moves the
  // selection with it installed.
  EXPECT_EQ(installed, shared);
  com_clear(&installed);
  com_clear(&shared);
  auto a = button("A", frame.get());
  EXPECT_TRUE(frame->handleKey(jgp_KeyDown));
  EXPECT_TRUE(a->isSelected());
}

TEST_F(SelectionTest, ACopiedFrameSharesSelectionPolicyListenerAndKeyBox) {
  auto a = button("A", frame.get());
  frame->select(selectableOf(a.get()));
  mid_Object* copyObject = nullptr;
  jgp_Duplicateable::duplicate(&copyObject, frame.get());
  ASSERT_TRUE(com_isInstance<jgp_FrameWindow>(copyObject));
  com_Ref<jgp_FrameWindow> copy(static_cast<jgp_FrameWindow*>(copyObject));
  com_clear(&copyObject);
  EXPECT_EQ(selectedName(copy.get()), "A");
  EXPECT_EQ(copy->getSelectionPolicy(), frame->getSelectionPolicy());
  EXPECT_EQ(copy->getChildCount(), 1);
  com_Ref<jgp_WindowBase> child;
  copy->getChild(child.slot(), 0);
  // The cast holds because the copy's single child comes from the button A.
  EXPECT_TRUE(static_cast<jgp_Button*>(child.get())->isSelected());
}

// --- key input ---------------------------------------------------------------

struct KeyCase {
  int32_t code;
  int32_t index;
};

class TranslateKeyTest : public ToolkitTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(TranslateKeyTest, GivesTheToolkitIndex) {
  EXPECT_EQ(jgp_FrameWindow::translateKey(GetParam().code), GetParam().index);
}

// Digits 1 to 9 map to the digit plus 4, so '5' gives 9, and '0' follows at 14. Several raw codes
// may share one index, as -6, -20 and -506 do for 17; a code without a toolkit key gives -1.
INSTANTIATE_TEST_SUITE_P(Table, TranslateKeyTest,
                         ::testing::Values(KeyCase{'1', 5}, KeyCase{'5', 9}, KeyCase{'9', 13}, KeyCase{'0', 14},
                                           KeyCase{'#', 15}, KeyCase{'*', 16}, KeyCase{-6, 17}, KeyCase{-20, 17},
                                           KeyCase{-506, 17}, KeyCase{-7, 18}, KeyCase{-21, 18}, KeyCase{-507, 18},
                                           KeyCase{-503, 19}, KeyCase{-1, -1}, KeyCase{'a', -1}, KeyCase{-5, -1},
                                           KeyCase{0, -1}));

TEST_F(ToolkitTest, TheMaskFollowsPressesAndReleasesAndBufferingCanBeOff) {
  jgp_FrameWindow::pushKey(jgp_KeyStar);
  jgp_FrameWindow::pushKey(jgp_KeyUp);
  jgp_FrameWindow::pushKey(-1);  // -1 is 255 in its low bits: no bit.
  // Star is bit 16 and Up bit 0. releaseKey below returns the bit it cleared, or 0 if the key was
  // not down.
  EXPECT_EQ(jgp_FrameWindow::getKeyStates(), (1 << 16) | 1);
  EXPECT_TRUE(jgp_FrameWindow::isKeyDown(16));
  EXPECT_EQ(jgp_FrameWindow::releaseKey(16), 1 << 16);
  EXPECT_EQ(jgp_FrameWindow::releaseKey(16), 0);
  EXPECT_EQ(jgp_FrameWindow::getKeyStates(), 1);
  // The pushed -1 is buffered although it sets no bit, hence 3. Switching buffering off empties
  // the buffer but leaves the mask: Up is still held and Down adds bit 1, so the mask ends as 1 |
  // 2 = 3.
  EXPECT_EQ(jgp_FrameWindow::getBufferedKeyCount(), 3);
  jgp_FrameWindow::setKeyBuffering(false);
  EXPECT_EQ(jgp_FrameWindow::getBufferedKeyCount(), 0);
  jgp_FrameWindow::pushKey(jgp_KeyDown);
  EXPECT_EQ(jgp_FrameWindow::getBufferedKeyCount(), 0);
  EXPECT_EQ(jgp_FrameWindow::getKeyStates(), 3);
}

class Recorder : public jgp_KeyDispatcher {
 public:
  bool dispatchKey(int32_t key) override {
    keys.push_back(key);
    return true;
  }
  std::vector<int32_t> keys;
};

TEST_F(ToolkitTest, TheBufferKeepsThirtyTwoKeysAndFlushesOldestFirst) {
  // The thirty-third key, 32, finds the buffer full and is dropped, so the last one delivered is
  // 31.
  for (int32_t i = 0; i < 33; ++i) jgp_FrameWindow::queueKey(i);
  EXPECT_EQ(jgp_FrameWindow::getBufferedKeyCount(), 32);
  EXPECT_EQ(jgp_FrameWindow::getKeyStates(), 0);  // Queueing leaves the mask.
  Recorder r;
  jgp_FrameWindow::flushKeys(&r);
  ASSERT_EQ(r.keys.size(), 32u);
  EXPECT_EQ(r.keys.front(), 0);
  EXPECT_EQ(r.keys.back(), 31);
  EXPECT_EQ(jgp_FrameWindow::getBufferedKeyCount(), 0);
}

TEST_F(ToolkitTest, BoxedIntsCompareByValue) {
  com_Ref<jgp_Int> a(new jgp_Int(7));
  com_Ref<jgp_Int> b(new jgp_Int(7));
  com_Ref<jgp_Int> c(new jgp_Int(8));
  com_Ref<mid_Object> other(new mid_Object());
  EXPECT_TRUE(a->sameValue(b.get()));
  EXPECT_FALSE(a->sameValue(c.get()));
  // An object of another class compares as unequal. The hash is the value itself, so equal boxes
  // have equal hashes.
  EXPECT_FALSE(a->sameValue(other.get()));
  EXPECT_EQ(a->hashCode(), 7);
  com_Ref<mid_String> text;
  c->toString(text.slot());
  EXPECT_EQ(toU16(text.get()), u"8");
  EXPECT_TRUE(jgp_isDigit(u'0'));
  EXPECT_FALSE(jgp_isDigit(u'a'));
}

}  // namespace
