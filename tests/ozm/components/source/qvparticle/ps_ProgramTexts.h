// The shader snippets of the real confetti and flash descriptions, as their
// particle system collects them: controllers first, then motion, colour,
// texture and emission, then the system's own spin and sampling step.
#pragma once

#include <string>

#include "FileContents.h"
#include "ps_EffectFiles.h"
#include "ps_Effects.h"
#include "ps_Program.h"

namespace pstest {

inline std::string str(const ozm_BasicString<char>& s) { return std::string(s.data(), size_t(s.length())); }

inline std::string readGolden(const std::string& name) {
  return test_support::readFile(std::string(PS_GOLDEN_DIR) + "/" + name);
}

// The snippets the confetti's description contributes: bubble controller,
// Cartesian motion (direction not from the location), colour per
// particle, tiles per particle, period emission; spin with the spin light.
inline void addConfettiSnippets(qv::Program& program) {
  EffectFiles files;
  qv::generateParticleProgram(qv::createConfetti(), program);
}

// The flash's: Cartesian motion, uniform colour, one whole texture, life
// emission; no spin.
inline void addFlashSnippets(qv::Program& program) {
  EffectFiles files;
  qv::generateParticleProgram(qv::createFlash(singleTriangleMesh(), qv::makeObject<qv::MatrixImpl>()), program);
}

}  // namespace pstest
