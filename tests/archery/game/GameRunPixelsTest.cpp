// A whole mission on a real OpenGL ES 1 context: a game of the default
// parts on a generated level (fixed seed) under a fake clock, one shot
// fired by a scripted pointer, the shot record and pictures of chosen
// frames written out and read back pixel by pixel.
#include <GLES/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GLPixelsTest.h"
#include "GridWorld.h"
#include "LevelWriter.h"
#include "M3gText.h"
#include "MemoryFiles.h"
#include "ap_APGameCanvas.h"
#include "ap_ArrowShot.h"
#include "ap_Game.h"
#include "ap_GameArrows.h"
#include "ap_GameHUD.h"
#include "ap_GameParts.h"
#include "ap_GameRenderer.h"
#include "ap_GameSession.h"
#include "ap_LevelData.h"
#include "ap_Midlet.h"
#include "ap_RES.h"
#include "ap_Statistics.h"
#include "io/io_FileSystem.h"
#include "jgp_RasterFont.h"
#include "jgp_Window.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_World.h"
#include "m3g/mid_Graphics.h"
#include "qv_ImageFixtures.h"

namespace {

// The fake clock of the bow's draw and of its input events.
int64_t& fakeNow() {
  static int64_t now = 0;
  return now;
}
int64_t readFakeNow() { return fakeNow(); }

// The default parts, with the arrows' clock the fake one.
class ClockedParts : public ap_GameParts {
 public:
  void makeArrows(ap_GameArrowsPart** out, ap_IGame* game) override {
    ap_GameArrowServices services;
    services.clock = readFakeNow;
    services.eventTime = readFakeNow;
    com_store(out, new ap_GameArrows(game, services));
  }
};

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The level scene: a sky-blue fill behind a green meadow, the camera at eye
// height looking along +y, and each object's placeholder walking its path.
std::string levelScene(const std::vector<gridworld::Placed>& placed) {
  std::string scene =
      "vertexarray @ground size=2 components=3 values=-100,-100,0,100,-100,0,-100,100,0,100,100,0\n"
      "strips @gib encoding=0 first=0 lengths=4\n"
      "material @grass ambient=0x3C8C32 diffuse=0xFF3C8C32\n"
      "appearance @grassap material=@grass\n"
      "vertexbuffer @groundvb positions=@ground scale=0.6 bias=0,50,0\n"
      "mesh @meadow name=meadow buffer=@groundvb submeshes=@gib:@grassap scope=2\n"
      "camera @cam name=camera projection=50 frustum=60,1.7777778,0.1,200 translation=0,0,1.6 "
      "orientation=90,1,0,0 scope=2\n";
  std::string placeholders;
  scene += gridworld::placeholderText(placed, &placeholders);
  const std::string children = "@cam,@meadow," + placeholders;
  return scene + "world @world children=" + children + " camera=@cam\n";
}

struct Picture {
  std::vector<uint8_t> rgba;
  gl_pixels::Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(Height - 1 - y) * Width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }
  // Pixels of the rectangle close to the colour.
  int count(int x0, int y0, int x1, int y1, gl_pixels::Rgb c, int tolerance) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const gl_pixels::Rgb p = at(x, y);
        n += std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance;
      }
    return n;
  }
};

