/*
 * Checks the cache that loads images, textures and scenes by file name. A counting file source
 * under /data shows when a request really opens a file and when it is answered from memory.
 * Textures are built over cached images, and scenes take up to two texture names that change how
 * their meshes are drawn by scope. Failed loads leave nothing behind in the cache, and a full
 * image table still returns images without keeping them.
 */
#include <gtest/gtest.h>

#include <string>

#include "MenuTest.h"
#include "ap_GameResources.h"
#include "ap_UtilsM3G.h"
#include "common/ap_HashContainer.h"
#include "common/com_Ref.h"
#include "io/io_FileSystem.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/m3g_World.h"

namespace {

// "/s.m3g": a world of a scope-1 mesh "plain" and a scope-2 mesh "glow",
// both on one appearance with a grey material.
std::string frameScene() {
  // The corner values of 50 are scaled by 0.01 to a quad reaching from -0.5 to 0.5. Both meshes
  // name the same @ap, so drawing them differently later requires the loader to give them separate
  // appearances.
  return "vertexarray @quad size=2 components=3 values=-50,-50,0,50,-50,0,-50,50,0,50,50,0\n"
         "strips @ib encoding=0 first=0 lengths=4\n"
         "material @mat ambient=0x404040 diffuse=0xFF808080\n"
         "appearance @ap material=@mat\n"
         "vertexbuffer @vb positions=@quad scale=0.01\n"
         "mesh @plain name=plain buffer=@vb submeshes=@ib:@ap scope=1\n"
         "mesh @glow name=glow buffer=@vb submeshes=@ib:@ap scope=2\n"
         "group @g name=inner children=@plain,@glow\n"
         "world @world children=@g\n";
}

// Objects are found by the hash of their name, widened here one character at a time, which suits
// ASCII names. The returned pointer is borrowed from the world and is valid only while that world
// lives; it is null when nothing matches.
m3g_Mesh* meshNamed(m3g_World* world, const char* name) {
  com_Ref<m3g_Object3D> found;
  std::u16string wide(name, name + std::char_traits<char>::length(name));
  world->find(ap_UtilsAlg::hash(wide.c_str()), found.slot());
  return static_cast<m3g_Mesh*>(found.get());
}

class GameResourcesTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    io_FileSystem::create();
    io_Path base;
    base.append("/data");
    // Names such as "/a.ctx" are resolved below this directory, so the source sees "/data/a.ctx"
    // and counts its opens under that path.
    io_FileSystem::get()->setBaseDirectory(base);
    io_FileSystem::get()->mount(source.get());
    source->put("/data/a.ctx", smallTexture());
    source->put("/data/b.ctx", smallTexture());
    source->put("/data/s.m3g", m3gBytes(frameScene()));
  }
  void TearDown() override {
    // Releases the cache and what it holds before the file system it reads from is destroyed.
    cache.reset();
    io_FileSystem::destroy();
    FrameworkTest::TearDown();
  }
  // A null name is passed on as null, meaning no texture in that place. The strings made here are
  // temporaries that live until the loadM3G call has returned, so their raw pointers stay valid
  // during it.
  com_Ref<m3g_World> scene(const char16_t* t1, const char16_t* t2) {
    com_Ref<m3g_World> world;
    cache->loadM3G(world.slot(), makeString(u"/s.m3g").get(), t1 != nullptr ? makeString(t1).get() : nullptr,
                   t2 != nullptr ? makeString(t2).get() : nullptr);
    return world;
  }

  com_Ref<CountingSource> source{new CountingSource()};
  com_Ref<ap_GameResources> cache{new ap_GameResources()};
};

