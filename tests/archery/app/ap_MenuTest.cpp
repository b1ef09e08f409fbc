/*
 * Checks the menu layer from the bottom up: texture records and scenes, the manager that switches
 * menus, the timed transitions of a single menu, and the opening intro. The tests start the game
 * through a shared fixture and install a menu factory where they need plain or recording menus.
 * They then push time through it with ticks, direct time events or intro updates and compare the
 * resulting state. Expected values are mostly sums of fixed frame steps, so a change to a
 * duration, speed or rounding shows up as an off-by-one frame. Saved records are checked as raw
 * bytes, including damaged ones that must be clamped and reported on the stream.
 */
#include <gtest/gtest.h>

#include "MenuTest.h"
#include "ap_MenuIntro.h"
#include "ap_MenuResources.h"
#include "ap_TextLabel.h"
#include "ap_UtilsAlg.h"
#include "common/com_LogSink.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Background.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Fog.h"
#include "m3g/m3g_Texture2D.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"
#include "standin/ap_MenuStandIns.h"

namespace {

// Scene objects carry the hash of their name as user id, and the texture records are keyed by the
// same hash, so this one helper serves both lookups.
int32_t hashOf(const char16_t* name) { return ap_UtilsAlg::hash(name); }

// Finds an object under root by the hash of its name and casts it to T. The result is empty both
// when nothing has that id and when the object found is of another type, so callers that
// dereference it directly rely on what their scene holds.
template <class T>
com_Ref<T> find(m3g_Object3D* root, const char16_t* name) {
  com_Ref<m3g_Object3D> found;
  root->find(hashOf(name), found.slot());
  com_Ref<T> out;
  // The type is tested before the cast, so an object of another type leaves the result null. The
  // result holds its own reference, which outlasts the temporary one in found.
  if (com_isInstance<T>(found.get())) com_guardedCast(out.slot(), found.get());
  return out;
}

// --- menu resources -----------------------------------------------------------

class MenuResourcesTest : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    start();
    // The manager exists only after start(), so the pointer is fetched last. It is borrowed from
    // the manager and not released here.
    resources = menus()->getResources();
  }
  ap_MenuResources* resources = nullptr;
};

TEST_F(MenuResourcesTest, HoldsFortyFourRecordsKeyedByTheTextureNamesHash) {
  // There are fewer records than texture ids: ids that repeat a name share one record, which is
  // why an id as high as 51 is valid with 44 records.
  EXPECT_EQ(resources->getRecordCount(), 44);
  // The key is the hash of the bare name, without the slash and the extension: the file "/bt1.ctx"
  // is found under "bt1".
  EXPECT_EQ(ap_MenuResources::getTextureKey(15), hashOf(u"zan"));
  EXPECT_EQ(ap_MenuResources::getTextureKey(8), hashOf(u"bt1"));
  // 23 repeats 17 ("/bt3.ctx") and 51 repeats 22 ("/lck.ctx").
  EXPECT_EQ(ap_MenuResources::getTextureKey(23), ap_MenuResources::getTextureKey(17));
  EXPECT_EQ(ap_MenuResources::getTextureKey(51), ap_MenuResources::getTextureKey(22));
  ap_MenuTextureRecord* shadow = resources->findRecord(hashOf(u"shd"));
  ASSERT_NE(shadow, nullptr);
  EXPECT_TRUE(shadow->modulated);
  EXPECT_FALSE(shadow->colorTracking);
  EXPECT_TRUE(resources->findRecord(hashOf(u"sky"))->colorTracking);
  EXPECT_TRUE(resources->findRecord(hashOf(u"ml7"))->colorTracking);
  EXPECT_FALSE(resources->findRecord(hashOf(u"ppg"))->colorTracking);
  // The light, background and compositing modes.
  EXPECT_FALSE(resources->background->isColorClearEnabled());
  EXPECT_TRUE(resources->background->isDepthClearEnabled());
  // In M3G's blending constants 68 is REPLACE and 66 is MODULATE.
  EXPECT_EQ(resources->replaceMode->getBlending(), 68);
  EXPECT_EQ(resources->modulateMode->getBlending(), 66);
  EXPECT_FALSE(resources->modulateMode->isDepthWriteEnabled());
}

// Follows two textures of the running menu scene through their use counts: one count per mesh
// bound, one file opened per texture however many binds there are, and the appearance dropped when
// the count falls to zero.
TEST_F(MenuResourcesTest, TheMenuSceneSharesOneLoadPerTextureAndSetsTheScopes) {
  m3g_World* world = menus()->getWorld();
  ASSERT_NE(world, nullptr);
  ap_MenuTextureRecord* bt1 = resources->findRecord(hashOf(u"bt1"));
  ap_MenuTextureRecord* kls = resources->findRecord(hashOf(u"kls"));
  ap_MenuTextureRecord* shd = resources->findRecord(hashOf(u"shd"));
  // The group "bt1" gives its texture to its unnamed mesh; "kls" inside it
  // keeps its own.
  EXPECT_EQ(bt1->useCount, 1);
  EXPECT_EQ(kls->useCount, 1);
  EXPECT_EQ(shd->useCount, 1);
  // The source counts opens by path, which tells a shared load from a repeated one; the use count
  // alone could not show it.
  EXPECT_EQ(source->opens["/data/bt1.ctx"], 1);
  com_Ref<m3g_Mesh> klsMesh = find<m3g_Mesh>(world, u"kls");
  EXPECT_EQ(klsMesh->getAppearance(0), kls->appearance);
  // The mesh with the replace mode gets scope 1 and the modulated one scope 2, so the two kinds
  // can be told apart by scope when drawing.
  EXPECT_EQ(klsMesh->scope, 1);
  com_Ref<m3g_Mesh> shdMesh = find<m3g_Mesh>(world, u"shd");
  EXPECT_EQ(shdMesh->scope, 2);
  EXPECT_EQ(shdMesh->getAppearance(0)->compositingMode, resources->modulateMode);
  EXPECT_EQ(shdMesh->getAppearance(0)->textures[0]->wrapS, m3g_Texture2D::WRAP_CLAMP);
  EXPECT_EQ(klsMesh->getAppearance(0)->compositingMode, resources->replaceMode);
  EXPECT_EQ(klsMesh->getAppearance(0)->textures[0]->imageFilter, m3g_Texture2D::FILTER_LINEAR);
  float t[3];
  klsMesh->getAppearance(0)->textures[0]->getTranslation(t);
  // The texture's translation is written by the binding as well, and it must be in place on the
  // mesh's appearance, not just on a fresh texture.
  EXPECT_EQ(t[0], 0.5f);
  // A second bind of the same mesh loads nothing more; the last unbind
  // frees the appearance and leaves the mesh without one.
  resources->bindTextures(klsMesh.get());
  EXPECT_EQ(kls->useCount, 2);
  EXPECT_EQ(source->opens["/data/kls.ctx"], 1);
  // The count stands at 2 here, one from the menu scene and one from the extra bind. The first
  // unbind brings it to 1 and must keep the appearance alive; the second brings it to 0.
  resources->unbindTextures(klsMesh.get());
  EXPECT_NE(kls->appearance, nullptr);
  resources->unbindTextures(klsMesh.get());
  EXPECT_EQ(kls->useCount, 0);
  EXPECT_EQ(kls->appearance, nullptr);
  EXPECT_EQ(klsMesh->getAppearance(0), nullptr);
}

