// A story scene's saved state: any bytes through the clamping load of a
// two-page story whose pages hold actors of two types. What the load
// keeps must lie within the story (a page of it, a clock that is not
// negative, a closing time within the closing animation), the scene must
// step and save afterwards, and its clock and page must load back as they
// were saved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "LevelWriter.h"
#include "M3gText.h"
#include "ap_Briefing.h"
#include "ap_BriefingObjects.h"
#include "ap_LevelData.h"
#include "common/com_ByteArray.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "support/MemoryFiles.h"

namespace {

// Rate 25. Page 0: one walker with an idle; page 1: two walkers and a
// model-less actor. The layout's "global_down" sinks over 0..1000 ms.
const char* const StoryLevel = R"(level script=@s objects=@o flock=null briefing1=@br briefing2=@br
script @s
objecttype @t
object @o type=@t name=null
briefing @br layout="/story.m3g" rate=25 pages=@p0,@p1
page @p0 first=0 last=50 objects=@w0
page @p1 first=50 last=100 objects=@w1,@w2,@plain0
bobject @w0 actor=@walker placeholder="ph" anims=@w0a,@w0b idles=@w0i
banim @w0a name="walk" last=0
banim @w0b name="talk" last=30
bidle @w0i name="idle" weight=60
bobject @w1 actor=@walker placeholder="ph" anims=@w1a idles=@w1i
banim @w1a name="talk" last=50
bidle @w1i name="idle" weight=100
bobject @w2 actor=@walker placeholder="nowhere" anims=@w2a
banim @w2a name="walk" last=60
bobject @plain0 actor=@plain placeholder="ph" anims=@pa
banim @pa name="walk" last=55
actor @walker name="walker" rate=10 model="/actor.m3g" parts=@cwalk,@ctalk,@cidle
actorpart @cwalk name="walk" first=0 length=10
actorpart @ctalk name="talk" first=10 length=10
actorpart @cidle name="idle" first=20 length=5
actor @plain name="plain" rate=10
)";

// Shared front part of both scene files, put before Layout or Actor because those refer to @vb,
// @ib, @ap and @trk by name. The quad's corners at -50 and 50 become -0.5 and 0.5 through
// scale=0.01, and @trk moves x from 0 to 4 over 4000 ms.
const char* const Basics =
    "vertexarray @quad size=2 components=3 values=-50,-50,0,50,-50,0,-50,50,0,50,50,0\n"
    "strips @ib encoding=0 first=0 lengths=4\n"
    "material @mat ambient=0x404040 diffuse=0xFF808080\n"
    "appearance @ap material=@mat\n"
    "vertexbuffer @vb positions=@quad scale=0.01\n"
    "keyframes @keys interpolation=176 encoding=0 components=3 duration=4000 valid=0,1 "
    "keys=0:0:0:0,4000:4:0:0\n"
    "controller @ctl speed=1 weight=1 active=0,0\n"
    "track @trk sequence=@keys controller=@ctl property=275\n";

// The group "ph" is the placeholder most of the story's actors ask for. It hangs below
// "global_down", so it sinks with it, y going from 0 to -5. No group is called "nowhere", the
// placeholder @w2 names, so page 1 also covers an actor whose placeholder is missing.
const char* const Layout =
    "keyframes @downkeys interpolation=176 encoding=0 components=3 duration=1000 valid=0,1 "
    "keys=0:0:0:0,1000:0:-5:0\n"
    "controller @downctl speed=1 weight=1 active=0,0\n"
    "track @downtrk sequence=@downkeys controller=@downctl property=275\n"
    "group @ph name=ph tracks=@trk\n"
    "group @gd name=global_down children=@ph tracks=@downtrk\n"
    "world @world children=@gd\n";

const char* const Actor =
    "mesh @body buffer=@vb submeshes=@ib:@ap\n"
    "group @aim name=aim translation=0,1,0\n"
    "world @world children=@body,@aim tracks=@trk\n";

// What every input shares. data is made from the buffer of level, so the two stay together;
// handing the struct out of the initializer moves or elides the vector, which leaves that buffer
// at the same address.
struct Story {
  com_Ref<archery_test::MemorySource> files;
  std::vector<uint8_t> level;
  ap_LevelData* data = nullptr;
};

