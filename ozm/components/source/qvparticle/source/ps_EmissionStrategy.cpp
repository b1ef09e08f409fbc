/*
 * Decides from a particle's age whether it is past its life within a repeating period.
 */
#include "ps_EmissionStrategy.h"

#include <cmath>

namespace qv {

bool particleDueForRespawn(int32_t emissionType, float emissionValue, float time, float startTime, float lifeValue) {
  float age = time - startTime;
  float lifeSpan = 0.0f;
  float period = 0.0f;
  if (emissionType == PARTICLE_EMISSION_PERIOD) {
    lifeSpan = lifeValue;
    // Rounds the life up to whole emission steps: life 7 and step 2 give period 8.
    if (emissionValue > 0.0f) period = emissionValue * std::ceil(lifeSpan / emissionValue);
  } else {
    lifeSpan = emissionValue;
    period = lifeValue;
  }
  float periodStart = period > 0.0f ? period * std::floor(age / period) : 0.0f;
  return lifeSpan == 0.0f || age - periodStart > lifeSpan;
}

}  // namespace qv
