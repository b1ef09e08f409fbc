/*
 * Builds small levels as text, runs them in a simulated game and predicts arrow shots in them by
 * brute force, as a yardstick for the grid's own prediction. A list of Placed objects becomes
 * level text and matching paths; World::build loads these, creates the objects and enters them in
 * the grid. Reference then steps a FakeFlight through the same World, posing the objects at each
 * step's time, and records in `phases` which rule settled the shot. Both sides share the live
 * objects, so Reference::predict puts them back at time 0 when it ends.
 */
#pragma once

// A small world for the collision grid and the shot prediction: generated
// levels of objects that walk straight placeholder paths, a game that
// walks them and makes flights, a flight simulator written from the arrow
// flight rules (gravity, semi-implicit steps, the auto-aim correction
// without its random spread), and the straightforward evaluation of a
// prediction that tests every live object at every step.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "GoSim.h"
#include "LevelWriter.h"
#include "M3gText.h"
#include "ap_GameGrid.h"
#include "ap_GameObject.h"
#include "ap_GameObjectAims.h"
#include "ap_GameObjects.h"
#include "ap_GameShot.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_RayIntersection.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_Random.h"

namespace gridworld {

// The arrow flight rules the prediction drives; the auto-aim correction
// takes the aim's centre (its random spread drawn at the middle).
class FakeFlight : public ap_ShotFlight {
 public:
  static com_ClassInfo* getClassInfo() { return com_ClassInfo::define<FakeFlight, ap_ShotFlight>("FakeFlight"); }
  com_ClassInfo* getClass() const override { return getClassInfo(); }
  // Acts along z, the up axis of this world; +y is the direction of flight.
  static constexpr float Gravity = -4.9f;

  // Can be called again on the same flight to replay a shot, which the prediction does after each
  // correction. Only `starts` and `updates` carry on counting.
  void start(const ap_ArrowShot& shot) override {
    ++starts;
    m_time = 0;
    m_start = shot.startTransform;
    m_transform = shot.startTransform;
    // The launch is along the local +y axis. With w at 0 the start transform turns the vector
    // without adding its translation, while the correction is added afterwards because it is
    // already in world axes.
    float v[4] = {0, shot.launchSpeed, 0, 0};
    m_start.transform(v);
    for (int c = 0; c < 4; ++c) m_velocity[c] = v[c] + shot.velocityCorrection[c];
    for (int c = 0; c < 3; ++c) m_position[c] = *m_start.get(c * 4 + 3);
  }
  void update(int32_t dt) override {
    ++updates;
    m_time += dt;
    const float s = static_cast<float>(dt) * 0.001f;
    // Velocity changes before position, so a step already moves with the new speed. With dt = 20,
    // s is 0.02: the z velocity falls by 0.098 and, from level flight, the arrow drops 0.00196 in
    // the first step.
    m_velocity[2] += Gravity * s;
    for (int c = 0; c < 3; ++c) m_position[c] += s * m_velocity[c];
    orient();
  }
  const m3g_Transform& getTransform() const override { return m_transform; }
  int32_t getFlightTime() const override { return m_time; }