// Built on the first call and kept for the whole run, so an input pays only for its scenes. The
// aborts in here depend on the fixed texts above, not on the input: one of them firing means the
// fixture is broken. The level asks for "/story.m3g" and "/actor.m3g", which are put below
// "/data".
Story& story() {
  static Story s = [] {
    Story made;
    made.files = archery_test::mountDataFolder();
    std::string bytes;
    std::string error;
    if (!m3gw::fromText(std::string(Basics) + Layout, &bytes, &error)) std::abort();
    made.files->put("/data/story.m3g", bytes);
    if (!m3gw::fromText(std::string(Basics) + Actor, &bytes, &error)) std::abort();
    made.files->put("/data/actor.m3g", bytes);
    levelwriter::LevelImage image;
    if (!levelwriter::writeLevel(StoryLevel, &image, &error)) std::abort();
    made.level = image.bytes;
    made.data = ap_LevelData::fromBytes(made.level.data(), static_cast<int32_t>(made.level.size()));
    if (made.data == nullptr || !made.data->check()) std::abort();
    return made;
  }();
  return s;
}

std::vector<uint8_t> saved(ap_Briefing* scene) {
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(64));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  scene->saveState(out.get());
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  return std::vector<uint8_t>(array->data(), array->data() + array->length());
}

// Serves both the raw input and the record the scene saved itself, so both take the same clamping
// path.
void load(ap_Briefing* scene, const uint8_t* data, std::size_t size) {
  com_Ref<com_ByteArray> array(com_ByteArray::create(data, static_cast<int32_t>(size)));
  com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
  scene->loadState(in.get());
}

// The scene's clock, page and closing come first in its record.
constexpr std::size_t ClockBytes = 29;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  com_Exception::clear();
  {
    Story& s = story();
    // Briefing 0 is @br, the two-page story; pages 0 and 1 are the only indices the check below
    // lets pass.
    com_Ref<ap_Briefing> scene(new ap_Briefing(s.data->getBriefing(0), nullptr, nullptr));
    load(scene.get(), data, size);
    if (scene->getPageIndex() < 0 || scene->getPageIndex() >= scene->getNumPages()) std::abort();
    if (scene->getTime() < 0 || scene->getPageEnd() < 0 || scene->getBubblesEnd() < 0) std::abort();
    // Both ends count as valid: a scene that has finished closing rests on down.max, as the last
    // check of this function expects.
    const ap_IntRange& down = scene->getDownRange();
    if (scene->getDownTime() < down.min || scene->getDownTime() > down.max) std::abort();
    // Page 1 has the most actors, @w1, @w2 and @plain0, hence 3. More would mean that actors of
    // both pages are active at once or that one was added twice.
    if (scene->getObjects()->getNumActive() > 3) std::abort();
    const std::vector<uint8_t> first = saved(scene.get());
    com_Ref<ap_Briefing> again(new ap_Briefing(s.data->getBriefing(0), nullptr, nullptr));
    load(again.get(), first.data(), first.size());
    const std::vector<uint8_t> second = saved(again.get());
    // The first test keeps the loop below inside the vectors. Past ClockBytes only the total
    // length has to agree; the contents of the actors' part are not compared.
    if (first.size() < ClockBytes || second.size() != first.size()) std::abort();
    for (std::size_t i = 0; i < ClockBytes; ++i)
      if (first[i] != second[i]) std::abort();
    // Stepping starts only after the saves, which must show the state as loaded. 40 ms is one
    // frame at the story's rate of 25 (1000 / 25). The 2000 ms after close() are twice the closing
    // animation's 1000 ms, so whatever closing time was loaded, the clock must stop exactly at
    // down.max and not run past it.
    scene->update(40);
    scene->close();
    scene->update(2000);
    if (scene->getDownTime() != down.max) std::abort();
  }
  // Done after the block, when both scenes have been released, so that nothing raised on the way
  // reaches the next input.
  com_Exception::clear();
  return 0;
}
