// 200 live objects of one level object, each idling for a second and then
// walking along one of two straight placeholder paths, again and again, at
// 33 ms a frame.
// Engine: the population's update walk: each object's schedule plans and
// rebases, its state computes the clip time and the pose on the path, the
// events are gathered and dispatched.
// Peer: the same plan in plain arrays, written as a game keeps such a
// thing when it has nothing else to serve: one record an object, the step
// advanced when its time is up, the clip time and the path position
// computed by the same rules, no events, no saving.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "GoSim.h"
#include "LevelWriter.h"
#include "ap_GameObject.h"
#include "ap_GameObjects.h"
#include "ap_LevelData.h"
#include "common/com_Ref.h"
#include "midp/mid_Random.h"

namespace {

constexpr int32_t Objects = 200;
constexpr int32_t FrameTime = 33;

const char* const LevelText =
    "level @root scene=\"/b.m3g\" rate=10 objects=@obj pool=200 bullet_pool=1 script=@script\n"
    "object @obj name=\"obj\" type=@type routes0=@first routes1=@walks placeholders=\"p0\",\"p1\"\n"
    "objecttype @type name=\"type\" hitpoints=10 meshes=@m rate=10 anims0=@idle anims1=@walk\n"
    "mesh @m scene=\"/a.m3g\"\n"
    "anim @idle name=\"idle\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1 targetable=1\n"
    "anim @walk name=\"walk\" type=MOVING mesh=0 start=10 frames=10 speed=1.0 path_speed=0.5 trigger=-1\n"
    "route @first name=\"first\" type=INITIAL probability=1 steps=@s0,@s1\n"
    "step @s0 type=IDLE anims=@idle flag1=1 flag2=1 repeat=1\n"
    "step @s1 type=MOVING anims=@walk flag1=1 flag2=1 placeholders=0 forward=1\n"
    "route @walks name=\"walks\" type=NORMAL probability=1 steps=@s2,@s3\n"
    "step @s2 type=IDLE anims=@idle flag1=1 flag2=1 repeat=1\n"
    "step @s3 type=MOVING anims=@walk flag1=1 flag2=1 placeholders=0,1 forward=1\n"
    "script @script\n";

gosim::Options benchOptions() {
  gosim::Options options;
  levelwriter::LevelImage image;
  std::string error;
  levelwriter::writeLevel(LevelText, &image, &error);
  options.level = image.bytes;
  options.paths = {gosim::Path{"p0", {0, 0, 0}, {10, 0, 0}, 999}, gosim::Path{"p1", {10, 0, 0}, {0, 10, 0}, 999}};
  return options;
}

void BM_Engine_ObjectsUpdate(benchmark::State& state) {
  const gosim::Options options = benchOptions();
  std::string error;
  ap_LevelData* level = gosim::loadLevel(options, &error);
  if (level == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  {
    com_Ref<gosim::SimGame> game(new gosim::SimGame(options, level));
    for (int32_t i = 0; i < Objects; ++i) {
      com_Ref<ap_GameObject> object;
      game->createObject(object.slot(), level->getObject(0), ap_ScriptEntityData());
      // Spread the objects over the plan.
      if (object) object->setScheduleTime(i * 37);
    }
    for (auto _ : state) {
      game->objects()->update(FrameTime);
      benchmark::ClobberMemory();
    }
  }
  ap_LevelData::free(level);
}
BENCHMARK(BM_Engine_ObjectsUpdate)->Unit(benchmark::kMicrosecond);

struct PeerPath {
  float from[3], to[3];
  int32_t last;
};

struct PeerObject {
  int32_t begin, end;
  // 0 idle, 1 walking.
  int32_t step;
  int32_t path;
  int32_t phStart;
  int32_t clip;
  float position[3];
};

void BM_Peer_ObjectsUpdate(benchmark::State& state) {
  const PeerPath paths[2] = {{{0, 0, 0}, {10, 0, 0}, 999}, {{10, 0, 0}, {0, 10, 0}, 999}};
  const int32_t clipLength = 1000, idleStart = 0, walkStart = 1000;
  const float pathSpeed = 0.5f;
  mid_Random* random = new mid_Random(1);
  std::vector<PeerObject> objects(Objects);
  for (int32_t i = 0; i < Objects; ++i) {
    objects[i] = PeerObject{-i * 37, 1000 - i * 37, 0, 0, 0, 0, {0, 0, 0}};
  }
  for (auto _ : state) {
    for (PeerObject& o : objects) {
      const int32_t t = FrameTime;
      while (t >= o.end) {
        o.begin = o.end;
        if (o.step == 0) {
          o.step = 1;
          const int32_t drawn = random->nextInt(2);
          o.path = drawn == o.path ? 1 - drawn : drawn;
          o.phStart = 0;
          o.end = o.begin + static_cast<int32_t>((paths[o.path].last + 1) / pathSpeed + 0.5f);
        } else {
          o.step = 0;
          o.end = o.begin + clipLength;
        }
      }
      const int32_t a = t - o.begin;
      o.clip = (o.step == 0 ? idleStart : walkStart) + a % clipLength;
      if (o.step == 1) {
        const PeerPath& p = paths[o.path];
        int32_t key = o.phStart + static_cast<int32_t>(static_cast<float>(a) * pathSpeed);
        if (key > p.last) key = p.last;
        const float f = static_cast<float>(key) / static_cast<float>(p.last);
        for (int k = 0; k < 3; ++k) o.position[k] = p.from[k] + (p.to[k] - p.from[k]) * f;
      }
      o.begin -= t;
      o.end -= t;
    }
    benchmark::DoNotOptimize(objects.data());
    benchmark::ClobberMemory();
  }
  random->release();
}
BENCHMARK(BM_Peer_ObjectsUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