  // Works out the launch that would bring the arrow to the aim's centre in the time flown so far,
  // and writes it into the shot. The flight must have been stepped to the wanted time and the
  // object posed at that same time. On false the shot is unchanged, since the fields are written
  // only after the last test.
  bool aimAt(ap_GameObject* object, ap_GameObjectAim* aim, bool limited, ap_ArrowShot* shot) override {
    if (aim == nullptr || m_time <= 0) return false;
    float s[4] = {0, 0, 0, 1};
    m_start.transform(s);
    float p[4] = {aim->getCentre()[0], aim->getCentre()[1], aim->getCentre()[2], 1.0f};
    // Kept before the centre is turned into world space, because hitPoint is held in the aim's own
    // space; traceToLimit takes it back to world space from there.
    const float local[4] = {p[0], p[1], p[2], p[3]};
    aim->getWorldTransform().transform(p);
    const float t = static_cast<float>(m_time) * 0.001f;
    // Solves p = s + v*t + g*t*t/2 for v. The gravity term makes up for the fall: at t = 1 s it
    // adds 2.45 to the z velocity.
    const float v[4] = {(p[0] - s[0]) / t, (p[1] - s[1]) / t, (p[2] - s[2]) / t - Gravity * t * 0.5f,
                        (p[3] - s[3]) / t};
    if (std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) > 50.0f) return false;
    float f[4] = {0, 1, 0, 0};
    m_start.transform(f);
    // The part of the needed velocity that lies along the bow's direction. A negative value means
    // the target is behind, which no change of speed can mend.
    const float dot = v[0] * f[0] + v[1] * f[1] + v[2] * f[2] + v[3] * f[3];
    if (dot < 0.0f || shot->launchSpeed <= 0.0f) return false;
    // Splits the velocity into a scaled launch and a remainder. With a launch speed of 20 and a
    // forward part of 22, k is 1.1 and the new launch speed 22; the rest goes into
    // velocityCorrection, so the next start() adds the two back up to v.
    const float k = dot / shot->launchSpeed;
    float b[4] = {0, shot->launchSpeed * k, 0, 0};
    m_start.transform(b);
    const float c[4] = {v[0] - b[0], v[1] - b[1], v[2] - b[2], v[3] - b[3]};
    // A limited correction may bend the shot by up to 4 sideways on x and y, but only 2 up and 4
    // down. The approach phase asks for these limits; the intercept phase does not.
    if (limited && (std::fabs(c[0]) > 4.0f || std::fabs(c[1]) > 4.0f || c[2] > 2.0f || c[2] < -4.0f)) return false;
    // Also refuses launches slowed to under a tenth and targets less than 2 units ahead in y.
    if (k < 0.1f || p[1] - s[1] < 2.0f) return false;
    shot->hitTarget.set(object, aim);
    shot->hitTime = m_time;
    shot->launchSpeed *= k;
    shot->speed *= k;
    std::copy(c, c + 4, shot->velocityCorrection);
    std::copy(local, local + 4, shot->hitPoint);
    return true;
  }
  bool getHitInfo(ap_GameObject* object, ap_GameObjectAim* aim, const float point[4], ap_ArrowShot* shot) override {
    shot->hitTarget.set(object, aim);
    shot->hitTime = m_time;
    std::copy(point, point + 4, shot->hitPoint);
    if (aim != nullptr) {
      // Brings the world point into the aim's space, so that it can follow the aim when the object
      // moves. Without an aim, or when the transform cannot be inverted, the world point stays.
      m3g_Transform inverse = aim->getWorldTransform();
      if (inverse.invert()) inverse.transform(shot->hitPoint);
    }
    return true;
  }
  bool setLevelHit(ap_ArrowShot* shot) override {
    shot->hitTime = m_time;
    shot->hitsLevel = true;
    return true;
  }

  // Running totals over the life of the flight, for tests that compare the amount of work.
  int32_t starts = 0, updates = 0;

 private:
  void orient() {
    m3g_Transform t;
    t.postTranslate(m_position[0], m_position[1], m_position[2]);
    const float n = std::sqrt(m_velocity[0] * m_velocity[0] + m_velocity[1] * m_velocity[1] +
                              m_velocity[2] * m_velocity[2] + m_velocity[3] * m_velocity[3]);
    if (n <= 0.0f) return;
    // Builds axes with y along the velocity. x is y turned a quarter in the ground plane, so the
    // arrow has no roll, and z is x cross y. Flying straight along +y gives the identity rotation.
    const float y[3] = {m_velocity[0] / n, m_velocity[1] / n, m_velocity[2] / n};
    float x[3] = {y[1], -y[0], 0.0f};
    float xl = std::sqrt(x[0] * x[0] + x[1] * x[1]);
    // Straight up or down leaves x with no length; a fixed x axis avoids dividing by zero.
    if (xl <= 0.0f) {
      x[0] = 1.0f;
      xl = 1.0f;
    }
    for (float& c : x) c /= xl;
    const float z[3] = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    float* m = t.getForWrite(0);
    // Only the three rotation columns are written, so the translation set at the top stays in the
    // fourth.
    for (int r = 0; r < 3; ++r) {
      m[r * 4 + 0] = x[r];
      m[r * 4 + 1] = y[r];
      m[r * 4 + 2] = z[r];
    }
    m_transform = t;
  }

