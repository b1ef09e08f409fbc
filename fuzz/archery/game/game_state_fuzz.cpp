// The population's saved record over one level: any bytes through the
// clamping load; what it leaves live must hold the readers' limits, run
// frames without hanging, and save and load back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GoSim.h"
#include "LevelWriter.h"
#include "ap_GameObject.h"
#include "ap_GameObjects.h"
#include "ap_Pools.h"
#include "common/com_ByteArray.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

const gosim::Options& options() {
  static const gosim::Options made = [] {
    gosim::Options o;
    std::ifstream file(GAME_STATE_LEVEL_TEXT);
    std::stringstream text;
    text << file.rdbuf();
    levelwriter::LevelImage image;
    std::string error;
    if (!levelwriter::writeLevel(text.str(), &image, &error)) std::abort();
    o.level = image.bytes;
    o.paths = {gosim::Path{"p0", {0, 0, 0}, {10, 0, 0}, 999}, gosim::Path{"p1", {10, 0, 0}, {0, 10, 5}, 499}};
    o.player[1] = 10.0f;
    return o;
  }();
  return made;
}

std::vector<uint8_t> saved(ap_GameObjects* objects) {
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(256));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  objects->saveState(out.get());
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  return std::vector<uint8_t>(array->data(), array->data() + array->length());
}

bool load(ap_GameObjects* objects, const uint8_t* data, std::size_t size) {
  com_Ref<com_ByteArray> array(com_ByteArray::create(data, static_cast<int32_t>(size)));
  com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
  objects->loadState(in.get());
  return !in->hasError();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 65000) return 0;
  com_Exception::clear();
  std::string error;
  ap_LevelData* level = gosim::loadLevel(options(), &error);
  if (level == nullptr) std::abort();
  {
    com_Ref<gosim::SimGame> game(new gosim::SimGame(options(), level));
    // A load whose references do not resolve fails as a whole (the game
    // is dropped); its objects still run below.
    const bool loaded = load(game->objects(), data, size) && game->objects()->restorePointers();
    if (loaded) {
      // A loaded record saves and loads back to itself.
      const std::vector<uint8_t> first = saved(game->objects());
      com_Ref<gosim::SimGame> again(new gosim::SimGame(options(), level));
      if (!load(again->objects(), first.data(), first.size()) || !again->objects()->restorePointers()) std::abort();
      if (saved(again->objects()) != first) std::abort();
    }
    // Whatever was left live goes on for a few frames.
    const int32_t live = game->objects()->getPools()->getNumActive();
    if (live < 0 || live > 2) std::abort();
    for (int i = 0; i < 20; ++i) game->objects()->update(100);
  }
  ap_LevelData::free(level);
  com_Exception::clear();
  return 0;
}
