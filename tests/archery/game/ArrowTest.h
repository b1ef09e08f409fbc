#pragma once

#include <map>
#include <string>
#include <vector>

#include "ArrowTarget.h"
#include "ap_ArrowShot.h"
#include "ap_GameArrowParts.h"
#include "ap_GameArrows.h"
#include "ap_IGame.h"
#include "common/com_ClassInfo.h"
#include "common/com_RefArray.h"
#include "m3g/m3g_Loader.h"
#include "m3g/m3g_Node.h"
#include "midp/mid_Random.h"
#include "midp/mid_String.h"

// The clock the bow's draw steps read: tests step it by hand.
struct ArrowClock {
  static int64_t& now() {
    static int64_t value = 1000000;
    return value;
  }
  static int64_t read() { return now(); }
};

// A trail that writes down what it was asked.
class SpyTrail : public ap_GameArrowTrailPart {
 public:
  void start(int32_t kind) override {
    ap_GameArrowTrailPart::start(kind);
    starts.push_back(kind);
  }
  void stop() override {
    m_active = false;
    ++stops;
  }
  void render(m3g_Graphics3D* /*g3d*/, const m3g_Transform& /*where*/, float scale) override {
    scales.push_back(scale);
  }
  std::vector<int32_t> starts;
  int32_t stops = 0;
  // The size factor of every draw.
  std::vector<float> scales;
};

class SpyArrowParts : public ap_GameArrowPartsMaker {
 public:
  void makeTrail(ap_GameArrowTrailPart** out, ap_IGame* /*game*/) override {
    com_Ref<SpyTrail> trail(new SpyTrail());
    trails.push_back(trail.get());
    com_store(out, static_cast<ap_GameArrowTrailPart*>(trail.get()));
  }
  // Not counted: the arrows and the bow own them.
  std::vector<SpyTrail*> trails;
};

// The running game as the bow and the arrows see it: it launches through
// the arrows it is given, records what the arrows report, and predicts
// nothing unless a test sets `prediction` (the collision grid's stand-in).
class ArrowGame : public mid_Object, public ap_IGame {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<ArrowGame, mid_Object, ap_IGame>("ArrowGame"); }
  com_ClassInfo* getClass() const override { return getClassInfo(); }

  // The scene given for the file's name, or nothing.
  void loadM3G(m3g_Node** out, const mid_String* file, const mid_String* /*t1*/, const mid_String* /*t2*/) override {
    std::string name;
    for (int32_t i = 0; file != nullptr && i < file->length(); ++i) name.push_back(static_cast<char>(file->chars()[i]));
    loads.push_back(name);
    const auto found = scenes.find(name);
    if (found == scenes.end()) return;
    com_Ref<com_ByteArray> bytes(com_ByteArray::create(reinterpret_cast<const uint8_t*>(found->second.data()),
                                                       static_cast<int32_t>(found->second.size())));
    com_Ref<com_RefArray> roots;
    m3g_Loader::loadFromByteArray(bytes.get(), 0, roots.slot());
    if (roots && roots->length() > 0 && com_isInstance<m3g_Node>(roots->get(0))) com_guardedCast(out, roots->get(0));
  }
  void getAuxObject(jgp_RasterFont** /*out*/) override {}
  bool getCurLevel() override { return bonusShootingLevel; }
  bool getUpdateFlag() override { return updateFlag; }
  bool isCameraFollowing() override { return false; }
  void resetSuccessiveHits() override { misses.push_back(arrows != nullptr ? currentTime() : -1); }

  void predictCollision(const m3g_Transform* start, ap_BowAim* aim, ap_ArrowShot* shot) override {
    starts.push_back(*start);
    aimSpeeds.push_back(aim->speed);
    if (prediction) prediction(shot);
  }
  void launchArrow(ap_GameArrow** out, const ap_ArrowShot* shot) override {
    launched.push_back(*shot);
    if (arrows != nullptr) arrows->launchArrow(out, *shot);
  }
  void releaseCurrentArrow() override {
    if (arrows != nullptr) arrows->releaseCurrentArrow();
  }
  void stopFollowingArrow(ap_GameArrow* arrow) override { unfollowed.push_back(arrow); }
  void getFollowedArrow(ap_GameArrow** out) override { com_store(out, followed); }
  void processArrowHit(ap_GameArrow* arrow, const ap_ArrowShot* /*shot*/) override {
    hits.push_back(arrow != nullptr ? arrow->getTime() : -1);
  }
  void getBowCameraTransform(m3g_Transform* out) override { out->setIdentity(); }
  void findAimedObject(ap_GameObject** out, const m3g_Transform& /*view*/, float coneDegrees,
                       ap_GameObjectAim** aim) override {
    cones.push_back(coneDegrees);
    com_store(out, aimed);
    *aim = aimedAim;
  }
  void getPlayerTransform(m3g_Transform* out) override { out->setIdentity(); }

  int32_t currentTime() const {
    ap_GameArrow* arrow = arrows->getCurrentArrow();
    return arrow != nullptr ? arrow->getTime() : -1;
  }

  // Not counted: the test owns them.
  ap_GameArrows* arrows = nullptr;
  std::function<void(ap_ArrowShot*)> prediction;
  bool bonusShootingLevel = false;
  bool updateFlag = false;
  // .m3g bytes by file name.
  std::map<std::string, std::string> scenes;
  std::vector<std::string> loads;
  std::vector<m3g_Transform> starts;
  std::vector<float> aimSpeeds;
  std::vector<ap_ArrowShot> launched;
  std::vector<ap_GameArrow*> unfollowed;
  // The arrow the camera follows (not counted), or null.
  ap_GameArrow* followed = nullptr;
  // The auto-aim's answer (not counted) and the cones it was asked with.
  ap_GameObject* aimed = nullptr;
  ap_GameObjectAim* aimedAim = nullptr;
  std::vector<float> cones;
  // The flight time of each reported hit and each miss.
  std::vector<int32_t> hits;
  std::vector<int32_t> misses;
};

// Arrows and a bow on the fake game, with recorded sounds, a seeded
// generator and the hand-stepped clock.
class ArrowsFixture : public ArrowTargetTest {
 protected:
  void makeArrows() {
    services.sounds = sounds.get();
    services.random = random.get();
    services.vibration = vibration.get();
    services.parts = &parts;
    services.clock = ArrowClock::read;
    services.eventTime = ArrowClock::read;
    arrows.reset(new ap_GameArrows(fakeGame.get(), services));
    fakeGame->arrows = arrows.get();
  }
  void TearDown() override {
    if (arrows) {
      for (int32_t kind = 0; kind < ap_GameArrows::Kinds; ++kind) arrows->getPool(kind)->releaseAll();
    }
    fakeGame->arrows = nullptr;
    arrows.reset();
    ArrowTargetTest::TearDown();
  }
  int32_t active(int32_t kind) { return arrows->getPool(kind)->countActive(); }
  ap_GameBow* bow() { return arrows->getBow(); }

  com_Ref<ArrowGame> fakeGame{new ArrowGame()};
  com_Ref<mid_Random> random{new mid_Random(12345)};
  SpyArrowParts parts;
  ap_GameArrowServices services;
  com_Ref<ap_GameArrows> arrows;
};