  int32_t m_time = 0;
  m3g_Transform m_start;
  m3g_Transform m_transform;
  // World-space velocity; the fourth component is kept because start() and orient() work on four
  // values.
  float m_velocity[4] = {0, 0, 0, 0};
  float m_position[3] = {0, 0, 0};
};

// The simulator's game with the walks and the flights the grid asks for.
class GridGame : public gosim::SimGame {
 public:
  GridGame(const gosim::Options& options, ap_LevelData* level) : gosim::SimGame(options, level) {}
  void walkObjects(ap_GameObjectsWalker* walker) override { objects()->walkObjects(walker); }
  void walkBehaviourObjects(ap_GameObjectsWalker* walker) override { objects()->walkBehaviourObjects(walker); }
  void findAimedObject(ap_GameObject** out, const m3g_Transform& view, float cone, ap_GameObjectAim** aim) override {
    objects()->findAimedObject(out, view, cone, aim);
  }
  // Every kind of shot gets the same flight rules; the kind is ignored.
  void createShot(ap_ShotFlight** out, int32_t /*kind*/) override { com_store(out, new FakeFlight()); }
};

// One placed object: its type ("mover": collision kind 3, "seeker": 1,
// "bolt": 2, "ghost": 0, "wall": static, kind 2) and its straight path,
// walked at one key a millisecond from `from` to `to` in `last` ms and
// then held.
struct Placed {
  // Used as a label in levelText, so it has to be one of the five types defined there.
  std::string type;
  float from[3];
  float to[3];
  // Path length in ms. Values below 1 are raised to 1 wherever the path is built, so that the path
  // has two distinct keys.
  int32_t last;
};

// The model of every type: an aim "body" of radius 0.5, a unit square
// standing across y and another across x, centred a unit above the
// object's origin, and a "bbox" of one unit square on the ground.
inline std::string modelText() {
  // Vertex values are hundredths: with scale 0.01, 50 becomes 0.5, and the bias of 1 lifts the two
  // body squares to z 0.5 to 1.5. Having them at right angles lets a ray strike the body from the
  // front or from the side.
  return "vertexarray @across size=2 components=3 values=-50,0,-50,50,0,-50,-50,0,50,50,0,50\n"
         "vertexarray @along size=2 components=3 values=0,-50,-50,0,50,-50,0,-50,50,0,50,50\n"
         "vertexarray @flat size=2 components=3 values=-50,-50,0,50,-50,0,-50,50,0,50,50,0\n"
         "strips @ib encoding=0 first=0 lengths=4\n"
         "appearance @ap\n"
         "vertexbuffer @vba positions=@across bias=0,0,1 scale=0.01\n"
         "vertexbuffer @vbl positions=@along bias=0,0,1 scale=0.01\n"
         "vertexbuffer @vbb positions=@flat bias=0,0,0 scale=0.01\n"
         "mesh @a name=body buffer=@vba submeshes=@ib:@ap\n"
         "mesh @l name=body buffer=@vbl submeshes=@ib:@ap\n"
         "mesh @box name=bbox buffer=@vbb submeshes=@ib:@ap\n"
         "group @root name=model children=@a,@l,@box\n";
}