// Loads a second scene beside the running menu scene, so that both hold the same texture and the
// counts have to add up across scenes.
TEST_F(MenuResourcesTest, LoadingASceneRecomputesTheGroupScopesAndTheDumpListsWhatIsHeld) {
  com_Ref<m3g_World> scene;
  resources->loadM3G(scene.slot(), 65);
  ASSERT_TRUE(scene);
  com_Ref<m3g_Group> bt = find<m3g_Group>(scene.get(), u"bt1");
  // The group's scope is derived from what lies below it: a group over scope 1 meshes gets 1,
  // while a single mesh left at -1 gives the title's group -1.
  EXPECT_EQ(bt->scope, 1);
  // The title's group holds an untextured mesh, which keeps scope -1.
  EXPECT_EQ(find<m3g_Group>(scene.get(), u"titlegrp")->scope, -1);
  com_Ref<mid_String> listing;
  resources->dump(listing.slot());
  const std::u16string text = toU16(listing.get());
  // Two references: one from the menu scene that start() loaded, one from the scene loaded here.
  // Textures without a user, such as "/lck.ctx", are left out of the listing.
  EXPECT_NE(text.find(u"Texture: /bt1.ctx; refs = 2\n"), std::u16string::npos) << std::string(text.begin(), text.end());
  EXPECT_EQ(text.find(u"/lck.ctx"), std::u16string::npos);
  // Unloading takes back just this scene's share, from 2 to 1, so the menu scene keeps its
  // texture. Dropping the reference to the scene is not a substitute, since the counts are kept in
  // the records.
  resources->unloadM3G(scene.get());
  EXPECT_EQ(resources->findRecord(hashOf(u"bt1"))->useCount, 1);
}

// A texture that cannot be loaded still gives the mesh the record's appearance, with no texture in
// slot 0. The use count stays 0, so a non-null appearance does not prove that a texture is held.
TEST_F(MenuResourcesTest, AMissingTextureLeavesAnEmptyAppearanceAndNoCount) {
  com_Ref<m3g_World> world = loadWorld(sceneBasics() +
                                       "vertexbuffer @vbq positions=@quad scale=0.02\n"
                                       "mesh @m name=lse buffer=@vbq submeshes=@ib:@ap tracks=@trk\n"
                                       "world @world children=@cam,@m camera=@cam\n");
  ASSERT_TRUE(world);
  resources->bindTextures(world.get());
  ap_MenuTextureRecord* lse = resources->findRecord(hashOf(u"lse"));
  EXPECT_EQ(lse->useCount, 0);
  ASSERT_NE(lse->appearance, nullptr);
  EXPECT_EQ(lse->appearance->textures[0], nullptr);
  EXPECT_EQ(find<m3g_Mesh>(world.get(), u"lse")->getAppearance(0), lse->appearance);
}

TEST_F(MenuResourcesTest, ASceneWhoseFirstRootIsNoWorldGivesNothing) {
  // Replaces the scene's file by one whose first root object is a vertex array, so the data reads
  // as M3G but yields no world.
  source->put("/data/mm.m3g", m3gBytes("vertexarray @a size=1 components=3 values=0,0,0\n"));
  com_Ref<m3g_World> scene;
  resources->loadM3G(scene.slot(), 66);
  EXPECT_FALSE(scene);
  // Clears what the first failed load may have left pending, so that the second load is judged by
  // itself.
  com_Exception::clear();
  resources->loadM3G(scene.slot(), 67);  // no file at all
  EXPECT_FALSE(scene);
}

// --- menu manager -------------------------------------------------------------

class MenuManagerTest : public MenuFixture {
 protected:
  // The factory must be set before start(), because starting already creates menu 0. Set later,
  // menu 0 would be of another type and the cast in menu() would be wrong.
  void SetUp() override {
    MenuFixture::SetUp();
    ap_Menu::setFactory(&RecordingMenu::factory);
    start();
  }
  // Returns a borrowed pointer: the local reference ends with the call, so the result stays valid
  // only while the manager keeps the menu. The cast is unchecked and relies on the factory set in
  // SetUp or on one making a subclass of RecordingMenu.
  RecordingMenu* menu(int32_t id) {
    com_Ref<ap_MenuBase> m;
    menus()->getMenu(m.slot(), id);
    return static_cast<RecordingMenu*>(m.get());
  }
  // Lists the back stack from the oldest entry to the newest; the last id is where goBack leads.
  std::vector<int32_t> stack() {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < menus()->getBackDepth(); ++i) ids.push_back(menus()->getBackId(i));
    return ids;
  }
  // Reads the count from the shared TimeTick descriptor. A menu that is replaced without being
  // unsubscribed would show up here as 2.
  static int32_t subscribers() {
    com_Ref<jgp_EventDescriptor> tick;
    jgp_EventDescriptor::getTimeTickEvent(tick.slot());
    return tick->getSubscriberCount();
  }
  // The pointer is meant for comparison: the reference that got it is released on return.
  static jgp_WindowBase* focus() {
    com_Ref<jgp_WindowBase> f;
    jgp_RootWindow::getFocus(f.slot());
    return f.get();
  }
};

TEST_F(MenuManagerTest, TheSceneGivesTheCameraTitleAndPanels) {
  ASSERT_NE(menus()->getWorld(), nullptr);
  ASSERT_NE(menus()->getPanel(false), nullptr);
  ASSERT_NE(menus()->getPanel(true), nullptr);
  ASSERT_NE(menus()->getTitleGroup(), nullptr);
  EXPECT_EQ(menus()->getTitleGroup()->userId, hashOf(u"titlegrp"));
  com_Ref<m3g_Camera> camera;
  menus()->getCamera(camera.slot());
  EXPECT_EQ(camera.get(), menus()->getWorld()->getActiveCamera());
  // Started without a saved game: the main menu with its first appearance.
  EXPECT_EQ(menus()->getCurrentId(), 0);
  EXPECT_EQ(menu(0)->getEntryState(), 0);
  // The stack is not empty after the start. Showing menu 0 pushed the id current before it, -1 for
  // no menu, and that entry stays at the bottom.
  EXPECT_EQ(stack(), std::vector<int32_t>({-1}));
}

TEST_F(MenuManagerTest, ShowAndGoBackHandTheFocusOver) {
  RecordingMenu* main = menu(0);
  EXPECT_EQ(focus(), main);
  EXPECT_EQ(subscribers(), 1);
  // The second argument is the entry state that the new menu reports; going back passes one too,
  // so a menu can tell how it was reached.
  show(7, 3);
  RecordingMenu* options = menu(7);
  EXPECT_EQ(menus()->getCurrentId(), 7);
  EXPECT_EQ(focus(), options);
  EXPECT_FALSE(main->isVisible());
  EXPECT_TRUE(options->isVisible());
  EXPECT_EQ(options->getEntryState(), 3);
  // The old menu left TimeTick (event 6), the new one joined (event 5).
  EXPECT_EQ(subscribers(), 1);
  EXPECT_EQ(stack(), std::vector<int32_t>({-1, 0}));
  // Going back pops the newest id and does not push the menu being left, so the stack shrinks from
  // [-1, 0] to [-1].
  menus()->goBack(5);
  EXPECT_EQ(menus()->getCurrentId(), 0);
  EXPECT_EQ(focus(), main);
  EXPECT_TRUE(main->isVisible());
  EXPECT_FALSE(options->isVisible());
  EXPECT_EQ(main->getEntryState(), 5);
  EXPECT_EQ(stack(), std::vector<int32_t>({-1}));
  EXPECT_TRUE(canvas()->repaintRequested());
}