class GameRunPixelsTest : public GLPixelsTest {
 protected:
  void SetUp() override {
    GLPixelsTest::SetUp();
    source = archery_test::mountDataFolder();
    // The program's sample data as the build writes it (sounds and music
    // are not played here).
    for (const auto& entry : std::filesystem::directory_iterator(MOLVANE_PROGRAM_DATA)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".ogg" || ext == ".mp3") continue;
      source->put("/data/" + entry.path().filename().string(), readFile(entry.path()));
    }
    ap_RES::init(Width, Height);
    com_store(&midlet, new ap_Midlet());
    midlet->getRandom()->setSeed(5);
    com_store(&records, new ap_Statistics());
    session.statistics = records;
    session.random = midlet->getRandom();
    fakeNow() = 1000;
    const char* dir = std::getenv("GAME_RUN_DIR");
    out = dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path(::testing::TempDir()) / "game_run";
    std::filesystem::create_directories(out);
  }
  void TearDown() override {
    game.reset();
    graphics = com_Ref<mid_Graphics>();
    ap_LevelData::free(level);
    com_clear(&records);
    com_clear(&midlet);
    ap_RES::release();
    jgp_RootWindow::destroy();
    jgp_RasterFont::destroyCache();
    source = com_Ref<archery_test::MemorySource>();
    io_FileSystem::destroy();
    GLPixelsTest::TearDown();
  }

  // The generated level with its scenes in the data folder; the game made
  // and every placed object put into play.
  void start(int64_t seed) {
    placed = gridworld::randomLevel(6, seed);
    std::string sceneBytes, modelBytes, error;
    ASSERT_TRUE(m3gw::fromText(levelScene(placed), &sceneBytes, &error)) << error;
    // The model's own meshes are the aim's and the box's, which the game
    // hides: each object also shows a red board, seen from both sides, to
    // stand out of the meadow and the fog.
    std::string model = gridworld::modelText();
    const std::string group = "group @root name=model children=@a,@l,@box\n";
    ASSERT_NE(model.find(group), std::string::npos);
    model.replace(model.find(group), group.size(),
                  "material @red ambient=0xC02020 diffuse=0xFFC02020\npolygon @both culling=162\n"
                  "appearance @redap material=@red polygon=@both\n"
                  "mesh @board name=board buffer=@vba submeshes=@ib:@redap\n"
                  "group @root name=model children=@a,@l,@box,@board\n");
    // A scene file's world has its camera (a world without one draws
    // nothing).
    ASSERT_TRUE(m3gw::fromText(
        model + "camera @modelcam\nworld @modelworld children=@modelcam,@root camera=@modelcam\n", &modelBytes, &error))
        << error;
    source->put("/data/t.m3g", sceneBytes);
    source->put("/data/g.m3g", modelBytes);
    std::string text = gridworld::levelText(placed);
    // Sky-blue fill, and a pale fog from 8 to 45 ahead.
    const std::string head = "level @root scene=\"/t.m3g\" rate=10";
    ASSERT_EQ(text.rfind(head, 0), 0u);
    text.insert(head.size(), " fill=1 fill_colour=0x8CB4E6 fog=1 fog_colour=0xE6E6F0 fog_near=8 fog_far=45");
    // The movers' type takes the fog (its word 68); the other types do not.
    const std::string mover = "name=\"mover\" rate=10";
    ASSERT_NE(text.find(mover), std::string::npos);
    text.insert(text.find(mover) + mover.size(), " w68=1");
    levelwriter::LevelImage image;
    ASSERT_TRUE(levelwriter::writeLevel(text, &image, &error)) << error;
    level = ap_LevelData::fromBytes(image.bytes.data(), static_cast<int32_t>(image.bytes.size()));
    ASSERT_NE(level, nullptr);
    game.reset(new ap_Game(level, false, &session, &parts));
    for (int32_t i = 0; i < level->getNumObjects(); ++i) {
      com_Ref<ap_GameObject> object;
      game->findObject(object.slot(), level->getObject(i));
      if (!object) game->createObject(object.slot(), level->getObject(i), ap_ScriptEntityData());
      ASSERT_TRUE(object) << "object " << i;
    }
    graphics = com_Ref<mid_Graphics>(new mid_Graphics(&target));
  }
  // One frame of 20 ms on the fake clock.
  void frame() {
    fakeNow() += 20;
    ap_GameClock::frameDelta = 20;
    game->update(20, frames == 0);
    ++frames;
  }
  Picture paint(const std::string& name) {
    renderer->bindTarget(&target);
    m3g_Graphics3D::clearQuad(true, true, 0, 0, 0, 0x10000);
    const m3g_Transform identity;
    game->paint(graphics.get(), &identity, false);
    renderer->flush();
    Picture p;
    p.rgba.assign(static_cast<std::size_t>(Width) * Height * 4, 0);
    glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
    renderer->release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << name;
    qvtool::PngDesc png;
    png.width = Width;
    png.height = Height;
    png.colorType = 2;
    for (int32_t y = Height - 1; y >= 0; --y)
      for (int32_t x = 0; x < Width; ++x)
        for (int c = 0; c < 3; ++c) png.samples.push_back(p.rgba[(static_cast<std::size_t>(y) * Width + x) * 4 + c]);
    const qvtool::Bytes bytes = qvtool::writePng(png);
    std::ofstream((out / (name + ".png")).string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  ap_GameArrow* flyingArrow() {
    auto* arrows = static_cast<ap_GameArrows*>(game->getArrows());
    com_Ref<jgp_PoolEntity> first;
    arrows->getPool(0)->getFirstActive(first.slot());
    return static_cast<ap_GameArrow*>(first.get());
  }
  void writeShot(const ap_ArrowShot& shot) {
    std::ofstream record(out / "shot.txt");
    com_Ref<ap_GameObject> target;
    shot.hitTarget.getObject(target.slot());
    int32_t index = -1;
    for (int32_t i = 0; i < level->getNumObjects(); ++i) {
      com_Ref<ap_GameObject> object;
      game->findObject(object.slot(), level->getObject(i));
      if (object.get() == target.get() && target) index = i;
    }
    record << "kind " << shot.kind << "\nspeed " << shot.speed << "\nlaunch_speed " << shot.launchSpeed << "\nhit_time "
           << shot.hitTime << "\nhits_level " << shot.hitsLevel << "\ntarget "
           << (shot.hitTarget.isValid() ? "o" + std::to_string(index) : std::string("none")) << "\nhit_at "
           << shot.hitTransform.m[3] << " " << shot.hitTransform.m[7] << " " << shot.hitTransform.m[11]
           << "\ncorrection " << shot.velocityCorrection[0] << " " << shot.velocityCorrection[1] << " "
           << shot.velocityCorrection[2] << "\n";
  }

  com_Ref<archery_test::MemorySource> source;
  ap_Midlet* midlet = nullptr;
  ap_Statistics* records = nullptr;
  ap_PlainSession session;
  ClockedParts parts;
  std::vector<gridworld::Placed> placed;
  ap_LevelData* level = nullptr;
  com_Ref<ap_Game> game;
  com_Ref<mid_Graphics> graphics;
  int32_t frames = 0;
  std::filesystem::path out;
};

constexpr int32_t AimX = 745;

TEST_F(GameRunPixelsTest, OneScriptedShotOnAGeneratedLevel) {
  start(21);
  for (int i = 0; i < 10; ++i) frame();
  const Picture before = paint("frame010_idle");
  // The pointer comes to the screen's centre, presses, holds 250 ms and
  // is released there.
  game->handlePointerMoved(AimX, 360);
  game->handlePointerPressed(AimX, 360, 0);
  for (int i = 0; i < 13; ++i) frame();
  const Picture drawn = paint("frame023_drawn");
  game->handlePointerReleased(AimX, 360, 0);
  frame();
  ap_GameArrow* arrow = flyingArrow();
  ASSERT_NE(arrow, nullptr) << "the release launched an arrow of kind 0";
  writeShot(arrow->getShot());
  const ap_ArrowShot shotRecord(arrow->getShot());
  for (int i = 0; i < 5; ++i) frame();
  const Picture flying = paint("frame029_flying");
  // An attack that costs a heart flashes the screen red.
  const ap_AnimData attack;
  static_cast<ap_IGame*>(game.get())->hitPlayer(attack, nullptr);
  frame();
  const Picture flashed = paint("frame030_hit");
  // The fill is the level's sky colour; the meadow fades into the fog's
  // colour towards the horizon; the generated objects' boards stand on it,
  // tinted by the fog their type takes; the bow is drawn low in the middle.
  expectNear(before.at(640, 200), Rgb{0x8C, 0xB4, 0xE6}, 2, "the fill above the horizon");
  expectNear(before.at(640, 398), Rgb{0xE6, 0xE6, 0xF0}, 6, "the fog at the horizon");
  const Rgb near = before.at(300, 700);
  EXPECT_GT(near.g, near.r + 40) << "the meadow close by keeps its green";
  EXPECT_LT(near.b, 160) << "the meadow close by is hardly fogged";
  const Rgb board{230, 120, 125};
  EXPECT_GT(before.count(0, 380, 1280, 430, board, 40), 300) << "the objects' boards on the horizon";
  EXPECT_EQ(before.count(0, 380, 1280, 430, Rgb{224, 40, 40}, 30), 0) << "no board without its fog";
  const Rgb bowColour{79, 145, 68};
  const int bowIdle = before.count(680, 420, 800, 720, bowColour, 12);
  EXPECT_GT(bowIdle, 2000) << "the bow, low right of the middle";
  // Aiming raises the bow: more of it shows.
  EXPECT_GT(drawn.count(680, 420, 800, 720, bowColour, 12), bowIdle + 1000);
  // The shot: drawn 250 ms, so at full tension.
  EXPECT_EQ(shotRecord.kind, 0);
  EXPECT_FLOAT_EQ(shotRecord.speed, 3.5f);
  EXPECT_FLOAT_EQ(shotRecord.launchSpeed, 19.25f);
  // The arrow in flight, left of the bow, where none was before the shot.
  EXPECT_EQ(before.count(690, 540, 732, 660, bowColour, 12), 0);
  EXPECT_GT(flying.count(690, 540, 732, 660, bowColour, 12), 50) << "the arrow leaving the bow";
  // The HUD over it all: the player's ten hearts (white) in the top left
  // row, fewer after the hit once the gauge has come down.
  EXPECT_GT(before.count(40, 30, 370, 75, Rgb{255, 255, 255}, 4), 8000) << "the hearts";
  // The boards have walked on between the pictures.
  EXPECT_GT(flying.count(0, 380, 1280, 430, board, 40), 300);
  // The flash covers everything: half red over the sky right after the
  // hit, one 20 ms frame later alpha (1000 - 20) x 128 / 1000.
  const int alpha = (1000 - 20) * 128 / 1000;
  auto blend = [alpha](int under, int over) { return (over * alpha + under * (255 - alpha)) / 255; };
  expectNear(flashed.at(640, 200), Rgb{blend(0x8C, 0xFF), blend(0xB4, 0), blend(0xE6, 0)}, 3, "the flash over the sky");
  EXPECT_EQ(flashed.count(680, 420, 800, 720, bowColour, 12), 0) << "nothing escapes the flash";
}

// The arrow leaves the bow and, striking nothing, is a miss once its flight
// has run 4000 ms: it goes back to its pool.
TEST_F(GameRunPixelsTest, AShotThatStrikesNothingIsAMissAfterFourSeconds) {
  start(21);
  for (int i = 0; i < 10; ++i) frame();
  game->handlePointerMoved(640, 360);
  game->handlePointerPressed(640, 360, 0);
  for (int i = 0; i < 13; ++i) frame();
  game->handlePointerReleased(640, 360, 0);
  frame();
  auto* arrows = static_cast<ap_GameArrows*>(game->getArrows());
  ASSERT_EQ(arrows->getPool(0)->countActive(), 1);
  ap_GameArrow* arrow = flyingArrow();
  ASSERT_NE(arrow, nullptr);
  ASSERT_FALSE(arrow->getShot().hitTarget.isValid()) << "straight ahead there is nothing to strike";
  const float startY = arrow->getTransform().m[7];
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_GT(arrow->getTransform().m[7], startY + 3.0f) << "200 ms at 19.25 units a second, forward";
  const Picture flying = paint("miss_flying");
  EXPECT_GT(flying.count(0, 0, 1280, 720, Rgb{0x8C, 0xB4, 0xE6}, 2), 100000);
  for (int i = 0; i < 200; ++i) frame();
  EXPECT_EQ(arrows->getPool(0)->countActive(), 0) << "4000 ms later the arrow is gone";
}

// The mission's HUD over the level, drawn with the sample data's own digit
// font: the score's five digits and the player's ten hearts are lit where
// their nodes project, and the bonus game's countdown row stays dark.
TEST_F(GameRunPixelsTest, TheMissionShowsItsScoreDigitsAndHeartsAtTheirNodes) {
  session.missionScore = 12345;
  start(21);
  // The labels come up over their 300 ms showing interval.
  for (int i = 0; i < 30; ++i) frame();
  const Picture shown = paint("hud_digits");
  auto* hud = static_cast<ap_GameHUD*>(game->getHUD());
  ASSERT_NE(hud, nullptr);
  m3g_Camera* camera = hud->getWorld()->getActiveCamera();
  ASSERT_NE(camera, nullptr);
  auto project = [&](const char16_t* name, float x, int32_t* sx, int32_t* sy) {
    com_Ref<m3g_Node> node;
    hud->findNode(node.slot(), name);
    ASSERT_TRUE(node);
    const float point[4] = {x, 0.0f, 0.0f, 1.0f};
    float p[2] = {0.0f, 0.0f};
    ap_RES::projectPoint(camera, node.get(), point, p);
    *sx = static_cast<int32_t>((p[0] * 0.5f + 0.5f) * Width);
    *sy = static_cast<int32_t>((0.5f - p[1] * 0.5f) * Height);
  };
  // The labels' white, far from the sky's blue behind them.
  const Rgb white{255, 255, 255};
  for (const char16_t* name : {u"text_digit01", u"text_digit02", u"text_digit03", u"text_digit04", u"text_digit05"}) {
    int32_t x = 0, y = 0;
    project(name, 0.0f, &x, &y);
    EXPECT_GT(shown.count(x - 25, y - 25, x + 25, y + 25, white, 40), 20) << "a digit at " << x << "," << y;
  }
  int32_t x = 0, y = 0;
  project(u"text_bntime03", 0.0f, &x, &y);
  EXPECT_EQ(shown.count(x - 25, y - 25, x + 25, y + 25, white, 40), 0) << "no countdown in a mission";
  // The hearts stand 0.6 apart along their row, each lit, with the sky
  // showing between them.
  for (int heart = 0; heart < 10; ++heart) {
    project(u"Hearts", 0.6f * static_cast<float>(heart), &x, &y);
    EXPECT_GT(shown.count(x - 12, y - 12, x + 12, y + 12, white, 4), 400)
        << "heart " << heart << " at " << x << "," << y;
    if (heart == 9) break;
    project(u"Hearts", 0.6f * static_cast<float>(heart) + 0.3f, &x, &y);
    EXPECT_LT(shown.count(x - 1, y - 8, x + 2, y + 8, white, 4), 5) << "after heart " << heart;
  }
}

}  // namespace
