// Level files: the whole load through the file system, then every accessor
// over every record reachable from the root. Accessors also run over the
// images the check refuses, with their counts cut short, since they must
// stay inside any image.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ap_LevelData.h"
#include "common/com_Exception.h"
#include "io/io_FileSystem.h"
#include "support/MemoryFiles.h"

namespace {

// Volatile, so the compiler must keep every read that feeds it; unsigned, so the running sum may
// wrap.
volatile uint32_t sink = 0;

// At most `cap` elements of a list, so refused images with huge counts
// stay quick.
int32_t upTo(int32_t count, int32_t cap) { return count < 0 ? 0 : (count < cap ? count : cap); }

// Reads each character up to the terminator, not just the pointer, so text that runs out of its
// image is really followed there. Null counts as an absent string.
void touch(const char16_t* text) {
  if (text == nullptr) return;
  for (const char16_t* c = text; *c != 0; ++c) sink = sink + *c;
}

// The cast makes a negative word wrap instead of overflowing a signed sum.
void touch(int32_t word) { sink = sink + static_cast<uint32_t>(word); }

// Both lists hold records whose names are read. The count passes through upTo, so a negative one
// gives no turns and 1000000 with a cap of 3 gives three.
void walkFlags(const ap_FlagConditionData& c, int32_t cap) {
  for (int32_t i = 0; i < upTo(c.getNumRequired(), cap); ++i) touch(c.getRequired(i).getName());
  for (int32_t i = 0; i < upTo(c.getNumForbidden(), cap); ++i) touch(c.getForbidden(i).getName());
}

void walkType(const ap_ObjectTypeData& t, int32_t cap) {
  touch(t.getName());
  touch(t.getHitPoints());
  touch(t.string(36));
  touch(t.string(60));
  touch(t.ref<ap_ObjectSoundData>(12).word(8));
  for (int32_t i = 0; i < upTo(t.getNumMeshes(), cap); ++i) touch(t.getMesh(i).getScene());
  for (int32_t i = 0; i < upTo(t.getNumAims(), cap); ++i) touch(t.getAim(i).getName());
  // Starts at -1 so that the accessors also meet a negative index. getAnim is called only for
  // kinds whose count is above zero.
  for (int32_t a = -1; a <= 7; ++a)
    for (int32_t i = 0; i < upTo(t.getNumAnims(a), cap); ++i) {
      const ap_AnimData anim = t.getAnim(a, i);
      touch(anim.getName());
      touch(anim.getType());
      touch(anim.string(128));
      // Only the bullet type's name is read; calling walkType here could recurse without end if
      // types refer to each other.
      touch(anim.getBulletType().getName());
    }
}

// The behaviour's object reference is followed no further than its name, so objects that point at
// one another cannot trap the walk.
void walkObject(const ap_LevelData& level, const ap_LevelObjectData& o, int32_t cap) {
  touch(o.getName());
  touch(o.getBehaviour().getType());
  touch(o.getBehaviour().ref<ap_LevelObjectData>(12).getName());
  walkType(o.getType(), cap);
  // The name is read without testing whether a bullet was found, so the search's result must be
  // usable in either case.
  touch(level.findBulletByType(o.getType()).getName());
  for (int32_t i = 0; i < upTo(o.getNumPlaceholders(), cap); ++i) touch(o.getPlaceholderName(i));
  // Six route kinds, -1 to 4. With a cap of 3 that is at most 6 * 3 routes, 54 steps and 162 step
  // animations for one object.
  for (int32_t t = -1; t <= 4; ++t)
    for (int32_t i = 0; i < upTo(o.getNumRoutes(t), cap); ++i) {
      const ap_RouteData route = o.getRoute(t, i);
      touch(route.getName());
      walkFlags(route.getCondition(), cap);
      for (int32_t e = 0; e < upTo(route.getNumEntrySteps(), cap); ++e) touch(route.getEntryStep(e).getType());
      for (int32_t s = 0; s < upTo(route.getNumSteps(), cap); ++s) {
        const ap_RouteStepData step = route.getStep(s);
        for (int32_t a = 0; a < upTo(step.getNumAnims(), cap); ++a) touch(step.getAnim(a).getName());
        for (int32_t p = 0; p < upTo(step.getNumPlaceholders(), cap); ++p) touch(step.getPlaceholder(p));
      }
    }
}

// The cap applies to each list separately, so nested lists multiply it. Every record is reached
// through its parent's accessors, starting at the level.
void walk(const ap_LevelData& level, int32_t cap) {
  touch(level.getScene());
  touch(level.getTexture(0));
  touch(level.getTexture(1));
  touch(level.getBehaviour().getType());
  for (int32_t i = 0; i < upTo(level.getNumObjects(), cap); ++i) walkObject(level, level.getObject(i), cap);
  // Bullets are level objects too and get the same full walk.
  for (int32_t i = 0; i < upTo(level.getNumBullets(), cap); ++i) walkObject(level, level.getBullet(i), cap);
  for (int32_t i = 0; i < upTo(level.getNumEffects(), cap); ++i) {
    touch(level.getEffect(i).getScene());
    walkFlags(level.getEffect(i).getCondition(), cap);
  }
  for (int32_t i = 0; i < upTo(level.getNumSoundEmitters(), cap); ++i) touch(level.getSoundEmitter(i).getPlaceholder());
  const ap_ScriptData script = level.getScript();
  walkFlags(script.getWinCondition(), cap);
  for (int32_t f = 0; f < upTo(script.getNumFlags(), cap); ++f)
    for (int32_t i = 0; i < upTo(script.getFlag(f).getNumItems(), cap); ++i)
      touch(script.getFlag(f).getItem(i).getName());
  for (int32_t g = 0; g < upTo(script.getNumGroups(), cap); ++g) {
    const ap_ScriptGroupData group = script.getGroup(g);
    touch(group.getName());
    touch(group.getInfinity().word(12));
    for (int32_t i = 0; i < upTo(group.getNumPrerequisites(), cap); ++i) touch(group.getPrerequisite(i).getName());
    for (int32_t e = 0; e < upTo(group.getNumEntities(), cap); ++e) {
      const ap_ScriptEntityData entity = group.getEntity(e);
      // Just the name: the entity's object is reached by reference here, and walking it whole
      // would repeat its routes for each entity.
      touch(entity.getLevelObject().getName());
      touch(entity.string(32));
      for (int32_t i = 0; i < upTo(entity.getNumPlaceholders(), cap); ++i) touch(entity.getPlaceholder(i).getAlias());
      for (int32_t i = 0; i < upTo(entity.getNumObjects(), cap); ++i) touch(entity.getObject(i).getName());
    }
  }
  const ap_FlockData flock = level.getFlock();
  for (int32_t i = 0; i < upTo(flock.getNumPaths(), cap); ++i) touch(flock.getPath(i).getStart());
  touch(level.getRecordBoard().getPlaceholder());
  // The briefings have no count to read; indexes 0 and 1 are both tried.
  for (int32_t b = 0; b < 2; ++b) {
    const ap_BriefingData briefing = level.getBriefing(b);
    for (int32_t p = 0; p < upTo(briefing.getNumPages(), cap); ++p) {
      const ap_BriefingPageData page = briefing.getPage(p);
      for (int32_t i = 0; i < upTo(page.getNumBubbles(), cap); ++i) touch(page.getBubble(i).word(12));
      for (int32_t i = 0; i < upTo(page.getNumObjects(), cap); ++i) {
        const ap_BriefingObjectData object = page.getObject(i);
        touch(object.getActor().word(20));
        for (int32_t a = 0; a < upTo(object.getNumAnims(), cap); ++a) touch(object.getAnim(a).getName());
        for (int32_t a = 0; a < upTo(object.getNumIdleChoices(), cap); ++a) touch(object.getIdleChoice(a).getName());
      }
    }
  }
}

}  // namespace

// Each input builds its own file system and tears it down again, so a result depends on that input
// alone and a failing one can be replayed by itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  com_Ref<archery_test::MemorySource> source = archery_test::mountDataFolder();
  // Stored under /data but loaded as /l.bin, since the load path is taken from the data folder.
  // The explicit size keeps zero bytes in the input.
  source->put("/data/l.bin", std::string(reinterpret_cast<const char*>(data), size));
  ap_LevelData* level = ap_LevelData::load(u"/l.bin");
  if (level != nullptr) {
    // Lists of a checked image are bounded by the file.
    walk(*level, INT32_MAX);
    ap_LevelData::free(level);
  } else {
    // Wraps the same bytes without going through load, so the accessors meet the image that load
    // turned down.
    ap_LevelData* raw = ap_LevelData::fromBytes(data, static_cast<int32_t>(size));
    // The counts are unchecked here, so three elements a list keep one input from running for
    // ages.
    walk(*raw, 3);
    ap_LevelData::free(raw);
  }
  // Our reference to the source goes before the file system, and the exception state is cleared
  // last, so an error left by a refused load does not reach the next input.
  source.reset();
  io_FileSystem::destroy();
  com_Exception::clear();
  return 0;
}