TEST_F(MenuManagerTest, TheBackStackHoldsTwelveAndAThirteenthDropsTheOldest) {
  // 0 is current over [-1]; showing 1..10 then 1 and 2 pushes 0..10, 1.
  for (int32_t id : {1, 2, 3, 5, 6, 7, 8, 9, 10, 1, 2, 3}) show(id);
  // Each of the twelve calls pushes the menu that was current before it: 0, 1, 2, 3, 5, 6, 7, 8,
  // 9, 10, 1, 2. With the -1 already there that makes thirteen, so the -1 falls out. Id 4 is left
  // out of the list because it follows other push rules.
  EXPECT_EQ(menus()->getBackDepth(), 12);
  EXPECT_EQ(stack(), std::vector<int32_t>({0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 1, 2}));
  show(5);  // pushes 3; -1 and then 0 were dropped
  EXPECT_EQ(stack(), std::vector<int32_t>({1, 2, 3, 5, 6, 7, 8, 9, 10, 1, 2, 3}));
  // Twelve steps back walk the ids in reverse and empty the stack. A duplicate such as 1, 2 or 3
  // is visited twice, since entries are not merged.
  for (int32_t expected : {3, 2, 1, 10, 9, 8, 7, 6, 5, 3, 2, 1}) {
    menus()->goBack(2);
    EXPECT_EQ(menus()->getCurrentId(), expected);
  }
  EXPECT_EQ(menus()->getBackDepth(), 0);
  // Nothing below: refused, nothing changes.
  menus()->goBack(2);
  EXPECT_EQ(menus()->getCurrentId(), 1);
}

// Menu 4 is the question. Showing the id on top of the stack from it counts as a return and pops
// that id; showing another menu from it leaves the stack alone. Either way 4 itself does not land
// on the stack, so going back cannot reopen a question.
TEST_F(MenuManagerTest, AQuestionReturnsWithoutGrowingTheStack) {
  show(2);
  show(4);
  EXPECT_EQ(stack(), std::vector<int32_t>({-1, 0, 2}));
  show(2);
  EXPECT_EQ(stack(), std::vector<int32_t>({-1, 0}));
  // A question answered towards another menu pushes nothing either.
  show(4);
  // The question was opened from 2, so 2 stays on top: stepping back from 5 would lead to 2 and
  // skip the question.
  show(5);
  EXPECT_EQ(stack(), std::vector<int32_t>({-1, 0, 2}));
  // The same id again pushes it.
  show(5);
  EXPECT_EQ(stack(), std::vector<int32_t>({-1, 0, 2, 5}));
}

// Covers the ids that name no menu: -1 returns null and leaves the current menu, -2 acts as goBack
// with the given entry state, and 11 lies past the last id.
TEST_F(MenuManagerTest, MinusOneIsNoMenuAndMinusTwoGoesBack) {
  show(8);
  com_Ref<ap_MenuBase> shown;
  menus()->showMenu(shown.slot(), -1, 2);
  EXPECT_FALSE(shown);
  EXPECT_EQ(menus()->getCurrentId(), 8);
  menus()->showMenu(shown.slot(), -2, 7);
  EXPECT_EQ(shown.get(), menu(0));
  EXPECT_EQ(menus()->getCurrentId(), 0);
  EXPECT_EQ(shown->getEntryState(), 7);
  // The bottom -1 is no menu to go back to.
  menus()->goBack(2);
  // The refused step leaves the -1 on the stack as well; popping it first would make the stack one
  // shorter although nothing was shown.
  EXPECT_EQ(menus()->getCurrentId(), 0);
  EXPECT_EQ(stack(), std::vector<int32_t>({-1}));
  // Ids above 10 make nothing.
  menus()->showMenu(shown.slot(), 11, 2);
  EXPECT_FALSE(shown);
  menus()->createMenu(shown.slot(), 11);
  EXPECT_FALSE(shown);
}

// A menu that answers its panel textures as the test says.
class PanelMenu : public RecordingMenu {
 public:
  using RecordingMenu::RecordingMenu;
  static void factory(ap_MenuBase** out, int32_t id, jgp_RootWindow* root) { com_store(out, new PanelMenu(root, id)); }
  // Id 3 asks for no panels and id 5 for another pair than the rest, so moving from 0 to 3, 5 and
  // back covers removing, adding and exchanging textures. In the checks below 15 and 16 are "zan"
  // and "znb", 19 and 20 are "zan01" and "zan03".
  int32_t getPanelTextureA() override { return id == 3 ? -1 : id == 5 ? 19 : 15; }
  int32_t getPanelTextureB() override { return id == 3 ? -1 : id == 5 ? 20 : 16; }
};

TEST_F(MenuManagerTest, PanelsFollowTheCurrentMenusTextures) {
  ap_Menu::setFactory(&PanelMenu::factory);
  // Menu 0 was already made by the earlier factory; the reset builds it anew, so that the new
  // factory takes effect for it as well.
  menus()->resetToMainMenu();
  ap_MenuResources* resources = menus()->getResources();
  m3g_Mesh* a = menus()->getPanel(false);
  m3g_Mesh* b = menus()->getPanel(true);
  EXPECT_EQ(a->userId, hashOf(u"zan"));
  EXPECT_EQ(a->getAppearance(0), resources->findRecord(hashOf(u"zan"))->appearance);
  EXPECT_EQ(b->getAppearance(0), resources->findRecord(hashOf(u"znb"))->appearance);
  EXPECT_TRUE(a->parent->isRenderingEnabled());
  show(3);
  // A menu without panels switches off rendering on the panel's parent instead of removing the
  // mesh. The same mesh is reused when a later menu asks for a texture.
  EXPECT_FALSE(a->parent->isRenderingEnabled());
  EXPECT_FALSE(b->parent->isRenderingEnabled());
  // The panel's user id follows its texture and is 0 while it has none. It has to change with the
  // texture, because the record is looked up by that id.
  EXPECT_EQ(a->userId, 0);
  EXPECT_EQ(resources->findRecord(hashOf(u"zan"))->useCount, 0);
  EXPECT_EQ(resources->findRecord(hashOf(u"zan"))->appearance, nullptr);
  show(5);
  EXPECT_TRUE(a->parent->isRenderingEnabled());
  EXPECT_EQ(a->userId, hashOf(u"zan01"));
  EXPECT_EQ(b->getAppearance(0), resources->findRecord(hashOf(u"zan03"))->appearance);
  EXPECT_EQ(resources->findRecord(hashOf(u"zan01"))->useCount, 1);
  show(0);
  // An exchange must release the old texture and take the new one, leaving one count in all. A
  // missing release would keep "zan01" at 1 after its menu is gone.
  EXPECT_EQ(resources->findRecord(hashOf(u"zan01"))->useCount, 0);
  EXPECT_EQ(resources->findRecord(hashOf(u"zan"))->useCount, 1);
}

TEST_F(MenuManagerTest, TheSceneTimeAndTheTitlePose) {
  // With the flag false the title follows the scene's time. With it true the title is held at
  // 10000 while the timeline still moves, here to 3000.
  menus()->setAnimTime(2500, false);
  EXPECT_EQ(menus()->getAnimTime(), 2500);
  EXPECT_EQ(animTimeOf(find<m3g_Node>(menus()->getWorld(), u"timeline").get()), 2500);
  EXPECT_EQ(animTimeOf(menus()->getTitleGroup()), 2500);
  menus()->setAnimTime(3000, true);
  EXPECT_EQ(animTimeOf(find<m3g_Node>(menus()->getWorld(), u"timeline").get()), 3000);
  EXPECT_EQ(animTimeOf(menus()->getTitleGroup()), 10000);
}

