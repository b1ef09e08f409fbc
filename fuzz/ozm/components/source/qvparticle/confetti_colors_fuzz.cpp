// The confetti colour file comes from the data folder: any bytes must be
// read to their end without a read past them, and the list must hold at
// least one opaque colour with components in [0, 1].
#include <cstdint>
#include <cstdlib>

#include "ps_ConfettiColors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 20) return 0;
  ozm_Vector<qv::ParticleColor> colors = qv::readConfettiColors(reinterpret_cast<const char*>(data), int32_t(size));
  if (colors.size() < 1) std::abort();
  for (int32_t i = 0; i < colors.size(); ++i) {
    const qv::ParticleColor& c = colors[i];
    if (!(c.r >= 0.0f && c.r <= 1.0f && c.g >= 0.0f && c.g <= 1.0f && c.b >= 0.0f && c.b <= 1.0f && c.a == 1.0f))
      std::abort();
  }
  return 0;
}