TEST_F(GameResourcesTest, AnImageIsReadOnceAndSharedAndATextureMadeOnceOverIt) {
  com_Ref<m3g_Image2D> first, second;
  cache->loadImg(first.slot(), makeString(u"/a.ctx").get());
  cache->loadImg(second.slot(), makeString(u"/a.ctx").get());
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), second.get());
  // The second request is answered with the same object, without a second open.
  EXPECT_EQ(source->opens["/data/a.ctx"], 1);
  com_Ref<m3g_Texture2D> texture, again;
  cache->loadTex(texture.slot(), makeString(u"/a.ctx").get());
  cache->loadTex(again.slot(), makeString(u"/a.ctx").get());
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture.get(), again.get());
  EXPECT_EQ(texture->getImage(), first.get()) << "the texture reuses the image loaded before";
  // Making the texture took the cached image, so the count is still 1.
  EXPECT_EQ(source->opens["/data/a.ctx"], 1);
  EXPECT_EQ(texture->blending, m3g_Texture2D::FUNC_MODULATE);
  EXPECT_EQ(texture->levelFilter, m3g_Texture2D::FILTER_LINEAR);
  EXPECT_EQ(texture->imageFilter, m3g_Texture2D::FILTER_LINEAR);
  float t[3];
  texture->getTranslation(t);
  // loadTex gives its textures a translation of half a unit along the first two axes.
  EXPECT_EQ(t[0], 0.5f);
  EXPECT_EQ(t[1], 0.5f);
  EXPECT_EQ(t[2], 0.0f);
}

TEST_F(GameResourcesTest, AMissingFileIsNullEveryTimeAndNeverCached) {
  for (int i = 0; i < 2; ++i) {
    com_Ref<m3g_Image2D> image;
    cache->loadImg(image.slot(), makeString(u"/none.ctx").get());
    EXPECT_FALSE(image);
    com_Ref<m3g_Texture2D> texture;
    cache->loadTex(texture.slot(), makeString(u"/none.ctx").get());
    EXPECT_FALSE(texture);
    com_Ref<m3g_World> world;
    cache->loadM3G(world.slot(), makeString(u"/none.m3g").get(), nullptr, nullptr);
    EXPECT_FALSE(world);
  }
  // Two rounds, each with one image and one texture request, make four opens: a failure is not
  // remembered.
  EXPECT_EQ(source->opens["/data/none.ctx"], 4) << "each request opens the file again";
  EXPECT_EQ(cache->getImages()->used(), 0);
  EXPECT_EQ(cache->getTextures()->used(), 0);
  EXPECT_EQ(cache->getScenes()->used(), 0);
  // A scene whose texture is missing is not cached either.
  EXPECT_FALSE(scene(u"/none.ctx", nullptr));
  EXPECT_EQ(cache->getScenes()->used(), 0);
}

TEST_F(GameResourcesTest, TheSameSceneIsTheCachedWorldFirstAndACopyAfterAndOtherTexturesAreAnotherEntry) {
  com_Ref<m3g_World> first = scene(nullptr, nullptr);
  com_Ref<m3g_World> second = scene(nullptr, nullptr);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  // Later callers get a copy of their own, made without opening the file again.
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(source->opens["/data/s.m3g"], 1);
  com_Ref<mid_Object> held;
  // With no texture names the entry is found under the hash of the file name alone. Since the
  // first caller holds this very object, whatever it changes is changed in the cache's entry too.
  cache->getScenes()->get(ap_UtilsAlg::hash(u"/s.m3g"), held.slot());
  EXPECT_EQ(held.get(), first.get()) << "the first caller holds the cached world itself";
  com_Ref<m3g_World> textured = scene(u"/a.ctx", nullptr);
  ASSERT_TRUE(textured);
  // The texture names are part of what identifies a scene. The same file with "/a.ctx" is a new
  // entry and is read a second time.
  EXPECT_EQ(source->opens["/data/s.m3g"], 2);
  EXPECT_EQ(cache->getScenes()->used(), 2);
  // Without texture names the appearances stay the file's; every mesh is
  // opaque white.
  EXPECT_EQ(meshNamed(first.get(), "plain")->getAppearance(0), meshNamed(first.get(), "glow")->getAppearance(0));
  EXPECT_EQ(meshNamed(first.get(), "plain")->getAppearance(0)->textures[0], nullptr);
}