// Saves with menus 0, 7 and 9 created, resets, restores and saves again. Comparing the two records
// byte for byte also catches a field that is restored differently but has no check of its own.
TEST_F(MenuManagerTest, ASavedManagerComesBackWithTheSameMenusAndStack) {
  show(7);
  show(9);
  menus()->setAnimTime(4321, true);
  Bytes saved;
  menus()->saveState(saved.out.get());
  const std::vector<uint8_t> bytes = saved.data();
  // Three menus of 31 bytes, eleven flags, the time, the pose, the current
  // id, the depth and three ids.
  EXPECT_EQ(bytes.size(), 3u * 31 + 11 + 4 + 1 + 4 + 4 + 3 * 4);
  // Puts the manager into a different state first, so that the checks below cannot pass on values
  // left over from before the save.
  menus()->resetToMainMenu();
  com_Ref<mid_DataInputStream> in = reader(bytes);
  menus()->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  for (int32_t id = 0; id < ap_Menu::MenuCount; ++id)
    EXPECT_EQ(menus()->isMenuCreated(id), id == 0 || id == 7 || id == 9) << id;
  EXPECT_EQ(menus()->getCurrentId(), 9);
  EXPECT_EQ(stack(), std::vector<int32_t>({-1, 0, 7}));
  EXPECT_EQ(menus()->getAnimTime(), 4321);
  EXPECT_TRUE(menus()->getTitlePose());
  EXPECT_TRUE(menu(9)->isVisible());
  EXPECT_FALSE(menu(7)->isVisible());
  // Loading restores which menu is current and visible; the focus is checked after this separate
  // call, which also reports whether the menu was ready.
  EXPECT_TRUE(menus()->showCurrentMenu());
  EXPECT_EQ(focus(), menu(9));
  Bytes again;
  menus()->saveState(again.out.get());
  EXPECT_EQ(again.data(), bytes);
  menus()->goBack(2);
  EXPECT_EQ(menus()->getCurrentId(), 7);
}

// The flag is static and so speaks for each recording menu. The manager passes the refusal on as
// false, which lets its caller stop.
TEST_F(MenuManagerTest, AMenuThatIsNotReadyStopsTheRestore) {
  RecordingMenu::ready = false;
  EXPECT_FALSE(menus()->showCurrentMenu());
}

struct DamagedManagerCase {
  const char* name;
  // Counting from the end avoids the menu records in front, whose number depends on which menus
  // were created.
  size_t offset;  // from the end of the record
  int32_t value;
  int32_t depth;
  int32_t current;
};

class DamagedManagerTest : public MenuManagerTest, public ::testing::WithParamInterface<DamagedManagerCase> {};

// Overwrites one int of a sound record and loads it. The last 16 bytes are the current id at 16
// from the end, the depth at 12, and the ids -1 and 0 at 8 and 4. A damaged depth or stack id is
// repaired and menu 7 stays current; a bad or unsaved current id gives up the whole stack and
// leaves -1.
TEST_P(DamagedManagerTest, IsClampedAndMarksTheStream) {
  show(7);
  Bytes saved;
  menus()->saveState(saved.out.get());
  std::vector<uint8_t> bytes = saved.data();
  putInt(&bytes, bytes.size() - GetParam().offset, GetParam().value);
  com_Ref<mid_DataInputStream> in = reader(bytes);
  menus()->loadState(in.get());
  EXPECT_TRUE(in->hasError());
  EXPECT_EQ(menus()->getBackDepth(), GetParam().depth);
  EXPECT_EQ(menus()->getCurrentId(), GetParam().current);
}

