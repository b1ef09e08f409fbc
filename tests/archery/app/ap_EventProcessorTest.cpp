/*
 * Sends key and pointer input through the canvas and checks what arrives at the current menu, the
 * focused window, the settings and the renderer. Input waits in the ring queue of
 * ap_EventProcessor until canvas()->run() or processEvents() delivers it, so each test pushes
 * events first, drains the queue and then reads the recorded calls. Pointer events may be taken by
 * the debug tools before the menu sees them. The last tests cover the small rectangle, range and
 * point types and need no running app.
 */
#include "AppTest.h"

namespace {

class EventProcessorTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The factory has to be in place before start() creates the menu; the cast below relies on the
    // current menu being a RecordingMenu.
    ap_Menu::setFactory(&RecordingMenu::factory);
    start();
    menu = static_cast<RecordingMenu*>(canvas()->getMenu()->getCurrentMenu());
    // The keys go to a focused window under the root.
    com_Ref<jgp_RootWindow> root;
    jgp_RootWindow::get(root.slot());
    focused->setParent(root.get());
    jgp_RootWindow::setFocus(focused.get(), false);
  }
  RecordingMenu* menu = nullptr;
  com_Ref<CountingKeyWindow> focused{new CountingKeyWindow()};
};

TEST_F(EventProcessorTest, ThirtyThreePressesBetweenTicksKeepThirtyTwo) {
  for (int i = 0; i < 33; ++i) canvas()->keyPressed('1');
  // The queue holds 32 events, and a press beyond that is dropped without disturbing those already
  // waiting.
  EXPECT_EQ(ap_EventProcessor::getInstance()->queued(), 32);
  canvas()->run();
  // The parentheses build 32 copies of 5, the key value the window receives for '1'; braces would
  // make a list of two numbers.
  EXPECT_EQ(focused->keys, std::vector<int32_t>(32, 5));
  EXPECT_EQ(ap_EventProcessor::getInstance()->queued(), 0);
}

TEST_F(EventProcessorTest, EventsWrapAroundTheRingInOrder) {
  // Three rounds of 20 make 60 events, more than the ring's 32, while at most 20 wait at a time.
  // The positions wrap but nothing is lost.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 20; ++i) canvas()->pointerMoved(i, 100 + round);
    canvas()->run();
  }
  ASSERT_EQ(menu->calls.size(), 60u);
  EXPECT_EQ(menu->calls[0], "moved 0,100");
  EXPECT_EQ(menu->calls[59], "moved 19,102");
}

// The used height is centred on a 720 pixel screen, so 600 leaves a band of (720 - 600) / 2 = 60
// above it. y = 61 becomes 1, y = 10 is clamped to 0, and y = 700 gives 640, clamped to 600.
struct LetterboxCase {
  int32_t usedHeight;
  int32_t y;
  int32_t expected;
};

class LetterboxTest : public EventProcessorTest, public ::testing::WithParamInterface<LetterboxCase> {};

TEST_P(LetterboxTest, PointerYIsMovedIntoTheUsedHeight) {
  ap_Menu::usedHeight = GetParam().usedHeight;
  canvas()->pointerPressed(5, GetParam().y, 0);
  canvas()->run();
  const std::string y = std::to_string(GetParam().expected);
  // A pointer event with extra value 0 reaches the menu twice, first as the plain call and then as
  // the call with the extra value.
  EXPECT_EQ(menu->calls, (std::vector<std::string>{"pressed 5," + y, "pressed 5," + y + " 0"}));
}

INSTANTIATE_TEST_SUITE_P(Table, LetterboxTest,
                         ::testing::Values(LetterboxCase{600, 10, 0}, LetterboxCase{600, 60, 0},
                                           LetterboxCase{600, 61, 1}, LetterboxCase{600, 700, 600},
                                           LetterboxCase{720, 10, 10}, LetterboxCase{720, 719, 719}));

TEST_F(EventProcessorTest, ExtraValuesSkipTheDebugToolsAndThePlainCall) {
  struct Tools : ap_DebugTools {
    Tools() : ap_DebugTools(0, 1280, 720) {}
    // Counts the presses offered to the tools and answers with take, so the test decides whether a
    // press is consumed.
    int32_t pointerPressed(int32_t, int32_t) override {
      ++seen;
      return take;
    }
    int32_t seen = 0;
    int32_t take = 0;
  };
  Tools* tools = new Tools();
  com_store(&canvas()->debugTools, static_cast<ap_DebugHooks*>(tools));
  // The extra value 7 is not zero, so the press goes straight to the menu's call with the extra
  // value.
  canvas()->pointerPressed(1, 400, 7);
  canvas()->run();
  EXPECT_EQ(tools->seen, 0);
  EXPECT_EQ(menu->calls, (std::vector<std::string>{"pressed 1,400 7"}));
  menu->calls.clear();
  tools->take = 1;
  canvas()->pointerPressed(1, 400, 0);
  canvas()->pointerReleased(2, 400, 0);
  canvas()->pointerDragged(3, 400, 0);
  canvas()->run();
  // The tools take this press and the menu gets neither of its calls. Release and drag are not
  // overridden here and go on to the menu.
  EXPECT_EQ(tools->seen, 1);
  EXPECT_EQ(menu->calls,
            (std::vector<std::string>{"released 2,400", "released 2,400 0", "dragged 3,400", "dragged 3,400 0"}));
}