TEST_F(GameResourcesTest, OneTextureNameTexturesEveryMeshWithAWhiteMaterial) {
  com_Ref<m3g_World> world = scene(u"/a.ctx", nullptr);
  ASSERT_TRUE(world);
  com_Ref<m3g_Texture2D> texture;
  cache->loadTex(texture.slot(), makeString(u"/a.ctx").get());
  // With only the first name given, scope 1 and scope 2 are treated alike.
  for (const char* name : {"plain", "glow"}) {
    m3g_Appearance* look = meshNamed(world.get(), name)->getAppearance(0);
    ASSERT_NE(look, nullptr) << name;
    EXPECT_EQ(look->textures[0], texture.get()) << name;
    // The texture pointer and its bit in layerWord have to agree; both are checked.
    EXPECT_NE(look->layerWord & m3g_Appearance::TextureUnit0Bit, 0) << name;
    ASSERT_NE(look->material, nullptr);
    // The file's ambient colour is 0x404040, so white shows that the loader replaced the material
    // colours.
    EXPECT_EQ(look->material->getColor(m3g_Material::AMBIENT), static_cast<int32_t>(0xFFFFFFFFu)) << name;
  }
}

TEST_F(GameResourcesTest, OnlyASecondTextureDrawsScopeTwoAdditivelyAndScopeOneUntexturedWhite) {
  com_Ref<m3g_World> world = scene(nullptr, u"/b.ctx");
  ASSERT_TRUE(world);
  m3g_Appearance* plain = meshNamed(world.get(), "plain")->getAppearance(0);
  m3g_Appearance* glow = meshNamed(world.get(), "glow")->getAppearance(0);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(glow, nullptr);
  // The file gave both meshes one appearance. They must differ now, or the additive mode would
  // reach the scope-1 mesh as well.
  EXPECT_NE(plain, glow);
  EXPECT_EQ(plain->textures[0], nullptr);
  EXPECT_EQ(plain->layerWord & m3g_Appearance::TextureUnit0Bit, 0);
  ASSERT_NE(glow->textures[0], nullptr);
  EXPECT_NE(glow->layerWord & m3g_Appearance::TextureUnit0Bit, 0);
  EXPECT_EQ(glow->compositingMode, cache->getAdditiveMode()) << "the cache's one additive mode";
  EXPECT_EQ(cache->getAdditiveMode()->getBlending(), m3g_CompositingMode::ALPHA_ADD);
  // The additive layer blends over what is there without changing the depth buffer.
  EXPECT_FALSE(cache->getAdditiveMode()->isDepthWriteEnabled());
  ASSERT_NE(glow->material, nullptr);
  EXPECT_EQ(glow->material->getColor(m3g_Material::DIFFUSE), static_cast<int32_t>(0xFFFFFFFFu));
  // A copy of the cached scene shares the additive mode and the texture.
  com_Ref<m3g_World> copy = scene(nullptr, u"/b.ctx");
  ASSERT_TRUE(copy);
  m3g_Appearance* copied = meshNamed(copy.get(), "glow")->getAppearance(0);
  // Copies have appearances to look at, but the texture and the compositing mode behind them are
  // the same objects.
  EXPECT_EQ(copied->textures[0], glow->textures[0]);
  EXPECT_EQ(copied->compositingMode, cache->getAdditiveMode());
}

TEST_F(GameResourcesTest, The257thDistinctImageIsReturnedButNotCached) {
  // The files share the same bytes under different names: the name makes an image distinct, not
  // its content.
  const std::string bytes = smallTexture();
  for (int i = 0; i < 257; ++i) source->put("/data/i" + std::to_string(i) + ".ctx", bytes);
  com_Ref<m3g_Image2D> image;
  for (int i = 0; i < 257; ++i) {
    const std::string name = "/i" + std::to_string(i) + ".ctx";
    const std::u16string wide(name.begin(), name.end());
    cache->loadImg(image.slot(), makeString(wide.c_str()).get());
    ASSERT_TRUE(image) << i;
  }
  // The table holds 256 images. The one beyond is loaded and returned all the same.
  EXPECT_EQ(cache->getImages()->used(), 256);
  cache->loadImg(image.slot(), makeString(u"/i256.ctx").get());
  EXPECT_TRUE(image);
  EXPECT_EQ(source->opens["/data/i256.ctx"], 2) << "read again as a new resource";
  // A full table keeps its entries: the first image was not pushed out or read again.
  EXPECT_EQ(source->opens["/data/i0.ctx"], 1);
}

}  // namespace