// Object i gets labels ending in its index and the placeholder "p<i>", the name under which
// World::build and placeholderText supply its path. The list must not be empty, because the
// script's entity names @o0.
inline std::string levelText(const std::vector<Placed>& placed) {
  std::string objects, records;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const std::string n = std::to_string(i);
    objects += (i == 0 ? "@o" : ",@o") + n;
    const Placed& p = placed[i];
    const std::string s = "_" + p.type;
    // Each object owns its route.
    records += "object @o" + n + " name=\"o" + n + "\" type=@" + p.type + " routes0=@r" + n + " routes2=@i" + n +
               " routes3=@d" + n + " placeholders=\"p" + n + "\" bonus_stage=2\n" + "route @r" + n + " name=\"r" + n +
               "\" type=INITIAL probability=1 index=0 steps=@go" + n + ",@hold" + n + "\n" + "route @i" + n +
               " name=\"i" + n + "\" type=INJURED probability=1 index=0 damage=1 steps=@h" + n + "\n" + "step @h" + n +
               " type=INJURED anims=@hurt" + s + " flag1=1 flag2=1\n" + "route @d" + n + " name=\"d" + n +
               "\" type=DEAD probability=1 index=0 steps=@y" + n + ",@e" + n + "\n" + "step @y" + n +
               " type=DYING anims=@die" + s + " flag1=1 uninterruptible=1\n" + "step @e" + n +
               " type=TERMINAL anims=@gone" + s + "\n" + "step @go" + n + " type=MOVING anims=@move" + s +
               " flag1=1 flag2=1 placeholders=0 forward=1 injurable=1\n" + "step @hold" + n + " type=IDLE anims=@idle" +
               s + " flag1=1 flag2=1 repeat=1000 injurable=1\n";
  }
  // Every type owns its records: model, aim, clips, routes and steps.
  auto type = [](const std::string& name, const std::string& fields) {
    // The type's name is added to each label it owns, such as @idle_mover, so the five blocks do
    // not collide in one text.
    const std::string s = "_" + name;
    return "objecttype @" + name + " name=\"" + name + "\" rate=10 hitpoints=20 " + fields + " meshes=@m" + s +
           " anims0=@idle" + s + " anims1=@move" + s + " anims4=@hurt" + s + " anims5=@die" + s + " anims6=@gone" + s +
           " aims=@body" + s + "\n" + "mesh @m" + s + " scene=\"/g.m3g\" min_hitpoints=0\n" + "aim @body" + s +
           " name=\"body\" kind=3 radius=0.5 damage=1 sound_first=243 sound_last=243\n" + "anim @idle" + s +
           " name=\"idle\" type=IDLE mesh=0 start=0 frames=10 speed=1.0 trigger=-1 targetable=1\n" + "anim @move" + s +
           " name=\"move\" type=MOVING mesh=0 start=0 frames=10 speed=1.0 path_speed=1.0 trigger=-1 targetable=1\n" +
           "anim @hurt" + s + " name=\"hurt\" type=INJURED mesh=0 start=0 frames=5 speed=1.0 trigger=-1\n" +
           "anim @die" + s + " name=\"die\" type=DYING mesh=0 start=0 frames=5 speed=1.0 trigger=-1\n" + "anim @gone" +
           s + " name=\"gone\" type=TERMINAL mesh=0 start=0 frames=1 speed=1.0 trigger=-1 code=3\n";
  };
  // The script shows only the first object; World::build creates the others itself. The wall type
  // alone has a level_node, which is what Reference::isStatic looks at.
  return "level @root scene=\"/t.m3g\" rate=10 objects=" + objects + " pool=64 bullet_pool=1 script=@script\n" +
         records + type("mover", "collision=3") + type("seeker", "collision=1") + type("bolt", "collision=2") +
         type("ghost", "collision=0") + type("wall", "collision=2 level_node=\"wall\"") +
         "script @script groups=@wave\n"
         "group @wave name=\"wave\" entities=@show\n"
         "entity @show type=OBJECT object=@o0\n";
}

// The placeholders of a level scene for the placed objects: a controller
// "@ctl" and a group "p<i>" per object that walks its path on a
// translation track. The groups' labels, joined by commas, go to
// `children`.
inline std::string placeholderText(const std::vector<Placed>& placed, std::string* children) {
  // All tracks share this one controller, so the groups move on the same clock.
  std::string scene = "controller @ctl speed=1 weight=1 active=0,0\n";
  children->clear();
  // Writes a point in the keyframe syntax, x:y:z.
  auto at = [](const float* v) {
    return std::to_string(v[0]) + ":" + std::to_string(v[1]) + ":" + std::to_string(v[2]);
  };
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Placed& p = placed[i];
    const std::string n = std::to_string(i);
    const std::string last = std::to_string(std::max(p.last, 1));
    // Two keys: `from` at time 0 and `to` at `last`.
    scene += "keyframes @k" + n + " interpolation=176 encoding=0 components=3 duration=" + last +
             " valid=0,1 keys=0:" + at(p.from) + "," + last + ":" + at(p.to) + "\n" + "track @t" + n + " sequence=@k" +
             n + " controller=@ctl property=275\n" + "group @p" + n + " name=p" + n + " tracks=@t" + n + "\n";
    *children += (i == 0 ? "@p" : ",@p") + n;
  }
  return scene;
}