TEST_F(EventProcessorTest, ReleasingTheStarKeyFlipsTheStereoMode) {
  ap_Settings* settings = midlet->getSettings();
  ASSERT_EQ(settings->getStereoMode(), 0);
  canvas()->keyPressed('*');
  canvas()->run();
  EXPECT_EQ(settings->getStereoMode(), 0);
  // Bit 16 of the key states is the star key. The press only sets it; the stereo mode waits for
  // the release.
  EXPECT_EQ(jgp_FrameWindow::getKeyStates() & (1 << 16), 1 << 16);
  canvas()->keyReleased('*');
  canvas()->run();
  EXPECT_EQ(settings->getStereoMode(), 1);
  EXPECT_EQ(platform->graphics->getStereoMode(), 1);
  EXPECT_EQ(jgp_FrameWindow::getKeyStates() & (1 << 16), 0);
  // No press comes before this release, yet the mode flips back: the release alone decides.
  canvas()->keyReleased('*');
  canvas()->run();
  EXPECT_EQ(settings->getStereoMode(), 0);
  // Another key changes nothing.
  canvas()->keyReleased('1');
  canvas()->run();
  EXPECT_EQ(settings->getStereoMode(), 0);
}

TEST_F(EventProcessorTest, ConsumedKeysAndTypeFourRequestARepaint) {
  // Clears any repaint request left from the start, so the flag seen later comes from the event
  // under test.
  canvas()->run();
  ASSERT_FALSE(canvas()->repaintRequested());
  focused->handles = true;
  canvas()->keyPressed('2');
  // Calls the processor directly, because a full run() would also use up the request before it can
  // be checked.
  ap_EventProcessor::getInstance()->processEvents();
  EXPECT_TRUE(canvas()->repaintRequested());
  canvas()->run();
  ASSERT_FALSE(canvas()->repaintRequested());
  ap_EventProcessor::getInstance()->pushKeyEvent(ap_EventProcessor::Repaint, 0);
  // An ignored event after the repaint event must not take the request back.
  ap_EventProcessor::getInstance()->pushKeyEvent(ap_EventProcessor::Ignored, 0);
  ap_EventProcessor::getInstance()->processEvents();
  EXPECT_TRUE(canvas()->repaintRequested());
}

TEST(ValueTypes, RectanglesAndRanges) {
  ap_Rect a{0, 0, 10, 10};
  // The overlap runs from x = 5 to 10 and from y = 6 to 10, which leaves 5 x 4.
  a.intersect(ap_Rect{5, 6, 10, 10});
  EXPECT_EQ(a.x, 5);
  EXPECT_EQ(a.y, 6);
  EXPECT_EQ(a.width, 5);
  EXPECT_EQ(a.height, 4);
  ap_Rect b{0, 0, 10, 10};
  // Without an overlap the size becomes 0 x 0 and x stays where it was.
  b.intersect(ap_Rect{20, 20, 5, 5});
  EXPECT_EQ(b.x, 0);
  EXPECT_EQ(b.width, 0);
  EXPECT_EQ(b.height, 0);
  ap_RectF r{0, 0, 10, 10};
  // The left and top edges belong to the rectangle, the right edge does not.
  EXPECT_TRUE(r.contains({0, 0}));
  EXPECT_FALSE(r.contains({10, 5}));
  // The union spans x from -5 to 10 and y from 0 to 2 + 20 = 22.
  r.unite(ap_RectF{-5, 2, 3, 20});
  EXPECT_FLOAT_EQ(r.left, -5);
  EXPECT_FLOAT_EQ(r.width, 15);
  EXPECT_FLOAT_EQ(r.height, 22);
  // The ends are given in falling order; contains still accepts both ends and what lies between.
  ap_IntRange range{9, 3};
  EXPECT_TRUE(range.contains(3));
  EXPECT_TRUE(range.contains(9));
  EXPECT_FALSE(range.contains(10));
  ap_IntRange grow{2, 4};
  grow.include(-1);
  grow.include(8);
  EXPECT_EQ(grow.min, -1);
  EXPECT_EQ(grow.max, 8);
  com_Ref<mid_Random> random(new mid_Random(42));
  for (int i = 0; i < 100; ++i) {
    // The integer range can return both of its ends, the float range stops short of its upper one.
    // The fixed seed makes the values repeat from run to run.
    const int32_t v = ap_IntRange{3, 5}.getRandom(random.get());
    EXPECT_GE(v, 3);
    EXPECT_LE(v, 5);
    const float f = ap_FloatRange{1.0f, 2.0f}.getRandom(random.get());
    EXPECT_GE(f, 1.0f);
    EXPECT_LT(f, 2.0f);
  }
}

TEST(ValueTypes, PointsAddScaleAndMeasure) {
  ap_PointF p;
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  p.set(3, 1);
  ap_PointF q;
  q.set(0, 3);
  // (3, 1) + (0, 3) is (3, 4), with length 5. Doubled and less (0, 3) it becomes (6, 5).
  p.add(q);
  EXPECT_FLOAT_EQ(p.lengthSquared(), 25);
  EXPECT_FLOAT_EQ(p.length(), 5);
  p.mul(2);
  p.sub(q);
  EXPECT_FLOAT_EQ(p.x, 6);
  EXPECT_FLOAT_EQ(p.y, 5);
  q.set(p);
  EXPECT_FLOAT_EQ(q.x, 6);
  EXPECT_FLOAT_EQ(q.y, 5);
}

}  // namespace
