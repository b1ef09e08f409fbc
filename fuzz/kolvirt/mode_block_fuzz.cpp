// A game mode's block of the `state` file: the first byte chooses the
// field's limits and whether the block has best shot's target part, the
// rest is the block. A block that is taken must lie within the limits, and
// writing it again must read back to the same items.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kolvirt_GameModes.h"

namespace {

bool same(const game::SavedBlock& a, const game::SavedBlock& b, bool withTargets) {
  const bool base = a.clockRunning == b.clockRunning &&
                    std::memcmp(&a.elapsedGameTime, &b.elapsedGameTime, sizeof(double)) == 0 &&
                    a.kickPosition == b.kickPosition && a.goalsInGroup == b.goalsInGroup && a.balls == b.balls &&
                    a.score == b.score && a.start == b.start && a.scored == b.scored;
  if (!withTargets) return base;
  return base && a.targetGroup == b.targetGroup && a.targetPlace == b.targetPlace && a.targetIndex == b.targetIndex &&
         a.hitsInGroup == b.hitsInGroup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  const bool withTargets = (choice & 1) != 0;
  game::BlockLimits limits;
  limits.kickPositions = (choice >> 1) & 15;
  // Up to three groups of target places, possibly none.
  for (int g = 0; g < ((choice >> 5) & 3); ++g) limits.placesPerGroup.push_back(1 + g);

  game::Reader reader(data + 1, size - 1);
  game::SavedBlock block;
  if (!game::readBlock(reader, limits, withTargets, block)) return 0;
  if (reader.pos > reader.size) std::abort();
  if (!std::isfinite(block.elapsedGameTime) || block.elapsedGameTime < 0.0) std::abort();
  if (block.kickPosition < 0 || block.kickPosition >= limits.kickPositions) std::abort();
  if (block.balls < 0 || block.balls > limits.startBalls || block.score < 0) std::abort();
  if (withTargets) {
    if (block.targetGroup < 0 || size_t(block.targetGroup) >= limits.placesPerGroup.size()) std::abort();
    if (block.targetPlace < 0 || block.targetPlace >= limits.placesPerGroup[size_t(block.targetGroup)]) std::abort();
  }

  game::Writer writer;
  game::writeBlock(writer, block, withTargets);
  game::Reader again(writer.bytes.data(), writer.bytes.size());
  game::SavedBlock back;
  if (!game::readBlock(again, limits, withTargets, back) || again.left() != 0) std::abort();
  if (!same(block, back, withTargets)) std::abort();
  return 0;
}