// `count` objects on random paths across the field ahead (y 8 to 38) with
// kinds drawn among the moving ones, from a fixed seed.
inline std::vector<Placed> randomLevel(int32_t count, int64_t seed) {
  // The draws follow a fixed order, so the same count and seed give the same level. Adding or
  // moving a draw changes every level made from a known seed.
  com_Ref<mid_Random> random(new mid_Random(seed));
  auto between = [&](float lo, float hi) { return lo + (hi - lo) * random->nextFloat(); };
  // "mover" stands twice, giving it two chances in five. Walls are left out because they do not
  // walk.
  static const char* const kinds[] = {"mover", "mover", "seeker", "bolt", "ghost"};
  std::vector<Placed> placed;
  for (int32_t i = 0; i < count; ++i) {
    // Braced initialisers are evaluated left to right, which fixes the order of the draws: kind,
    // x, then y.
    Placed p{kinds[random->nextInt(5)], {between(-15, 15), between(8, 38), 0}, {0, 0, 0}, 0};
    // The end lies within 8 units of the start on each axis and may leave the starting field; z
    // stays 0. The walk lasts 1000 to 3999 ms.
    p.to[0] = p.from[0] + between(-8, 8);
    p.to[1] = p.from[1] + between(-8, 8);
    p.last = 1000 + random->nextInt(3000);
    placed.push_back(p);
  }
  return placed;
}

// A world of placed objects: the level built, every object live and on
// the grid.
class World {
 public:
  // False with `error` when the level does not build.
  bool build(const std::vector<Placed>& placed, std::string* error) {
    // The level is written and read back as bytes, so the objects run on the same loaded form that
    // the simulator uses. Meant to be called once for a World, as `objects` is appended to and not
    // cleared.
    levelwriter::LevelImage image;
    if (!levelwriter::writeLevel(levelText(placed), &image, error)) return false;
    std::string model;
    if (!m3gw::fromText(modelText(), &model, error)) return false;
    options.level = image.bytes;
    options.scenes["/g.m3g"] = model;
    options.paths.clear();
    options.levelNodes.clear();
    for (const Placed& p : placed)
      if (p.type == "wall") options.levelNodes.push_back("wall");
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const Placed& p = placed[i];
      // Named after the object's placeholder in levelText, with the same floor of 1 ms as in
      // placeholderText.
      options.paths.push_back(gosim::Path{"p" + std::to_string(i),
                                          {p.from[0], p.from[1], p.from[2]},
                                          {p.to[0], p.to[1], p.to[2]},
                                          std::max(p.last, 1)});
    }
    level = gosim::loadLevel(options, error);
    if (level == nullptr) return false;
    game.reset(new GridGame(options, level));
    grid.reset(new ap_GameGrid(game.get()));
    // Set before any object is entered. A test that wants another step changes frameTime before
    // build().
    grid->setFrameTime(frameTime);
    for (int32_t i = 0; i < level->getNumObjects(); ++i) {
      com_Ref<ap_GameObject> object;
      // An object that the game already holds is reused, so none is made twice. A failed creation
      // leaves an empty entry, which keeps indices in step with the level's; loops over `objects`
      // must therefore check for null.
      game->findObject(object.slot(), level->getObject(i));
      if (!object) game->createObject(object.slot(), level->getObject(i), ap_ScriptEntityData());
      objects.push_back(object);
    }
    // Entered once every object exists, then posed at 0 as the game does.
    for (auto& object : objects) {
      if (!object) continue;
      grid->addObject(object.get());
      object->setScheduleTime(0);
      object->applyStateAnimation();
    }
    return true;
  }
  ~World() {
    // Torn down from user to used: object references, the grid built on the game, the game, and
    // last the level data that the game reads.
    objects.clear();
    grid.reset();
    game.reset();
    ap_LevelData::free(level);
  }

  gosim::Options options;
  ap_LevelData* level = nullptr;
  com_Ref<GridGame> game;
  com_Ref<ap_GameGrid> grid;
  std::vector<com_Ref<ap_GameObject>> objects;
  int32_t frameTime = 20;
};

// The shot from the origin at `height` looking along +y, turned by
// `yaw` degrees about z and raised by `pitch` degrees.
inline m3g_Transform shotFrom(float x, float height, float yaw = 0.0f, float pitch = 0.0f) {
  m3g_Transform t;
  // Each call multiplies on the right, so a point is pitched first, then turned, then moved. A yaw
  // of 90 points the shot along -x, and a positive pitch lifts it towards +z.
  t.postTranslate(x, 0.0f, height);
  t.postRotate(yaw, 0, 0, 1);
  t.postRotate(pitch, 1, 0, 0);
  return t;
}