// The end of the record: current id, depth 2, ids -1 and 0.
INSTANTIATE_TEST_SUITE_P(Table, DamagedManagerTest,
                         ::testing::Values(DamagedManagerCase{"DepthThirteen", 12, 13, 12, 7},
                                           DamagedManagerCase{"CurrentEleven", 16, 11, 0, -1},
                                           DamagedManagerCase{"CurrentNotSaved", 16, 3, 0, -1},
                                           DamagedManagerCase{"IdBelowMinusOne", 8, -5, 2, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- menu base ----------------------------------------------------------------

class MenuBaseTest : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    // The base alone: every id a plain menu base, menu 0 with the main
    // menu's entry, whatever menus the factory builds by now.
    ap_Menu::setFactory([](ap_MenuBase** out, int32_t id, jgp_RootWindow* root) {
      // The output is cleared before the range test, so an id outside the table gives null and not
      // whatever the caller's reference held.
      com_clear(out);
      if (id >= 0 && id < ap_Menu::MenuCount) com_store(out, new ap_MenuStandIn(root, id));
    });
    // As in the manager's tests, the factory has to be in place before this call creates menu 0.
    start();
  }
  // The main menu's stand-in: a plain menu base with the intro.
  ap_MenuBase* main() { return menus()->getCurrentMenu(); }
};

struct TransitionCase {
  int32_t state;
  int32_t mode;
  int32_t from;
  int32_t to;
};
class TransitionTable : public MenuBaseTest, public ::testing::WithParamInterface<TransitionCase> {};

// Each state maps to an interval of the menu timeline. When from is greater than to the scene
// plays backwards, and the duration is still positive: state 5 runs 9000 to 8000 in 1000. States 4
// and 5 depend on the game mode, and states without an interval, such as 11 and -1, give 0 to 0.
TEST_P(TransitionTable, EachStatePlaysItsIntervalOfTheTimeline) {
  canvas()->setGameMode(GetParam().mode);
  const ap_MenuTransition t = main()->getStateTransition(GetParam().state);
  EXPECT_EQ(t.from, GetParam().from);
  EXPECT_EQ(t.to, GetParam().to);
  EXPECT_EQ(t.duration, std::abs(GetParam().to - GetParam().from));
  EXPECT_EQ(t.elapsed, 0);
  // No target and entry state 2 are the defaults for each state, so a caller that wants to leave
  // for a menu has to fill in the target afterwards.
  EXPECT_EQ(t.targetMenu, -1);
  EXPECT_EQ(t.targetEntry, 2);
}

INSTANTIATE_TEST_SUITE_P(Table, TransitionTable,
                         ::testing::Values(TransitionCase{0, 0, 0, 2800}, TransitionCase{1, 0, 2800, 2800},
                                           TransitionCase{2, 0, 5800, 7600}, TransitionCase{3, 0, 4200, 5400},
                                           TransitionCase{4, 0, 8000, 9000}, TransitionCase{4, 1, 13000, 15000},
                                           TransitionCase{5, 0, 9000, 8000}, TransitionCase{5, 1, 15000, 13000},
                                           TransitionCase{6, 0, 4200, 5400}, TransitionCase{7, 0, 5800, 7600},
                                           TransitionCase{8, 0, 4200, 5400}, TransitionCase{9, 0, 10000, 11000},
                                           TransitionCase{10, 0, 11000, 12800}, TransitionCase{11, 0, 0, 0},
                                           TransitionCase{-1, 0, 0, 0}));

// The step is 33 times 1.5, 49.5 cut to 49, and the cut happens in each frame: after 36 frames the
// elapsed time is 1764, not 1782. Rounding the sum instead of the step would break these numbers.
TEST_F(MenuBaseTest, MenuTransitionsRunAtOneAndAHalfTimesTheFrameTimeAndEndIdle) {
  menus()->getCurrentMenu()->setState(2);
  EXPECT_EQ(menus()->getAnimTime(), 5800);
  tick(33);
  EXPECT_EQ(main()->getTransition().elapsed, 49);
  EXPECT_EQ(menus()->getAnimTime(), 5849);
  for (int i = 0; i < 35; ++i) tick(33);
  EXPECT_EQ(main()->getTransition().elapsed, 36 * 49);
  EXPECT_EQ(menus()->getAnimTime(), 5800 + 36 * 49);
  tick(33);  // 1813 >= 1800: the end
  EXPECT_EQ(main()->getTransition().state, 1);
  EXPECT_EQ(main()->getTransition().duration, 0);
  // Idle has the empty interval 2800 to 2800, so ending the transition moves the scene from about
  // 7600 back to 2800.
  EXPECT_EQ(menus()->getAnimTime(), 2800);
}

// Events are told apart by the identity of the shared descriptor, not by name: a second descriptor
// called "TimeTick" moves nothing, and neither does null.
TEST_F(MenuBaseTest, OnlyTheTimeTickMovesATransition) {
  main()->setState(2);
  tick(33);
  ASSERT_EQ(main()->getTransition().elapsed, 49);
  // Another registered event, and a descriptor of the same name that is
  // not the shared one, leave it where it is.
  com_Ref<mid_String> keyName(new mid_String("KeyPressed"));
  com_Ref<jgp_EventDescriptor> key;
  jgp_EventDescriptor::getEvent(key.slot(), keyName.get());
  com_Ref<mid_String> tickName(new mid_String("TimeTick"));
  com_Ref<jgp_EventDescriptor> lookalike(new jgp_EventDescriptor(tickName.get()));
  for (jgp_EventDescriptor* other : {key.get(), lookalike.get(), static_cast<jgp_EventDescriptor*>(nullptr)}) {
    main()->handleEvent(other, nullptr);
    EXPECT_EQ(main()->getTransition().elapsed, 49);
  }
  EXPECT_EQ(main()->getTransition().elapsed, 49);
  com_Ref<jgp_EventDescriptor> timeTick;
  jgp_EventDescriptor::getTimeTickEvent(timeTick.slot());
  // Handing over the shared descriptor directly has the effect of a tick. The frame time of 33 is
  // still set from the tick above, so another 49 is added: 98.
  main()->handleEvent(timeTick.get(), nullptr);
  EXPECT_EQ(main()->getTransition().elapsed, 98);
}

// State 5 runs at frame time without the factor of 1.5, and its interval falls. Elapsed time
// counts upwards all the same and is subtracted from 9000.
TEST_F(MenuBaseTest, GameViewTransitionsRunAtRealTimeAndBackwards) {
  main()->setState(5);
  tick(33);
  EXPECT_EQ(main()->getTransition().elapsed, 33);
  EXPECT_EQ(menus()->getAnimTime(), 9000 - 33);
  // Long frames count as 100 ms.
  tick(400);
  // The 400 ms frame adds 100 to the 33 already there. The cap keeps one long pause from jumping
  // over the whole transition.
  EXPECT_EQ(main()->getTransition().elapsed, 133);
  EXPECT_EQ(menus()->getAnimTime(), 9000 - 133);
}

TEST_F(MenuBaseTest, ALeaveTransitionShowsItsTargetWhenItEnds) {
  // State 3 plays 4200 to 5400, a duration of 1200. The reference returned by getTransition is the
  // menu's live transition, so writing the target through the cast takes effect.
  main()->setState(3);
  // The target is set after the state: setState resets it.
  const_cast<ap_MenuTransition&>(main()->getTransition()).targetMenu = 8;
  for (int i = 0; i < 8; ++i) tick(100);  // 8 × 150 = 1200
  EXPECT_EQ(menus()->getCurrentId(), 8);
  // Nothing set the entry state, so its default of 2 is passed on, and menu 8 starts its own
  // transition in that state.
  EXPECT_EQ(menus()->getCurrentMenu()->getEntryState(), 2);
  EXPECT_EQ(menus()->getCurrentMenu()->getTransition().state, 2);
}

TEST_F(MenuBaseTest, TheFirstAppearanceWaitsForTheIntroThenPlays) {
  ASSERT_NE(main()->getIntro(), nullptr);
  EXPECT_EQ(main()->getTransition().state, 0);
  EXPECT_TRUE(main()->isIntroRunning());
  // The intro runs at frame time and lasts 7000 ms, so 69 frames leave it 100 ms short.
  for (int i = 0; i < 69; ++i) tick(100);
  // 6900 ms of intro; the transition has not moved.
  EXPECT_EQ(main()->getTransition().elapsed, 0);
  EXPECT_TRUE(main()->getIntro()->isPlaying());
  tick(100);
  EXPECT_FALSE(main()->getIntro()->isPlaying());
  // Playing ends with frame 70, but the menu notices it one frame later: frame 71 clears the
  // running intro and gives the transition its first step of 150.
  tick(100);
  EXPECT_FALSE(main()->isIntroRunning());
  EXPECT_EQ(main()->getTransition().elapsed, 150);
}

// --- rests for scripts ------------------------------------------------------------

std::vector<std::string> restLines;
// The log sink is a plain function pointer and cannot carry state, so the lines are gathered in a
// variable at namespace level that SetUp has to empty.
void keepRestLine(const char* line) {
  if (std::string(line).find("-at-rest-") != std::string::npos) restLines.emplace_back(line);
}

class MenuRestTest : public MenuBaseTest {
 protected:
  void SetUp() override {
    // The base starts the game first, and the sink is set last, so log lines of the start are not
    // collected.
    MenuBaseTest::SetUp();
    restLines.clear();
    com_setLogLineSink(&keepRestLine);
  }
  void TearDown() override {
    // The sink is removed before the base tears the game down, so that nothing logged on the way
    // out is added to the list.
    com_setLogLineSink(nullptr);
    MenuBaseTest::TearDown();
  }
  // One frame as the shell drives the canvas: it repaints every frame.
  void frame(int32_t ms) {
    // The repaint is requested before the tick so that this tick paints. Tests that want to see
    // whether a menu asks for frames itself call tick directly.
    canvas()->requestRepaint();
    tick(ms);
  }
  // Frames of 100 ms until the current menu is at rest (at most 20 s): how
  // many it took, or -1.
  int framesToRest() {
    // The current menu is asked anew in each round, since a transition may switch menus on the
    // way. The limit turns a menu that does not settle into -1 instead of an endless loop.
    for (int i = 1; i <= 200; ++i) {
      frame(100);
      if (menus()->getCurrentMenu()->isAtRest()) return i;
    }
    return -1;
  }
};

TEST_F(MenuRestTest, TheMainMenuIsAtRestFromTheFrameItsFirstAppearanceEndsAfterTheIntro) {
  EXPECT_FALSE(main()->isAtRest());
  // 70 frames of intro, then 2800 ms of appearance at 150 per frame: the
  // 19th frame after the intro ends it.
  EXPECT_EQ(framesToRest(), 89);
  EXPECT_EQ(main()->getTransition().state, 1);
  EXPECT_FALSE(main()->isIntroRunning());
  for (int i = 0; i < 10; ++i) frame(100);
  EXPECT_TRUE(main()->isAtRest()) << "idle stays at rest";
}

TEST_F(MenuRestTest, ALeavingMenuAndAHiddenOneAreNotAtRestAndTheNextRestsWhenItsEntryEnds) {
  ASSERT_GT(framesToRest(), 0);
  main()->setState(3);
  const_cast<ap_MenuTransition&>(main()->getTransition()).targetMenu = 8;
  // Kept before the switch, because main() returns whichever menu is current and would give menu 8
  // afterwards.
  ap_MenuBase* leaving = main();
  EXPECT_FALSE(leaving->isAtRest()) << "leaving";
  // 1200 ms to leave, then 1800 to enter, at 150 per frame; the records,
  // shown in the leave's last frame, take that frame's tick as well.
  EXPECT_EQ(framesToRest(), 8 + 12 - 1);
  EXPECT_EQ(menus()->getCurrentId(), 8);
  EXPECT_FALSE(leaving->isVisible());
  EXPECT_FALSE(leaving->isAtRest()) << "hidden";
}

// A rest is logged when its frame is on the screen, two frames after the one that reached it, and
// once per rest. The number in the line counts the rests of that menu, not of all menus together.
TEST_F(MenuRestTest, EachRestIsLoggedOnceTheFrameAfterItsFirstFrameIsPresented) {
  ASSERT_GT(framesToRest(), 0);
  // The frame that came to rest was painted in this frame; the shell
  // presents it after the frame, and it is on the screen once the frame
  // after it is presented too.
  EXPECT_EQ(restLines, std::vector<std::string>{});
  frame(100);
  EXPECT_EQ(restLines, std::vector<std::string>{}) << "only presented, maybe not yet on the screen";
  frame(100);
  EXPECT_EQ(restLines, std::vector<std::string>{"Menu - menu-0-at-rest-1-shown"});
  for (int i = 0; i < 10; ++i) frame(100);
  EXPECT_EQ(restLines.size(), 1u);
  // To the records and back: a rest of each, the main menu's second.
  main()->setState(3);
  const_cast<ap_MenuTransition&>(main()->getTransition()).targetMenu = 8;
  ASSERT_GT(framesToRest(), 0);
  // One frame is not enough to put the rest of menu 8 on the screen. Its line is still due after
  // the menu has been left, and it must come out before the main menu's second one.
  frame(100);
  menus()->goBack(2);
  ASSERT_GT(framesToRest(), 0);
  frame(100);
  frame(100);
  EXPECT_EQ(restLines, (std::vector<std::string>{"Menu - menu-0-at-rest-1-shown", "Menu - menu-8-at-rest-1-shown",
                                                 "Menu - menu-0-at-rest-2-shown"}));
}

// A menu at rest paints nothing more by itself; the frame that puts its
// first rest frame on the screen is one it asks for.
TEST_F(MenuRestTest, AMenuThatComesToRestAsksForTheFrameThatPutsItsRestOnTheScreen) {
  ASSERT_GT(framesToRest(), 0);
  // Uses plain ticks, which request no repaint. The line can then appear only if the resting menu
  // asked for the missing frame by itself.
  for (int i = 0; i < 5; ++i) tick(100);
  EXPECT_EQ(restLines, std::vector<std::string>{"Menu - menu-0-at-rest-1-shown"});
  EXPECT_FALSE(canvas()->repaintRequested()) << "once on the screen, the rest asks for no more frames";
}

std::vector<std::string> shownLines;
// Takes both kinds of line, rests and inputs, as both end in "-shown"; the rest sink above would
// miss the input lines.
void keepShownLine(const char* line) {
  if (std::string(line).find("-shown") != std::string::npos) shownLines.emplace_back(line);
}

// The canvas presents each painted frame before it paints the next, so
// painting a frame puts the one two before it on the screen, whether or
// not the canvas said in between that its frames were presented. A rest
// left and taken again every other frame, with new input each frame, says
// two lines a rest frame; none is lost or comes before its frame is on
// the screen.
TEST_F(MenuRestTest, FramesPaintedWithoutAWordOfPresentingLogEachFramesLinesTwoFramesLater) {
  // Brings the first rest onto the screen under the rest sink before the sinks are exchanged. That
  // is why the rests counted in the loop start at 2.
  ASSERT_GT(framesToRest(), 0);
  frame(100);
  frame(100);
  ASSERT_EQ(restLines, std::vector<std::string>{"Menu - menu-0-at-rest-1-shown"});
  shownLines.clear();
  com_setLogLineSink(&keepShownLine);
  // What frame n says, and every line due once frame n is on the screen.
  std::vector<std::vector<std::string>> says(1);
  // Index 0 of says holds an empty entry, so frame n is at says[n].
  for (int n = 1; n <= 12; ++n) {
    const bool resting = n % 2 == 0;
    // Hiding the menu on odd frames ends its rest, so each even frame starts a new one with the
    // next number: frame 2 says rest 2, frame 4 says rest 3.
    main()->setVisible(resting);
    // A new input count in each frame makes each resting frame's input line unique, so a lost or
    // swapped line cannot go unnoticed.
    menus()->noteInputsTaken(100 + n);
    menus()->noteFramePainted();
    says.emplace_back();
    if (resting) {
      says.back().push_back("Menu - menu-0-still-after-" + std::to_string(100 + n) + "-inputs-shown");
      says.back().push_back("Menu - menu-0-at-rest-" + std::to_string(1 + n / 2) + "-shown");
    }
    std::vector<std::string> due;
    // Collects all lines due so far, not just the newest. After frame 4 these are the two lines of
    // frame 2: inputs 102 and rest 2. After frame 3 there are none, since frame 1 was hidden.
    for (int m = 1; m <= n - 2; ++m) due.insert(due.end(), says[m].begin(), says[m].end());
    ASSERT_EQ(shownLines, due) << "after frame " << n;
  }
}

// A transition's last frame rarely lands on its end; the items still rest
// at the end of their interval, whichever interval the state plays and
// however long the frames are.
struct ItemsEndCase {
  int32_t state;
  // The frame time in milliseconds, before the factor of 1.5 is applied.
  int32_t frame;
  int32_t from;  // the state's item interval
  int32_t end;
};
class ItemsEndTable : public MenuBaseTest, public ::testing::WithParamInterface<ItemsEndCase> {};

// A menu with two items and three item ranges that differ from each other. A state that picked the
// wrong range would end on a different number.
class ItemsMenu : public ap_MenuBase {
 public:
  explicit ItemsMenu(jgp_WindowBase* root) : ap_MenuBase(root, -1) {
    m_itemsShowRange[0] = 0, m_itemsShowRange[1] = 2800;
    m_itemsHideRange[0] = 1000, m_itemsHideRange[1] = 3000;
    m_itemsChangeRange[0] = 5000, m_itemsChangeRange[1] = 6500;
    com_store(&m_items, new ap_MenuItemContainer(this, 2));
    m_items->initItem(0, u"touch_0", u"anim_0", ap_MenuItem::Click, false, false, -1);
    m_items->initItem(1, u"touch_1", u"anim_1", ap_MenuItem::Click, false, false, -1);
  }
};

// The items' range can be longer than the transition that drives them. State 2 lasts 1800 while
// its items go from 1000 to 3000, so 37 steps of 49 would carry them just to 2813. They have to be
// set to the end when the transition finishes.
TEST_P(ItemsEndTable, TheItemsRestAtTheEndOfTheirInterval) {
  com_Ref<jgp_RootWindow> root;
  jgp_RootWindow::get(root.slot());
  com_Ref<ItemsMenu> menu(new ItemsMenu(root.get()));
  com_Ref<m3g_World> scene = loadWorld(itemScene(2));
  ap_MenuBase::initItems(menu->getItems(), scene.get());
  menu->setState(GetParam().state);
  com_Ref<jgp_EventDescriptor> timeTick;
  jgp_EventDescriptor::getTimeTickEvent(timeTick.slot());
  // The menu is driven by direct events and not by the canvas, so the frame time has to be set by
  // hand.
  ap_GameClock::frameDelta = GetParam().frame;
  int32_t before = 0;
  // Stops when the state changes, keeping the elapsed time before the last step. The limit of 1000
  // rounds keeps a transition that does not end from hanging the run.
  for (int i = 0; i < 1000 && menu->getTransition().state == GetParam().state; ++i) {
    before = menu->getTransition().elapsed;
    menu->handleEvent(timeTick.get(), nullptr);
  }
  ASSERT_EQ(menu->getTransition().state, 1);
  // The frame before the end left the items short of it.
  ap_AnimInterval last;
  // Replays the items' interval up to the frame before the end. If that already gave the end
  // value, the checks below would prove nothing, so such a case fails here.
  last.set(GetParam().from, GetParam().end);
  last.advance(before);
  ASSERT_NE(last.current, GetParam().end);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(menu->getItems()->getItemAnimTime(i), GetParam().end) << "item " << i;
    EXPECT_EQ(animTimeOf(menu->getItems()->getItem(i)->animNode), GetParam().end) << "item " << i;
  }
  menu->getItems()->clear();
  // The constructor attached the menu to the root window, which is shared; it is detached so that
  // no later test finds it there.
  menu->setParent(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, ItemsEndTable,
                         ::testing::Values(ItemsEndCase{0, 33, 0, 2800}, ItemsEndCase{0, 70, 0, 2800},
                                           ItemsEndCase{2, 33, 1000, 3000}, ItemsEndCase{7, 16, 1000, 3000},
                                           ItemsEndCase{10, 50, 1000, 3000}, ItemsEndCase{6, 33, 5000, 6500},
                                           ItemsEndCase{8, 40, 5000, 6500}));

// The input gate: which states take pointer input, with an input lead of
// 400 ms at an elapsed time of 1500 of 1800.
struct GateCase {
  int32_t state;
  int32_t elapsed;
  bool blocked;
};
class GateTable : public MenuBaseTest, public ::testing::WithParamInterface<GateCase> {};

class GateMenu : public ap_MenuBase {
 public:
  // The lead is how long before the end of an appearance input is let in again.
  GateMenu(jgp_WindowBase* root, int32_t lead) : ap_MenuBase(root, -1) { m_inputLead = lead; }
  void onPointerPressed(const float point[2]) override { presses.push_back({point[0], point[1]}); }
  // Setting the state resets the transition, elapsed time included, so the elapsed time has to be
  // written second.
  void force(int32_t state, int32_t elapsed) {
    setState(state);
    m_transition.elapsed = elapsed;
  }
  std::vector<std::array<float, 2>> presses;
};

// In an appearance the gate opens once the time left is no more than the lead: state 2 at 1400 of
// 1800 leaves 400 and takes input, at 1399 it does not. State 0 opens at 2400 of 2800. Leaving and
// changing states stay closed even at their end.
TEST_P(GateTable, OnlyIdleAndTheEndsOfAppearancesTakeInput) {
  com_Ref<jgp_RootWindow> root;
  jgp_RootWindow::get(root.slot());
  com_Ref<GateMenu> menu(new GateMenu(root.get(), 400));
  menu->force(GetParam().state, GetParam().elapsed);
  EXPECT_EQ(menu->isInputBlocked(), GetParam().blocked);
  // The return value 1 means the press was held back, and then the handler must not have been
  // called; 0 means it went through.
  EXPECT_EQ(menu->pointerPressed(640, 300), GetParam().blocked ? 1 : 0);
  EXPECT_EQ(menu->presses.size(), GetParam().blocked ? 0u : 1u);
  if (!GetParam().blocked) {
    // The handler gets centred coordinates with y pointing up. 640 is the middle and gives 0; 300
    // of 720 lies above the middle and gives about 0.167.
    EXPECT_NEAR(menu->presses[0][0], 0.0f, 1e-5f);
    EXPECT_NEAR(menu->presses[0][1], 2.0f * (0.5f - 300.0f / 720.0f), 1e-5f);
  }
  menu->setParent(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, GateTable,
                         ::testing::Values(GateCase{1, 0, false}, GateCase{2, 1399, true}, GateCase{2, 1400, false},
                                           GateCase{7, 1500, false}, GateCase{0, 2399, true}, GateCase{0, 2400, false},
                                           GateCase{3, 1500, true}, GateCase{4, 999, true}, GateCase{5, 0, true},
                                           GateCase{6, 1500, true}, GateCase{8, 0, true}, GateCase{10, 1800, true}));

// With a lead of 4000 against a duration of 1800 the time left is within the lead from the start.
// The gate must open at once and not misjudge a negative threshold.
TEST_F(MenuBaseTest, ALeadLongerThanTheTransitionOpensTheGateAtOnce) {
  com_Ref<jgp_RootWindow> root;
  jgp_RootWindow::get(root.slot());
  com_Ref<GateMenu> menu(new GateMenu(root.get(), 4000));
  menu->force(2, 0);
  EXPECT_FALSE(menu->isInputBlocked());
  menu->setParent(nullptr);
}

TEST_F(MenuBaseTest, APressDuringTheIntroSkipsItUnlessItIsTheFirstRun) {
  ap_Statistics* records = midlet->getStatistics();
  records->firstRunMark = true;
  tick(100);
  // The press returns 1 whether or not it skips the intro, so the return value cannot tell the two
  // cases apart; the frozen flag does.
  EXPECT_EQ(main()->pointerPressed(100, 100), 1);  // blocked as well
  EXPECT_FALSE(main()->getIntro()->isFrozen());
  records->firstRunMark = false;
  // With the tick above these make 30 frames of 100 ms. The skip freezes the logos at 3000, and
  // the intro itself jumps to 6200.
  for (int i = 0; i < 29; ++i) tick(100);
  main()->pointerPressed(100, 100);
  EXPECT_TRUE(main()->getIntro()->isFrozen());
  EXPECT_EQ(main()->getIntro()->getFrozenTime(), 3000);
  EXPECT_EQ(main()->getIntro()->getAnim().current, 6200);
}

TEST_F(MenuBaseTest, TheTitleAndTheEntryState) {
  // The main menu's stand-in shows text 0.
  ASSERT_NE(main()->getTitleLabel(), nullptr);
  EXPECT_EQ(main()->getTitleTextId(), 0);
  EXPECT_EQ(main()->getTitleLabel()->getScale(), 0.75f);
  main()->setTitle(-1, 0);
  // Text id -1 empties an existing label but keeps it. On menu 6, which has no label, the same
  // call creates none.
  EXPECT_EQ(main()->getTitleLabel()->getText()->length(), 0);
  com_Ref<ap_MenuBase> other;
  menus()->getMenu(other.slot(), 6);
  EXPECT_EQ(other->getTitleLabel(), nullptr);
  other->setTitle(-1, 0);
  EXPECT_EQ(other->getTitleLabel(), nullptr);
  other->setEntryState(12);
  EXPECT_EQ(other->getEntryState(), 12);
  // Entry states run from -1 to 12. Values outside, here 13 and -2, are ignored and not clamped,
  // so 12 stays.
  other->setEntryState(13);
  other->setEntryState(-2);
  EXPECT_EQ(other->getEntryState(), 12);
  other->setEntryState(-1);
  EXPECT_EQ(other->getEntryState(), -1);
}

TEST_F(MenuBaseTest, TheSavedRecordRoundTripsAndClearsTheFirstRunMark) {
  main()->setTitle(3, 1);
  main()->setState(7);
  tick(100);
  Bytes saved;
  main()->saveState(saved.out.get());
  const std::vector<uint8_t> bytes = saved.data();
  // The record starts with a byte for visibility and ends with the title's text id, an int at
  // offset 27, which makes 31.
  ASSERT_EQ(bytes.size(), 31u);
  EXPECT_EQ(bytes[0], 1);
  // The base's own record: a plain stand-in, whatever menu 6 is.
  ap_Menu::setFactory(
      [](ap_MenuBase** out, int32_t id, jgp_RootWindow* root) { com_store(out, new ap_MenuStandIn(root, id)); });
  com_Ref<ap_MenuBase> other;
  // This creates menu 6, so the factory above has to be set first; a menu keeps the type it was
  // created with.
  menus()->getMenu(other.slot(), 6);
  ap_Statistics* records = midlet->getStatistics();
  records->firstRunMark = true;
  const int32_t saves = records->saves;
  com_Ref<mid_DataInputStream> in = reader(bytes);
  other->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  EXPECT_FALSE(records->firstRunMark);
  // Exactly one save: clearing the mark has to be written to the records, or the mark would be
  // back after the next start.
  EXPECT_EQ(records->saves, saves + 1);
  EXPECT_TRUE(other->isVisible());
  EXPECT_EQ(other->getTransition().state, 7);
  EXPECT_EQ(other->getTransition().elapsed, 150);
  EXPECT_EQ(other->getTitleTextId(), 3);
  ASSERT_NE(other->getTitleLabel(), nullptr);
  Bytes again;
  other->saveState(again.out.get());
  EXPECT_EQ(again.data(), bytes);
  // Restoring a visible record activates the menu. It is hidden again and its tick subscription is
  // set to 0 so that it does not go on beside the main menu.
  other->setVisible(false);
  canvas()->subscribeTimeTick(other.get(), 0);
}

struct DamagedMenuCase {
  const char* name;
  // Counted from the start of the record, unlike in the manager's table: the state is at 1, the
  // elapsed time at 5, the target at 21 and the title text at 27.
  size_t offset;
  int32_t value;
};
class DamagedMenuRecord : public MenuBaseTest, public ::testing::WithParamInterface<DamagedMenuCase> {};

TEST_P(DamagedMenuRecord, IsClampedAndMarksTheStream) {
  Bytes saved;
  main()->saveState(saved.out.get());
  std::vector<uint8_t> bytes = saved.data();
  putInt(&bytes, GetParam().offset, GetParam().value);
  bytes[0] = 0;  // hidden: no activation
  com_Ref<ap_MenuBase> other;
  menus()->getMenu(other.slot(), 6);
  com_Ref<mid_DataInputStream> in = reader(bytes);
  other->loadState(in.get());
  EXPECT_TRUE(in->hasError());
  const ap_MenuTransition& t = other->getTransition();
  // Whatever field was damaged, all of them have to be in range afterwards. Targets may go down to
  // -2, because -2 means going back.
  EXPECT_GE(t.state, 0);
  EXPECT_LE(t.state, 11);
  EXPECT_GE(t.elapsed, 0);
  EXPECT_GE(t.targetMenu, -2);
  EXPECT_LE(t.targetMenu, 10);
  // For the state field the repaired value is fixed as well: it goes to the nearest end of the
  // range, 12 to 11 and -1 to 0.
  if (GetParam().offset == 1) {
    EXPECT_EQ(t.state, GetParam().value > 11 ? 11 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedMenuRecord,
    ::testing::Values(DamagedMenuCase{"StateTwelve", 1, 12}, DamagedMenuCase{"StateNegative", 1, -1},
                      DamagedMenuCase{"ElapsedNegative", 5, -1}, DamagedMenuCase{"TargetEleven", 21, 11},
                      DamagedMenuCase{"TargetMinusThree", 21, -3}, DamagedMenuCase{"TitleText282", 27, 282}),
    [](const auto& info) { return std::string(info.param.name); });

// --- intro --------------------------------------------------------------------

class MenuIntroTest : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    start();
    menus()->getResources()->loadM3G(scene.slot(), 262);
    // If the scene is missing, this ends SetUp and the test body is skipped, but TearDown still
    // runs and therefore has to cope with an empty scene.
    ASSERT_TRUE(scene);
    intro.reset(new ap_MenuIntro(scene.get()));
  }
  void TearDown() override {
    // The order matters: the intro goes first because it works on nodes of the scene, then the
    // textures are given back while the manager still exists, and the fixture ends the game last.
    intro.reset();
    if (scene) menus()->getResources()->unloadM3G(scene.get());
    scene.reset();
    MenuFixture::TearDown();
  }
  com_Ref<m3g_World> scene;
  com_Ref<ap_MenuIntro> intro;
};

TEST_F(MenuIntroTest, FogsTheSceneExceptNofogAndSetsTheLogoBlending) {
  m3g_Fog* fog = intro->getFog();
  EXPECT_EQ(fog->mode, m3g_Fog::LINEAR);
  // With linear fog an object nearer than 12 is clear and one beyond 25 has the full fog colour;
  // at 18.5 the two are mixed half and half.
  EXPECT_EQ(fog->nearDistance, 12.0f);
  EXPECT_EQ(fog->farDistance, 25.0f);
  EXPECT_EQ(fog->color[0], 0xD7D7);
  EXPECT_EQ(fog->color[1], 0xD8D8);
  EXPECT_EQ(fog->color[2], 0xFFFF);
  EXPECT_EQ(fog->density, 1.0f);
  com_Ref<m3g_Mesh> logo = find<m3g_Mesh>(scene.get(), u"logo_00");
  EXPECT_EQ(logo->getAppearance(0)->fog, fog);
  // 64 is ALPHA and 65 ALPHA_ADD in M3G, so the logo is blended over the picture while the other
  // mesh adds to it.
  EXPECT_EQ(logo->getAppearance(0)->compositingMode->getBlending(), 64);
  EXPECT_EQ(find<m3g_Mesh>(scene.get(), u"kw1_0")->getAppearance(0)->compositingMode->getBlending(), 65);
  // The shared appearance itself is left alone.
  com_Ref<m3g_Group> nofog = find<m3g_Group>(scene.get(), u"nofog");
  // The cast is unchecked and relies on the group's first child being a mesh.
  m3g_Mesh* clear = static_cast<m3g_Mesh*>(nofog->firstChild);
  EXPECT_EQ(clear->getAppearance(0)->fog, nullptr);
  // Fog and blending are set on separate appearances. If the logo shared one with the mesh under
  // "nofog", that mesh would be fogged as well.
  EXPECT_NE(clear->getAppearance(0), logo->getAppearance(0));
  EXPECT_FALSE(find<m3g_Group>(scene.get(), u"kw")->isRenderingEnabled());
  EXPECT_NE(intro->getLogo(false), nullptr);
  EXPECT_NE(intro->getLogo(true), nullptr);
  EXPECT_NE(intro->getLogo(false), intro->getLogo(true));
}

TEST_F(MenuIntroTest, TheFinalPartStartsAt6200AndFreezesTheLogos) {
  ap_Statistics* records = midlet->getStatistics();
  records->firstRunMark = true;
  const int32_t saves = records->saves;
  // 123 steps of 50 reach 6150, one step short of 6200, so the frozen flag must still be off and
  // the refused skip can be tested.
  for (int i = 0; i < 123; ++i) intro->update(50);
  EXPECT_FALSE(intro->isFrozen());
  intro->skip();  // the first run cannot be skipped
  EXPECT_FALSE(intro->isFrozen());
  intro->update(50);
  EXPECT_TRUE(intro->isFrozen());
  EXPECT_EQ(intro->getFrozenTime(), 6200);
  EXPECT_FALSE(records->firstRunMark);
  // Reaching the final part clears the mark and saves the records once; the updates after it are
  // not meant to save again.
  EXPECT_EQ(records->saves, saves + 1);
  for (int i = 0; i < 10; ++i) intro->update(50);
  // From 6200 the timeline goes on by ten steps to 6700 while both logos keep the time at which
  // they were frozen.
  EXPECT_EQ(animTimeOf(find<m3g_Node>(scene.get(), u"timeline").get()), 6700);
  EXPECT_EQ(animTimeOf(intro->getLogo(false)), 6200);
  EXPECT_EQ(animTimeOf(intro->getLogo(true)), 6200);
  // Six more steps of 50 arrive at exactly 7000, the end of the intro.
  for (int i = 0; i < 6; ++i) intro->update(50);
  EXPECT_FALSE(intro->isPlaying());
  EXPECT_EQ(intro->getAnim().current, 7000);
}

TEST_F(MenuIntroTest, ASkipFreezesTheLogosWhereTheyWereAndPlaysTheFinalPart) {
  // Started without records, the game reset them: the first run's mark is
  // set. Seen once, it is gone.
  ASSERT_TRUE(midlet->getStatistics()->firstRunMark);
  // The mark has to be cleared by hand, since with it set the skip below would be refused.
  midlet->getStatistics()->firstRunMark = false;
  for (int i = 0; i < 30; ++i) intro->update(100);
  intro->skip();
  EXPECT_TRUE(intro->isFrozen());
  EXPECT_EQ(intro->getFrozenTime(), 3000);
  // The skip starts the final part at 6200 and remembers 3000 for the logos, so timeline and logos
  // run on different times from here on.
  EXPECT_EQ(intro->getAnim().from, 6200);
  intro->update(100);
  EXPECT_EQ(animTimeOf(find<m3g_Node>(scene.get(), u"timeline").get()), 6300);
  EXPECT_EQ(animTimeOf(intro->getLogo(true)), 3000);
  // A second skip does nothing.
  intro->skip();
  // Acting again would throw the timeline back to 6200 and freeze the logos at 6300, so both
  // values are checked.
  EXPECT_EQ(intro->getAnim().current, 6300);
  EXPECT_EQ(intro->getFrozenTime(), 3000);
}

}  // namespace
