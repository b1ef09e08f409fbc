/*
 * Checks a tree of windows: where anchors place them, how painting and ticks walk down from parent
 * to child, how copying and detaching treat the links, how keys climb from the focus, and how a 3D
 * world is drawn in a window. Most tree tests share a fixture that gives the windows it builds one
 * appearance, which appends a line per paint to a string list, so order, origin and clip are
 * compared in one go. The focus is reached through static calls and is cleared when a root window
 * is created, so a test creates its root before it sets the focus it relies on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolkitTest.h"
#include "jgp_World3DAppearance.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_World.h"

namespace {

using Strings = std::vector<std::string>;

// Paints nothing; writes the window's name, the clip and the origin it was
// given, in surface pixels.
class LogAppearance : public mid_Object, public jgp_WindowAppearance {
 public:
  explicit LogAppearance(Strings* l) : log(l) {}
  // Leaves the log null until copyFrom hands one over; paint uses the pointer unchecked, so a copy
  // has to be filled before it is painted.
  LogAppearance() = default;
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<LogAppearance, mid_Object, jgp_WindowAppearance>("LogAppearance");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  // The copy writes into the same list as its source, which is how a test sees a copied window
  // paint. The cast is unchecked, so the source must be a LogAppearance.
  void copyFrom(mid_Object* source) override { log = static_cast<LogAppearance*>(source)->log; }
  void paint(jgp_WindowBase* window, mid_Graphics* g) override {
    // The clip is given relative to the translated origin, so the translation is added back to get
    // surface pixels: with the origin at 53,54 a clip at 0,0 is logged as 53,54.
    const int32_t tx = g->getTranslateX(), ty = g->getTranslateY();
    log->push_back(LogListener::sourceName(window) + " at " + std::to_string(tx) + "," + std::to_string(ty) + " clip " +
                   std::to_string(tx + g->getClipX()) + "," + std::to_string(ty + g->getClipY()) + " " +
                   std::to_string(g->getClipWidth()) + "x" + std::to_string(g->getClipHeight()));
  }
  Strings* log = nullptr;
};

// Keeps no window of its own: the window arrives with each tick, so one handler can serve a whole
// tree and still log who was ticked.
class LogTicks : public mid_Object, public jgp_TickHandler {
 public:
  explicit LogTicks(Strings* l) : log(l) {}
  static com_ClassInfo* getClassInfo() {
    return com_ClassInfo::define<LogTicks, mid_Object, jgp_TickHandler>("LogTicks");
  }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  void onTick(jgp_WindowBase* window, int64_t time) override {
    log->push_back(LogListener::sourceName(window) + " " + std::to_string(time));
  }
  Strings* log;
};

// One row of the placement table. The meaning of x and y depends on the anchor: an offset from the
// left or top edge without one, a margin from the right or bottom edge with 8 or 32, and ignored
// on an axis that is centred with 1 or 2.
struct AnchorCase {
  const char* name;
  int32_t parentWidth, parentHeight;
  int32_t anchor, x, y, width, height;
  int32_t relativeX, relativeY;
};

class AnchorTest : public ToolkitTest, public ::testing::WithParamInterface<AnchorCase> {};

// The parent sits at 5,7 and has no parent itself, so the absolute position must be the relative
// one plus exactly that offset. The bounds are set before the anchor, and the position still
// follows the anchor.
TEST_P(AnchorTest, PlacesTheWindowInsideItsParent) {
  const AnchorCase& c = GetParam();
  com_Ref<jgp_WindowBase> parent(new jgp_WindowBase());
  parent->setBounds(5, 7, c.parentWidth, c.parentHeight);
  com_Ref<jgp_WindowBase> w(new jgp_WindowBase(parent.get()));
  w->setBounds(c.x, c.y, c.width, c.height);
  w->setAnchor(c.anchor);
  EXPECT_EQ(w->getRelativeX(), c.relativeX);
  EXPECT_EQ(w->getRelativeY(), c.relativeY);
  EXPECT_EQ(w->getAbsoluteX(), 5 + c.relativeX);
  EXPECT_EQ(w->getAbsoluteY(), 7 + c.relativeY);
}

// Centring halves the free space and rounds down: (301 - 100) / 2 gives 100, and (301 - 302) / 2
// gives -1, where plain integer division would give 0. Right and bottom subtract size and margin:
// 300 - 50 - 10 = 240 and 200 - 40 - 15 = 145. With both 1 and 8 set, centring wins: (300 - 50) /
// 2 = 125.
INSTANTIATE_TEST_SUITE_P(Table, AnchorTest,
                         ::testing::Values(AnchorCase{"Plain", 300, 200, 0, 10, 20, 50, 40, 10, 20},
                                           AnchorCase{"LeftTopArePlain", 300, 200, 4 | 16, 10, 20, 50, 40, 10, 20},
                                           AnchorCase{"CentredOdd", 301, 200, 1, 99, 0, 100, 40, 100, 0},
                                           AnchorCase{"CentredWiderRoundsDown", 301, 200, 1, 0, 0, 302, 40, -1, 0},
                                           AnchorCase{"RightMargin", 300, 200, 8, 10, 0, 50, 40, 240, 0},
                                           AnchorCase{"VerticalCentre", 300, 201, 2, 0, 99, 50, 40, 0, 80},
                                           AnchorCase{"BottomMargin", 300, 200, 32, 0, 15, 50, 40, 0, 145},
                                           AnchorCase{"CentreBeatsRight", 300, 200, 1 | 8, 10, 0, 50, 40, 125, 0},
                                           AnchorCase{"RightAndBottom", 300, 200, 8 | 32, 1, 2, 50, 40, 249, 158}),
                         [](const auto& info) { return std::string(info.param.name); });

class WindowTreeTest : public ToolkitTest {
 protected:
  // The surface's clip starts as the whole surface, so any narrowing that shows up in the log
  // comes from the windows or from the test itself.
  void SetUp() override {
    ToolkitTest::SetUp();
    surface.width = 1280;
    surface.height = 720;
    surface.clipWidth = 1280;
    surface.clipHeight = 720;
    graphics = com_Ref<mid_Graphics>(new mid_Graphics(&surface));
    look = com_Ref<LogAppearance>(new LogAppearance(&log));
  }
  // Lets go of the graphics before the base class tears down; left to the destructor, it would
  // live on until after that.
  void TearDown() override {
    graphics = com_Ref<mid_Graphics>();
    ToolkitTest::TearDown();
  }
  // Makes a window that logs its paints; a null parent makes it the top of a tree. The result may
  // be dropped when there is a parent, because the parent's list keeps the child alive.
  com_Ref<jgp_CustomDrawWindow> window(const char* name, jgp_WindowBase* parent, int32_t x, int32_t y, int32_t w,
                                       int32_t h) {
    com_Ref<jgp_CustomDrawWindow> made = named<jgp_CustomDrawWindow>(name, parent);
    made->setBounds(x, y, w, h);
    made->setAppearance(look.get());
    return made;
  }
  // Declared before the graphics, which is built on its address, so that it is destroyed after it.
  m3g_Surface surface;
  com_Ref<mid_Graphics> graphics;
  Strings log;
  com_Ref<LogAppearance> look;
};

// Positions add up down the tree: 3,4 from the caller, 10,10 for a and 40,40 for a1 give 53,54.
// The right edge of a is at 13 + 50 = 63, which leaves a1 only 63 - 53 = 10 of its 20 pixels, and
// likewise in height.
TEST_F(WindowTreeTest, PaintsParentsBeforeChildrenClippedToEveryAncestor) {
  auto root = window("root", nullptr, 0, 0, 100, 100);
  auto a = window("a", root.get(), 10, 10, 50, 50);
  auto a1 = window("a1", a.get(), 40, 40, 20, 20);  // Partly outside a.
  auto a2 = window("a2", a.get(), 0, 0, 5, 5);      // Later: paints over a1.
  auto out = window("out", root.get(), 200, 0, 10, 10);
  window("outChild", out.get(), -195, 0, 10, 10);  // Inside the root, but its parent paints nothing.
  auto hidden = window("hidden", root.get(), 0, 0, 10, 10);
  hidden->setVisible(false);
  window("hiddenChild", hidden.get(), 0, 0, 5, 5);
  graphics->translate(3, 4);
  // The clip is relative to the origin just moved to 3,4, so -3,-4 is the surface's corner.
  // Setting it after the translation also gives the test an origin and a clip that paint must
  // restore.
  graphics->setClip(-3, -4, 1280, 720);
  root->paint(graphics.get());
  EXPECT_EQ(log, (Strings{"root at 3,4 clip 3,4 100x100", "a at 13,14 clip 13,14 50x50", "a1 at 53,54 clip 53,54 10x10",
                          "a2 at 13,14 clip 13,14 5x5"}));
  // The caller's origin and clip come back.
  EXPECT_EQ(graphics->getTranslateX(), 3);
  EXPECT_EQ(graphics->getTranslateY(), 4);
  EXPECT_EQ(graphics->getClipX(), -3);
  EXPECT_EQ(graphics->getClipWidth(), 1280);
}

// The window starts at x 100, exactly where its parent of width 100 ends, so the overlap is empty.
// The child's -100 would bring it back over the root, but a child is clipped by its parent as
// well.
TEST_F(WindowTreeTest, AWindowEntirelyOutsideItsParentPaintsNothingNorDoItsChildren) {
  auto root = window("root", nullptr, 0, 0, 100, 100);
  auto a = window("a", root.get(), 100, 0, 50, 50);
  window("aChild", a.get(), -100, 0, 50, 50);
  root->paint(graphics.get());
  EXPECT_EQ(log, (Strings{"root at 0,0 clip 0,0 100x100"}));
}

// The walk goes depth first: a1, the child of a, is ticked before b, the sibling of a. The time is
// passed down unchanged.
TEST_F(WindowTreeTest, TicksTheHandlerThenEveryChildInListOrder) {
  auto root = window("root", nullptr, 0, 0, 100, 100);
  auto a = window("a", root.get(), 0, 0, 1, 1);
  auto a1 = window("a1", a.get(), 0, 0, 1, 1);
  auto b = window("b", root.get(), 0, 0, 1, 1);
  b->setVisible(false);  // Ticks do not look at visibility.
  com_Ref<LogTicks> ticks(new LogTicks(&log));
  for (jgp_WindowBase* w : {static_cast<jgp_WindowBase*>(root.get()), static_cast<jgp_WindowBase*>(a.get()),
                            static_cast<jgp_WindowBase*>(a1.get()), static_cast<jgp_WindowBase*>(b.get())})
    w->setTickHandler(ticks.get());
  root->tick(250);
  EXPECT_EQ(log, (Strings{"root 250", "a 250", "a1 250", "b 250"}));
}

// List order is paint order, so moving to the end brings a window to the front. The count of 2
// shows that the window was taken out of the list before being added again.
TEST_F(WindowTreeTest, SettingTheSameParentMovesTheWindowToTheEnd) {
  auto root = window("root", nullptr, 0, 0, 100, 100);
  auto a = window("a", root.get(), 0, 0, 10, 10);
  auto b = window("b", root.get(), 0, 0, 10, 10);
  a->setParent(root.get());
  root->paint(graphics.get());
  EXPECT_EQ(log, (Strings{"root at 0,0 clip 0,0 100x100", "b at 0,0 clip 0,0 10x10", "a at 0,0 clip 0,0 10x10"}));
  EXPECT_EQ(root->getChildCount(), 2);
}

TEST_F(WindowTreeTest, ADeepCopyDuplicatesTheWholeSubtree) {
  auto root = window("root", nullptr, 0, 0, 100, 100);
  auto a = window("a", root.get(), 1, 2, 30, 40);
  a->setAnchor(8);
  auto a1 = window("a1", a.get(), 3, 4, 5, 6);
  // A child of another class, to show that each copied child keeps its own class instead of taking
  // that of the window being copied.
  auto a2 = named<jgp_Button>("a2", a.get());
  window("a11", a1.get(), 7, 8, 1, 1);
  a->setVisible(false);

  mid_Object* copyObject = nullptr;
  jgp_Duplicateable::duplicate(&copyObject, a.get());
  ASSERT_TRUE(com_isInstance<jgp_CustomDrawWindow>(copyObject));
  // The com_Ref takes a reference of its own, so the one that duplicate left in the raw pointer
  // has to be given up separately.
  com_Ref<jgp_CustomDrawWindow> copy(static_cast<jgp_CustomDrawWindow*>(copyObject));
  com_clear(&copyObject);

  EXPECT_NE(copy.get(), a.get());
  EXPECT_EQ(copy->getX(), 1);
  EXPECT_EQ(copy->getY(), 2);
  EXPECT_EQ(copy->getWidth(), 30);
  EXPECT_EQ(copy->getAnchor(), 8);
  EXPECT_TRUE(copy->isVisible());  // The flag is not copied.
  EXPECT_EQ(copy->getParent(), root.get());
  EXPECT_EQ(root->getChildCount(), 1);  // The copy is not among the parent's children.
  ASSERT_EQ(copy->getChildCount(), 2);
  com_Ref<jgp_WindowBase> c1, c2, c11;
  copy->getChild(c1.slot(), 0);
  copy->getChild(c2.slot(), 1);
  EXPECT_NE(c1.get(), a1.get());
  EXPECT_EQ(c1->getParent(), copy.get());
  EXPECT_EQ(c1->getX(), 3);
  EXPECT_TRUE(com_isInstance<jgp_CustomDrawWindow>(c1.get()));
  EXPECT_TRUE(com_isInstance<jgp_Button>(c2.get()));
  ASSERT_EQ(c1->getChildCount(), 1);
  c1->getChild(c11.slot(), 0);
  EXPECT_EQ(c11->getX(), 7);
  EXPECT_EQ(a->getChildCount(), 2);  // The source keeps its own.
  // The copy paints with the source's appearance.
  copy->setParent(root.get());
  // Setting the parent has put the copy into the root's list. The three entries are the root, the
  // copy and the copy of a1: the source is hidden, the button has no logging appearance, and the
  // copy of a11 at 7,8 lies outside its 5 by 6 parent.
  root->paint(graphics.get());
  EXPECT_EQ(log.size(), 3u);
}

TEST_F(WindowTreeTest, DuplicateOfAnObjectThatCannotCopyIsNull) {
  com_Ref<Name> plain(new Name("x"));
  // Starts out holding an object, so that the null at the end is a result of the call and not just
  // the initial state.
  com_Ref<mid_Object> copy(new mid_Object());
  jgp_Duplicateable::duplicate(copy.slot(), plain.get());
  EXPECT_EQ(copy.get(), nullptr);
}

// The local references keep all the windows alive, so the null parents come from cut links and not
// from destruction. The call also takes the window out of its own parent's list.
TEST_F(WindowTreeTest, DetachAllLeavesTheSubtreeWithoutParentsOrChildren) {
  auto root = window("root", nullptr, 0, 0, 100, 100);
  auto a = window("a", root.get(), 0, 0, 10, 10);
  auto a1 = window("a1", a.get(), 0, 0, 10, 10);
  auto a11 = window("a11", a1.get(), 0, 0, 10, 10);
  a->detachAll();
  for (jgp_WindowBase* w : {static_cast<jgp_WindowBase*>(a.get()), static_cast<jgp_WindowBase*>(a1.get()),
                            static_cast<jgp_WindowBase*>(a11.get())}) {
    EXPECT_EQ(w->getParent(), nullptr);
    EXPECT_EQ(w->getChildCount(), 0);
  }
  EXPECT_EQ(root->getChildCount(), 0);
}

TEST_F(WindowTreeTest, RemoveAllChildrenEmptiesTheListAndFreesTheFormerChildren) {
  auto root = window("root", nullptr, 0, 0, 100, 100);
  auto a = window("a", root.get(), 0, 0, 10, 10);
  auto a1 = window("a1", a.get(), 0, 0, 10, 10);
  // Reaches below the direct children: a1 loses its link to a as well, although a was its parent
  // and not the root.
  root->removeAllChildren();
  EXPECT_EQ(root->getChildCount(), 0);
  EXPECT_EQ(a->getParent(), nullptr);
  EXPECT_EQ(a1->getParent(), nullptr);
  com_Ref<jgp_WindowBase> none;
  // An index past the end leaves the slot null and a Java exception pending, which is read by name
  // below.
  root->getChild(none.slot(), 0);
  EXPECT_EQ(none.get(), nullptr);
  EXPECT_EQ(pendingName(), "java/lang/ArrayIndexOutOfBoundsException");
}

TEST_F(WindowTreeTest, AChildOutlivingItsParentHasNoParent) {
  com_Ref<jgp_WindowBase> child;
  {
    auto parent = window("p", nullptr, 0, 0, 10, 10);
    // Takes a second reference to the child, so the child survives when the parent is destroyed at
    // the closing brace. Its link must then be null and not dangling, or the absolute position
    // would be worked out through a dead window.
    child = com_Ref<jgp_WindowBase>(window("c", parent.get(), 0, 0, 1, 1).get());
  }
  EXPECT_EQ(child->getParent(), nullptr);
  EXPECT_EQ(child->getAbsoluteX(), 0);
}

// --- focus and keys ----------------------------------------------------------

// Answers the keys it is set to handle and logs every key it sees.
class KeyWindow : public jgp_WindowBase {
 public:
  // Returning true ends the key's way up; false passes it on to the parent.
  bool handleKey(int32_t key) override {
    log->push_back(LogListener::sourceName(this) + " key " + std::to_string(key));
    return key == handles;
  }
  Strings* log = nullptr;
  // The tests send these windows keys 2 and 3, so one left at this value handles nothing.
  int32_t handles = -100;
};

// The inner listener refuses the key and the outer one, made with true, accepts it, so both are
// logged and the dispatch reports success. Once the outer one refuses too, the key runs out of
// parents and the dispatch reports false.
TEST_F(ToolkitTest, KeysBubbleFromTheFocusToTheRoot) {
  Strings log;
  jgp_RootWindow::create(1280, 720);
  com_Ref<jgp_RootWindow> root;
  jgp_RootWindow::get(root.slot());
  auto outer = named<jgp_FrameWindow>("outer", root.get());
  auto inner = named<jgp_FrameWindow>("inner", outer.get());
  com_Ref<LogListener> innerListener(new LogListener("inner", &log));
  com_Ref<LogListener> outerListener(new LogListener("outer", &log, true));
  inner->setFrameListener(innerListener.get());
  outer->setFrameListener(outerListener.get());
  EXPECT_FALSE(root->dispatchKey(7));  // No focus.
  // Sets the focus without notifying, so that the log holds nothing but key entries.
  jgp_RootWindow::setFocus(inner.get(), false);
  EXPECT_TRUE(root->dispatchKey(7));
  EXPECT_EQ(log, (Strings{"inner:3 - key 7", "outer:3 - key 7"}));

  log.clear();
  outerListener->answer = false;
  EXPECT_FALSE(root->dispatchKey(8));
  EXPECT_EQ(log, (Strings{"inner:3 - key 8", "outer:3 - key 8"}));
}

TEST_F(ToolkitTest, PlainWindowsBubbleTooAndTheFirstThatHandlesStops) {
  Strings log;
  com_Ref<KeyWindow> top(new KeyWindow());
  com_Ref<KeyWindow> middle(new KeyWindow());
  com_Ref<KeyWindow> leaf(new KeyWindow());
  for (auto* w : {top.get(), middle.get(), leaf.get()}) w->log = &log;
  // The log takes a window's name from its user object. The local reference ends with the
  // statement, so the window has to keep its own.
  top->setUserObject(com_Ref<Name>(new Name("top")).get());
  middle->setUserObject(com_Ref<Name>(new Name("middle")).get());
  leaf->setUserObject(com_Ref<Name>(new Name("leaf")).get());
  middle->setParent(top.get());
  leaf->setParent(middle.get());
  middle->handles = 3;
  // The three windows are not attached to this root: dispatch starts at the focus and follows
  // parent links from there. The root is created before the focus is set, because creating one
  // clears it.
  jgp_RootWindow::create(10, 10);
  com_Ref<jgp_RootWindow> root;
  jgp_RootWindow::get(root.slot());
  jgp_RootWindow::setFocus(leaf.get(), false);
  EXPECT_TRUE(root->dispatchKey(3));
  EXPECT_EQ(log, (Strings{"leaf key 3", "middle key 3"}));
  log.clear();
  EXPECT_FALSE(root->dispatchKey(2));
  EXPECT_EQ(log, (Strings{"leaf key 2", "middle key 2", "top key 2"}));
}

// Gaining the focus logs 5 and losing it logs 6. The silent move from b to a logs neither, yet it
// does take effect: clearing the focus afterwards notifies la and not lb.
TEST_F(ToolkitTest, MovingTheFocusWithNotifyTellsTheOldFrameThenTheNew) {
  Strings log;
  auto a = named<jgp_FrameWindow>("a");
  auto b = named<jgp_FrameWindow>("b");
  com_Ref<LogListener> la(new LogListener("la", &log));
  com_Ref<LogListener> lb(new LogListener("lb", &log));
  a->setFrameListener(la.get());
  b->setFrameListener(lb.get());
  jgp_RootWindow::setFocus(a.get(), true);
  jgp_RootWindow::setFocus(a.get(), true);  // Already the focus: nothing.
  jgp_RootWindow::setFocus(b.get(), true);
  jgp_RootWindow::setFocus(a.get(), false);
  jgp_RootWindow::setFocus(nullptr, true);
  EXPECT_EQ(log, (Strings{"la:5 a", "la:6 a", "lb:5 b", "la:6 a"}));
  jgp_RootWindow::create(10, 10);  // A new root clears the focus.
  jgp_RootWindow::setFocus(b.get(), false);
  jgp_RootWindow::create(10, 10);
  com_Ref<jgp_WindowBase> focus;
  jgp_RootWindow::getFocus(focus.slot());
  EXPECT_EQ(focus.get(), nullptr);
}

}  // namespace

namespace {

// --- world appearances -------------------------------------------------------

class WorldAppearanceTest : public WindowTreeTest {
 protected:
  // The camera must be made active, since a world cannot be rendered without an active camera. The
  // local reference ends on return, so the world is what keeps the camera alive.
  com_Ref<m3g_World> world() {
    com_Ref<m3g_Camera> camera(new m3g_Camera());
    camera->setPerspective(60.0f, 1.0f, 0.1f, 10.0f);
    com_Ref<m3g_World> w(new m3g_World());
    w->addChild(camera.get());
    w->setActiveCamera(camera.get());
    return w;
  }
};

TEST_F(WorldAppearanceTest, RendersTheWorldInAViewportOfTheWindowsSize) {
  com_Ref<jgp_World3DAppearance> appearance(new jgp_World3DAppearance());
  auto w = named<jgp_CustomDrawWindow>("w");
  w->setBounds(0, 0, 200, 100);
  w->setAppearance(appearance.get());
  w->paint(graphics.get());
  EXPECT_TRUE(calls().empty());  // No world: nothing.
  // The world is a temporary here, so the appearance must hold its own reference for the paint
  // that follows.
  appearance->setWorld(world().get());
  w->paint(graphics.get());
  // Binding sets the whole surface; the window's size follows.
  EXPECT_EQ(callsOf({"glViewport"}), (Strings{"glViewport(0, 0, 1280, 720)", "glViewport(0, 620, 200, 100)"}));
  // The world's clear: a background-less world clears colour and depth.
  EXPECT_FALSE(callsOf({"glDrawArrays", "glDrawElements"}).empty());
}

TEST_F(WorldAppearanceTest, AnEmptyWindowSetsAnEmptyViewport) {
  com_Ref<jgp_World3DAppearance> appearance(new jgp_World3DAppearance());
  appearance->setWorld(world().get());
  auto w = named<jgp_CustomDrawWindow>("w");
  // Calls the appearance directly, so the result does not depend on what the window's own paint
  // does with a window of no size. The viewport's y is 720 - 0 - 0 = 720.
  appearance->paint(w.get(), graphics.get());
  // GL draws nothing into an empty viewport.
  EXPECT_EQ(callsOf({"glViewport"}).back(), "glViewport(0, 720, 0, 0)");
}

// A copy points at the same world instead of cloning it. Copying from an appearance of another
// class leaves a ClassCastException pending and the target's world still null.
TEST_F(WorldAppearanceTest, CopiesShareTheWorldAndOtherClassesAreRefused) {
  com_Ref<jgp_World3DAppearance> a(new jgp_World3DAppearance());
  com_Ref<m3g_World> scene = world();
  a->setWorld(scene.get());
  com_Ref<mid_Object> copy;
  jgp_Duplicateable::duplicate(copy.slot(), a.get());
  ASSERT_TRUE(com_isInstance<jgp_World3DAppearance>(copy.get()));
  EXPECT_EQ(static_cast<jgp_World3DAppearance*>(copy.get())->getWorld(), scene.get());
  com_Ref<jgp_World3DAppearance> b(new jgp_World3DAppearance());
  b->copyFrom(look.get());
  EXPECT_EQ(pendingName(), "java/lang/ClassCastException");
  EXPECT_EQ(b->getWorld(), nullptr);
}

}  // namespace