// The prediction's phases written out plainly: every step poses every live
// object and tests it whole, with no grid in between.
class Reference {
 public:
  // The world is borrowed and must outlive this object. `step` is in ms and must be above 0, or
  // the time loops would never end.
  Reference(World* world, int32_t step) : m_world(world), m_step(step) {}

  // Fills the shot in from the bow and then takes one of two ways: a homing shot is traced
  // directly, any other first tries the aimed object and then whatever it passes close to.
  // `phases` is appended to, so use a new Reference for each prediction whose phases matter.
  void predict(const m3g_Transform& start, const ap_BowAim& params, ap_ArrowShot* shot) {
    shot->initFromBow(params, start);
    FakeFlight flight;
    if (shot->kind == 2) {
      com_Ref<ap_GameObject> object;
      ap_GameObjectAim* aim = nullptr;
      m_world->game->findAimedObject(object.slot(), start, 20.0f, &aim);
      // Brings the homing shot's speed to 2.5 and scales the launch speed alike: a speed of 20
      // gives k = 0.125, so a launch speed of 24 becomes 3.
      const float k = 2.5f / shot->speed;
      shot->launchSpeed *= k;
      shot->speed *= k;
      if (object) shot->homingTarget.set(object.get(), aim);
      trace(8000, &flight, shot);
    } else {
      com_Ref<ap_GameObject> aimed;
      params.target.getObject(aimed.slot());
      // A result of 0 means there was no aimed object or the shot could not be corrected to meet
      // it; both fall through to the approach phase.
      const int32_t n = aimed ? intercept(aimed.get(), &flight, shot) : 0;
      if (n > 0) {
        phases.push_back("intercept");
        // The corrected shot is flown again up to the meeting time, because something else may
        // stand in its way; trace then replaces the hit.
        trace(n, &flight, shot);
      } else {
        // Without a hit this is the first step past 4000 ms, for instance 4020 with a step of 20,
        // so the trace below covers the whole flight.
        const int32_t limit = approach(&flight, shot);
        if (shot->hitTarget.isValid()) phases.push_back("approach");
        traceToLimit(limit, &flight, shot);
      }
    }
    if (!shot->hitTarget.isValid()) phases.push_back("none");
    // The search left the shared objects posed at future times; back at 0, the next prediction
    // starts from the same scene.
    for (auto& object : m_world->objects)
      if (object) pose(object.get(), 0);
  }

  // What decided the prediction, in order.
  std::vector<std::string> phases;

 private:
  static void pose(ap_GameObject* o, int32_t t) {
    o->setScheduleTime(t);
    o->applyStateAnimation();
  }
  static void at(const FakeFlight& f, float p[4]) {
    const m3g_Transform& t = f.getTransform();
    // Indices 3, 7 and 11 are the translation. w is 1 so that the result counts as a point.
    p[0] = *t.get(3);
    p[1] = *t.get(7);
    p[2] = *t.get(11);
    p[3] = 1.0f;
  }
  static bool isStatic(ap_GameObject* o) { return o->getTypeData().getLevelNodeName() != nullptr; }
  static int32_t kindOf(ap_GameObject* o) { return o->getTypeData().getCollisionKind(); }

