// The game-data verifier over any bytes the level loader's check accepts:
// it reads every record it checks through the level's checked accessors,
// and must neither crash nor run away on a damaged but accepted level.
#include <cstddef>
#include <cstdint>

#include "ap_GameDataVerifier.h"
#include "ap_LevelData.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  com_Exception::clear();
  ap_LevelData* level = ap_LevelData::fromBytes(data, static_cast<int32_t>(size));
  if (level != nullptr && level->check()) {
    com_Ref<ap_GameDataVerifier> verifier(new ap_GameDataVerifier(level));
    verifier->run();
  }
  ap_LevelData::free(level);
  com_Exception::clear();
  return 0;
}
