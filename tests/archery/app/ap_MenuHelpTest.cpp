/*
 * Runs the help menu from the index to its pages and back, checking page texts, scrolling and
 * saved state. The scene builders produce small text descriptions that the fixture turns into m3g
 * bytes and puts into the fake file source together with an encoded text table. Each test then
 * shows the menu, picks pages by item number and advances time with ticks until a transition is
 * done. Page 0 is the index, and page items 2 to 5 lead to pages 1 to 4.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LangWriter.h"
#include "OwnMenusTest.h"
#include "ap_EventProcessor.h"
#include "ap_MenuHelp.h"
#include "ap_MenuResources.h"
#include "ap_TextLabel.h"
#include "jgp_Window.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Node.h"
#include "midp/mid_String.h"

namespace {

// The help scene: back, the mover and the four page items, the text box
// "tbox_help" (two units high around the origin), and the scroll bar with
// its blob, whose translation x follows its animation time / 1000.
std::string helpScene() {
  // The names @cam, @quad, @ib, @ap and @trk used below come from sceneBasics.
  std::string text = sceneBasics();
  std::string children = "@cam";
  text += touchAndAnim("0", "touch_back", "anim_back", -4.0f, 3.0f);
  text += touchAndAnim("1", "", "ppr_mover", 0.0f, 3.5f);
  children += childrenOf("0", true) + childrenOf("1", false);
  const char* names[4] = {"controls", "scoring", "bonuses", "about"};
  // Scene ids are i + 2 because 0 and 1 are taken by back and the mover, so they match the item
  // numbers the tests click. The x positions come out as -3, -1, 1 and 3.
  for (int i = 0; i < 4; ++i) {
    const std::string id = std::to_string(i + 2);
    text +=
        touchAndAnim(id, std::string("touch_") + names[i], std::string("text_") + names[i], -3.0f + 2.0f * i, -3.0f);
    children += childrenOf(id, true);
  }
  text += "vertexbuffer @vbbox positions=@quad scale=0.02\n";
  text += "mesh @box name=tbox_help buffer=@vbbox submeshes=@ib:@ap\n";
  text += "vertexbuffer @vbs positions=@quad scale=0.004\n";
  text += "mesh @blob name=scroller_blob buffer=@vbs submeshes=@ib:@ap tracks=@trk\n";
  // The blob is a child of the bar, so switching off rendering on the bar hides both.
  text += "group @bar name=scroll_bar children=@blob\n";
  children += ",@box,@bar";
  text += "world @world children=" + children + " camera=@cam\n";
  return text;
}

// A page scene: its text box mesh (one unit high) centred at y = `textY`
// and, when named, its picture mesh.
std::string pageScene(const std::string& textNode, float textY, const std::string& picture) {
  std::string text = sceneBasics();
  // The bias shifts the vertices themselves, so the offset is in the mesh data and not in a node
  // translation.
  text += "vertexbuffer @vbt positions=@quad bias=0," + std::to_string(textY) + ",0 scale=0.01\n";
  text += "mesh @text name=" + textNode + " buffer=@vbt submeshes=@ib:@ap\n";
  // The shared animation hangs on a group of its own, so the world stays
  // the file's first root.
  text += "group @timeline name=timeline tracks=@trk\n";
  std::string children = "@cam,@text,@timeline";
  if (!picture.empty()) {
    // The picture shares the text's vertex buffer and therefore lies at the same place and height.
    text += "mesh @pic name=" + picture + " buffer=@vbt submeshes=@ib:@ap\n";
    children += ",@pic";
  }
  text += "world @world children=" + children + " camera=@cam\n";
  return text;
}

// Supplies the text table and all five scenes, so a test can open any page without further setup.
class MenuHelpTest : public OwnMenuFixture {
 protected:
  void SetUp() override {
    OwnMenuFixture::SetUp();
    std::vector<std::u16string> texts(282);
    // Ids 231 to 238 get the digits 1 to 8; id 234, for example, becomes "<2>4. line".
    for (int id = 231; id <= 238; ++id) texts[id] = u"<2>" + std::u16string(1, char16_t(u'1' + id - 231)) + u". line";
    texts[241] = u"a";
    texts[242] = u"b";
    texts[243] = u"c";
    texts[246] = u"one";
    texts[250] = u"two";
    // The marker appears twice on purpose: the text test expects only the first one to be
    // replaced.
    texts[261] = u"v%%VERSION%% %%VERSION%%";
    std::vector<uint8_t> table;
    std::string error;
    ASSERT_TRUE(langwriter::encodeTexts(texts, &table, &error)) << error;
    // Everything is put into the source before the start at the end of SetUp, so it is in place
    // whenever the running app reads it.
    source->put("/data/lang_en.res", std::string(table.begin(), table.end()));
    source->put("/data/mh.m3g", m3gBytes(helpScene()));
    // The text of controls and about reaches 2 units below the box (so
    // they scroll by 2 and 2.75); scoring and bonuses fit.
    source->put("/data/mhc.m3g", m3gBytes(pageScene("tbox_controls", -3.0f, "hlp")));
    source->put("/data/mhsc.m3g", m3gBytes(pageScene("tbox_score", 0.0f, "hl1")));
    source->put("/data/mhb.m3g", m3gBytes(pageScene("tbox_bonuses", 0.0f, "")));
    source->put("/data/mha.m3g", m3gBytes(pageScene("tbox_about", -3.0f, "")));
    startWithRecorders();
  }
  // `backEntry` is the entry state the opening menu should have after going back. It is set before
  // the menu settles.
  ap_MenuHelp* showHelp(int32_t backEntry = 2) {
    ap_MenuHelp* help = show<ap_MenuHelp>(ap_MenuHelp::Id, 2);
    help->setBackEntryState(backEntry);
    settle(help);
    return help;
  }
  // Chooses page item `item` on the index and waits until it is laid out.
  void open(ap_MenuHelp* help, int32_t item) {
    click(help, item);
    // Gives up after 200 ticks of 50 ms, 10 seconds of menu time, without reporting a failure; the
    // checks that follow in the test must notice it.
    for (int i = 0; i < 200 && !(help->isPageVisible() && help->getTransition().state == 1); ++i) tick(50);
  }
  static float blobX(ap_MenuHelp* help) {
    float t[3];
    help->getBlob()->getTranslation(t);
    return t[0];
  }
};

TEST_F(MenuHelpTest, ThePagesTextsAreBuiltFromTheTable) {
  ap_MenuHelp* help = showHelp();
  EXPECT_EQ(textOf(help->getPageObject(1)->getLabel()->getText()),
            u"<2>1. line\n<2>2. line\n<2>3. line\n<2>4. line\n<2>5. line\n<2>6. line\n<2>7. line\n<2>8. line\n");
  EXPECT_EQ(textOf(help->getPageObject(2)->getLabel()->getText()), u"a b c ");
  EXPECT_EQ(textOf(help->getPageObject(3)->getLabel()->getText()), u"one\ntwo\n");
  EXPECT_EQ(textOf(help->getPageObject(4)->getLabel()->getText()), u"v1.0.1 %%VERSION%%");
}

TEST_F(MenuHelpTest, WithoutStereoTheControlsListSevenLinesAndTheFlatPicture) {
  // Called for its effect only: the two pages below are built by hand but load through the running
  // menus' resources.
  showHelp();
  com_Ref<ap_HelpControls> flat(new ap_HelpControls(false));
  EXPECT_EQ(textOf(flat->getLabel()->getText()),
            u"<2>1. line\n<2>2. line\n<2>3. line\n<2>4. line\n<2>5. line\n<2>6. line\n<2>7. line\n");
  com_Ref<ap_HelpControls> stereo(new ap_HelpControls(true));
  ap_MenuResources* resources = menus()->getResources();
  flat->load(resources);
  stereo->load(resources);
  ASSERT_NE(flat->getPicture(), nullptr);
  EXPECT_EQ(flat->getPicture()->userId, ap_MenuResources::getTextureKey(44));
  EXPECT_EQ(stereo->getPicture()->userId, ap_MenuResources::getTextureKey(41));
  EXPECT_GE(source->opens["/data/hlpNo3D.ctx"], 1);
  // Each manual load is paired with an unload on the same resources.
  flat->unload(resources);
  stereo->unload(resources);
}

TEST_F(MenuHelpTest, TheIndexOpensAPageThroughTheMenusOwnTransitions) {
  ap_MenuHelp* help = showHelp();
  EXPECT_EQ(help->getPage(), 0);
  EXPECT_EQ(help->getTitleTextId(), 54);
  click(help, 2);
  EXPECT_EQ(help->getTransition().state, 3);
  // The click only records the wanted page; getPage stays 0 until the index has finished leaving.
  EXPECT_EQ(help->getPendingPage(), 1);
  // Page items are off while a page is shown; the page is not drawn during
  // the first 1500 ms of the entry.
  for (int i = 0; i < 100 && help->getPage() == 0; ++i) tick(50);
  EXPECT_EQ(help->getPage(), 1);
  EXPECT_EQ(help->getTransition().state, 2);
  EXPECT_EQ(help->getTitleTextId(), 262);
  EXPECT_FALSE(help->isPageVisible());
  EXPECT_FALSE(help->isItemEnabled(2));
  EXPECT_TRUE(help->isItemEnabled(0));
  // Item 2 is already off and page 1 already chosen, so this call serves for its waiting loop.
  open(help, 2);
  EXPECT_TRUE(help->isPageVisible());
  EXPECT_EQ(menus()->getCurrentId(), ap_MenuHelp::Id);
}

TEST_F(MenuHelpTest, AScrollablePageShowsTheBarAndKeysStopExactlyAtTheEnds) {
  ap_MenuHelp* help = showHelp();
  open(help, 2);
  ASSERT_TRUE(help->isScrollable());
  EXPECT_TRUE(help->getScrollBar()->isRenderingEnabled());
  EXPECT_NEAR(help->getScroll()->getMax(), 2.0f, 1e-4f);
  EXPECT_NEAR(help->getBlobScale(), 1050.0f, 0.1f);
  // One key press moves 0.25, so ten would reach 2.5; the position must stop at the maximum of 2.
  for (int i = 0; i < 10; ++i) help->handleKey(1);
  EXPECT_EQ(help->getScroll()->position, help->getScroll()->getMax());
  canvas()->paint(platform->graphics);
  // Position 2 times the blob scale 1050 gives time 2100, which the blob's track turns into x =
  // 2.1.
  EXPECT_EQ(help->blobTime(), 2100);
  EXPECT_NEAR(blobX(help), 2.1f, 0.002f);
  help->handleKey(0);
  EXPECT_NEAR(help->getScroll()->position, 1.75f, 1e-4f);
  for (int i = 0; i < 10; ++i) help->handleKey(0);
  EXPECT_EQ(help->getScroll()->position, 0.0f);
  canvas()->paint(platform->graphics);
  EXPECT_EQ(help->blobTime(), 0);
}

TEST_F(MenuHelpTest, APageThatFitsHasNoBarAndDoesNotScroll) {
  ap_MenuHelp* help = showHelp();
  open(help, 3);
  EXPECT_EQ(help->getPage(), 2);
  EXPECT_FALSE(help->isScrollable());
  EXPECT_FALSE(help->getScrollBar()->isRenderingEnabled());
  help->handleKey(1);
  EXPECT_EQ(help->getScroll()->position, 0.0f);
}

TEST_F(MenuHelpTest, ADragScrollsAContentPage) {
  ap_MenuHelp* help = showHelp();
  open(help, 5);
  ASSERT_TRUE(help->isScrollable());
  // Upwards raises the text: the position grows. The pointer goes
  // through the canvas's input queue, which stamps each event's time.
  ap_EventProcessor* input = ap_EventProcessor::getInstance();
  input->pushPointerEvent(ap_EventProcessor::PointerPressed, 600, 500, 0);
  tick(20);
  // Ten drags of 20 pixels, 200 in all, with a tick after each so that the events get different
  // times.
  for (int y = 480; y >= 300; y -= 20) {
    input->pushPointerEvent(ap_EventProcessor::PointerDragged, 600, y, 0);
    tick(20);
  }
  EXPECT_GT(help->getScroll()->position, 0.5f);
  input->pushPointerEvent(ap_EventProcessor::PointerReleased, 600, 300, 0);
  tick(20);
  // Allows 4 seconds for movement left over from the drag, then the position must lie within the
  // range.
  for (int i = 0; i < 200; ++i) tick(20);
  EXPECT_GE(help->getScroll()->position, 0.0f);
  EXPECT_LE(help->getScroll()->position, help->getScroll()->getMax() + 1e-4f);
}

TEST_F(MenuHelpTest, BackGoesFromAPageToTheIndexAndFromTheIndexToTheOpener) {
  ap_MenuHelp* help = showHelp(7);
  open(help, 2);
  click(help, 0);
  for (int i = 0; i < 100 && help->getPage() != 0; ++i) tick(50);
  EXPECT_EQ(help->getPage(), 0);
  EXPECT_EQ(menus()->getCurrentId(), ap_MenuHelp::Id);
  EXPECT_FALSE(help->getScrollBar()->isRenderingEnabled());
  // The loop above stops at the first tick on page 0, so the index is given time to come to rest
  // before the key.
  settle(help);
  EXPECT_TRUE(help->handleKey(18));
  for (int i = 0; i < 100 && menus()->getCurrentId() == ap_MenuHelp::Id; ++i) tick(50);
  EXPECT_EQ(menus()->getCurrentId(), 0);
  // The 7 handed to showHelp arrives as the opener's entry state.
  EXPECT_EQ(menus()->getCurrentMenu()->getEntryState(), 7);
}

TEST_F(MenuHelpTest, ASaveOnAVisiblePageBringsTheScrollPositionBack) {
  ap_MenuHelp* help = showHelp(7);
  open(help, 2);
  // Three steps of 0.25 give the 0.75 expected after loading.
  for (int i = 0; i < 3; ++i) help->handleKey(1);
  Bytes saved;
  help->saveState(saved.out.get());
  const std::vector<uint8_t> bytes = saved.data();
  com_Ref<jgp_RootWindow> root;
  jgp_RootWindow::get(root.slot());
  // The copy is never shown, so what it reports after loadState comes from the record alone.
  com_Ref<ap_MenuHelp> copy(new ap_MenuHelp(root.get()));
  com_Ref<mid_DataInputStream> in = reader(bytes);
  copy->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  EXPECT_EQ(copy->getPage(), 1);
  EXPECT_EQ(copy->getBackEntryState(), 7);
  EXPECT_EQ(copy->getTitleTextId(), 262);
  EXPECT_NEAR(copy->getScroll()->position, 0.75f, 1e-4f);
  Bytes again;
  copy->saveState(again.out.get());
  // Saving the copy must reproduce the record byte for byte, which also covers fields without a
  // check of their own.
  EXPECT_EQ(again.data(), bytes);
  // The copy was constructed on the root window, so it is detached before its reference goes away.
  copy->setParent(nullptr);
}

TEST_F(MenuHelpTest, ASaveEarlyInTheEntryRestoresThePageAtTheTop) {
  ap_MenuHelp* help = showHelp();
  click(help, 2);
  for (int i = 0; i < 100 && help->getPage() == 0; ++i) tick(50);
  // Guards the precondition: the save must fall in the part of the entry where the page is chosen
  // but not yet drawn.
  ASSERT_FALSE(help->isPageVisible());
  Bytes saved;
  help->saveState(saved.out.get());
  com_Ref<jgp_RootWindow> root;
  jgp_RootWindow::get(root.slot());
  com_Ref<ap_MenuHelp> copy(new ap_MenuHelp(root.get()));
  // The temporary reader lives until the end of this full statement, long enough for the load.
  copy->loadState(reader(saved.data()).get());
  EXPECT_EQ(copy->getPage(), 1);
  EXPECT_EQ(copy->getScroll()->position, 0.0f);
  copy->setParent(nullptr);
}

}  // namespace