  // The nearest pick of the segment among all objects at t.
  ap_GameObject* hit(int32_t t, const float p0[4], const float p1[4], float point[4], ap_GameObjectAim** aim) {
    // One ray object serves all the picks and carries the nearest distance from one object to the
    // next. A new one for each object would return the last hit instead of the nearest.
    com_Ref<m3g_RayIntersection> ray(new m3g_RayIntersection());
    // 16.16 fixed point, as the picking takes it: 1.5 becomes 98304.
    auto fixed = [](float v) { return static_cast<int32_t>(v * 65536.0f); };
    const int32_t r[6] = {fixed(p0[0]), fixed(p0[1]), fixed(p0[2]), fixed(p1[0]), fixed(p1[1]), fixed(p1[2])};
    ap_GameObject* found = nullptr;
    for (auto& ref : m_world->objects) {
      ap_GameObject* o = ref.get();
      if (o == nullptr || !o->hasAims()) continue;
      // Walls skip the kind and aimable tests. Among the others only kinds 2 and 3 can be struck,
      // and isAimable is asked after posing because it may differ at time t.
      if (!isStatic(o)) {
        const int32_t k = kindOf(o);
        if (!(k == 2 || k == 3)) continue;
        pose(o, t);
        if (!o->isAimable()) continue;
      }
      o->applyStateAnimation();
      ap_GameObjectAim* picked = nullptr;
      if (o->pickAim(ray.get(), r, &picked)) {
        found = o;
        *aim = picked;
      }
    }
    if (found != nullptr) {
      // The distance is a fraction of the segment, also in 16.16: 16384 is 0.25, a point a quarter
      // of the way from p0 to p1.
      const float f = static_cast<float>(ray->distance) / 65536.0f;
      for (int c = 0; c < 4; ++c) point[c] = p0[c] + f * (p1[c] - p0[c]);
    }
    return found;
  }

  // The aim of least score within the tolerance among all objects at t.
  ap_GameObject* nearest(ap_GridSegment* s, ap_AimBest* best) {
    // Too short to have a direction, so there is nothing to measure against.
    if (s->getLength() < 0.0001f) return nullptr;
    float d2 = 0.0f;
    for (int c = 0; c < 3; ++c) {
      const float m = (s->getStart()[c] + s->getEnd()[c]) * 0.5f - s->origin[c];
      d2 += m * m;
    }
    // The tolerance grows with the distance from the origin to the segment's middle. Up to 10
    // units the limit is 1, from 30 on it is 5; at 20, u is 0.5 and the limit is 4*0.25 + 1 = 2.
    const float u = (std::min(std::max(std::sqrt(d2), 10.0f), 30.0f) - 10.0f) / 20.0f;
    best->aim = nullptr;
    best->score = 4.0f * u * u + 1.0f;
    ap_GameObject* found = nullptr;
    const ap_AimSegment search = s->toAimSegment();
    for (auto& ref : m_world->objects) {
      ap_GameObject* o = ref.get();
      if (o == nullptr || isStatic(o) || !o->hasAims()) continue;
      const int32_t k = kindOf(o);
      // Near passes count for kinds 1 and 3, while direct hits need 2 or 3. A seeker is thus only
      // ever found here, a bolt only by hit(), and a mover by both.
      if (!(k == 1 || k == 3)) continue;
      pose(o, s->time);
      if (!o->isAimable()) continue;
      // `best` is shared by the whole loop, so a later object takes over only by beating the score
      // so far.
      if (o->findNearestAim(search, best)) found = o;
    }
    return found;
  }

  // Looks for the moment at which the uncorrected shot passes closest to the one aimed object,
  // then corrects the launch to meet it then. Returns that time, or 0.
  int32_t intercept(ap_GameObject* o, FakeFlight* flight, ap_ArrowShot* shot) {
    flight->start(*shot);
    float p[4], q[4];
    at(*flight, p);
    ap_AimBest best;
    // Starts so high that practically any pass counts; the limits that nearest() sets do not apply
    // to an object the player has aimed at.
    best.score = 10000.0f;
    int32_t found = 0;
    for (int32_t t = m_step; t <= 4000; t += m_step) {
      pose(o, t);
      flight->update(m_step);
      at(*flight, q);
      ap_GridSegment s;
      s.is2D = false;
      s.setStart(p);
      s.setEnd(q);
      if (o->isAimable() && s.getLength() >= 0.0001f && o->findNearestAim(s.toAimSegment(), &best)) {
        // The loop does not stop here: later steps may come closer, and the last improvement wins.
        found = t;
        shot->hitTransform = flight->getTransform();
      }
      std::copy(q, q + 4, p);
    }
    if (found == 0) return 0;
    // The search ran on to 4000 ms, so the flight is replayed to the chosen time and the object
    // posed there. aimAt reads both the flight's clock and the aim's transform, and they must
    // agree.
    flight->start(*shot);
    for (int32_t t = m_step; t <= found; t += m_step) flight->update(m_step);
    pose(o, found);
    return flight->aimAt(o, best.aim, false, shot) ? found : 0;
  }

  int32_t approach(FakeFlight* flight, ap_ArrowShot* shot) {
    flight->start(*shot);
    float p[4], q[4];
    at(*flight, p);
    // The launch point stays the same for all steps, since the tolerance depends on how far the
    // arrow has come.
    float origin[4];
    std::copy(p, p + 4, origin);
    int32_t t = m_step;
    for (; t <= 4000; t += m_step) {
      flight->update(m_step);
      at(*flight, q);
      ap_GridSegment s;
      std::copy(origin, origin + 4, s.origin);
      s.time = t;
      s.setStart(p);
      s.setEnd(q);
      ap_AimBest best;
      ap_GameObject* o = nearest(&s, &best);
      // Stops at the first step whose nearest aim can be reached within the limits. When aimAt
      // refuses, the search goes on with the next step and a fresh score.
      if (o != nullptr && flight->aimAt(o, best.aim, true, shot)) {
        shot->hitTransform = flight->getTransform();
        return t;
      }
      std::copy(q, q + 4, p);
    }
    return t;
  }

  void traceToLimit(int32_t n, FakeFlight* flight, ap_ArrowShot* shot) {
    // Started again because approach may have changed the shot, and the corrected path is the one
    // to test.
    flight->start(*shot);
    float p0[4], p1[4];
    at(*flight, p0);
    // The largest float stands for no limit, so without an approach target any hit counts.
    float limitY = 3.4028235e38f;
    com_Ref<ap_GameObject> aimed;
    shot->hitTarget.getObject(aimed.slot());
    if (aimed) {
      pose(aimed.get(), n);
      float q[4] = {shot->hitPoint[0], shot->hitPoint[1], shot->hitPoint[2], shot->hitPoint[3]};
      shot->hitTarget.getAim()->getWorldTransform().transform(q);
      // World y of the chosen point at time n. Something struck before it takes the hit over.
      limitY = q[1];
    }
    for (int32_t t = m_step; t <= n; t += m_step) {
      flight->update(m_step);
      at(*flight, p1);
      float point[4];
      ap_GameObjectAim* aim = nullptr;
      ap_GameObject* o = hit(t, p0, p1, point, &aim);
      if (o != nullptr) {
        // A hit at or beyond the target's y leaves the approach result in place, but either way
        // the first hit ends the trace.
        if (point[1] < limitY) {
          flight->getHitInfo(o, aim, point, shot);
          shot->hitTransform = flight->getTransform();
          phases.push_back("trace to limit");
        }
        return;
      }
      std::copy(p1, p1 + 4, p0);
    }
  }

  void trace(int32_t n, FakeFlight* flight, ap_ArrowShot* shot) {
    flight->start(*shot);
    float p0[4], p1[4];
    at(*flight, p0);
    for (int32_t t = m_step; t <= n; t += m_step) {
      com_Ref<ap_GameObject> target;
      shot->homingTarget.getObject(target.slot());
      // hit() and nearest() pose only the kinds they test, so the homing target is brought to time
      // t here whatever its kind.
      if (target) pose(target.get(), t);
      flight->update(m_step);
      at(*flight, p1);
      float point[4];
      ap_GameObjectAim* aim = nullptr;
      ap_GameObject* o = hit(t, p0, p1, point, &aim);
      // A direct hit is looked for first and wins over a near miss in the same step.
      if (o != nullptr) {
        flight->getHitInfo(o, aim, point, shot);
        shot->hitTransform = flight->getTransform();
        phases.push_back("trace hit");
        return;
      }
      ap_GridSegment s;
      s.is2D = false;
      s.time = t;
      s.setStart(p0);
      s.setEnd(p1);
      ap_AimBest best;
      o = nearest(&s, &best);
      // nearest() accepts scores up to its own limit of 1 to 5; here only a pass scoring 0.25 or
      // less counts as a strike.
      if (o != nullptr && best.score <= 0.25f) {
        shot->hitTransform = flight->getTransform();
        shot->hitTarget.set(o, best.aim);
        shot->hitTime = t;
        // The centre is already in the aim's own space, the form that hitPoint needs, so no
        // inverse is taken as in getHitInfo.
        std::copy(best.aim->getCentre(), best.aim->getCentre() + 4, shot->hitPoint);
        phases.push_back("trace near miss");
        return;
      }
      std::copy(p1, p1 + 4, p0);
    }
  }

  World* m_world;
  int32_t m_step;
};

}  // namespace gridworld
