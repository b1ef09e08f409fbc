// The renderer's side of the generated fixed-pipeline programs: finding or
// building the program of a key, and giving a batch's appearance the one
// that fits it.
#include <cinttypes>
#include <cstdio>

#include "ozm_Log.h"
#include "qv_FragmentShader.h"
#include "qv_VertexShader.h"
#include "renderer/qv_EmulationShader.h"
#include "renderer/qv_RendererInternal.h"

namespace qv {

namespace {

ozm_BasicString<char> text(const std::string& s) { return ozm_BasicString<char>(s.data(), int32_t(s.size())); }

const EmulationLightCounts* countsOf(const Lights* lights, EmulationLightCounts& storage) {
  if (lights == nullptr) return nullptr;
  for (int32_t i = 0; i < 4; ++i) storage.counts[i] = lights->modeCounts[i];
  return &storage;
}

// The appearance stores the key where 0 means "the user's program": a key
// of 0 is kept as 1 so that it is still recognised as generated.
int32_t storedHash(uint32_t key) { return key == 0 ? 1 : int32_t(key); }

}  // namespace

uint32_t RendererInternal::calcShaderHash(const ExteriorImpl* app, int32_t mode, Texture2DImpl* const textures[8],
                                          const Lights* lights) const {
  EmulationLightCounts counts;
  // The front end's address tells renderers apart; only its low bits on a
  // 64-bit build, which is all a per-renderer seed needs.
  const uint32_t seed = uint32_t(reinterpret_cast<uintptr_t>(m_owner));
  return CalcShaderHash(seed, app, mode, textures, countsOf(lights, counts));
}

boost::intrusive_ptr<ShaderProgramImpl> RendererInternal::getEmulationShaderProgram(const ExteriorImpl* app,
                                                                                    int32_t mode,
                                                                                    Texture2DImpl* const textures[8],
                                                                                    const Lights* lights) {
  const uint32_t key = calcShaderHash(app, mode, textures, lights);
  if (ShaderProgramImpl* cached = findCachedProgram(key)) return cached;
  EmulationLightCounts counts;
  const EmulationLightCounts* lightCounts = countsOf(lights, counts);
  const uint32_t caps = getEmulationShaderProgramCaps(app, mode, textures);
  const std::string vertexSource =
      getEmulationShader(app, caps, textures, lightCounts, true, emulationVertexTemplate(mode));
  const std::string fragmentSource =
      getEmulationShader(app, caps, textures, lightCounts, false, emulationFragmentTemplate(mode));
  auto program = makeObject<ShaderProgramImpl>(makeObject<VertexShaderImpl>(text(vertexSource), 0),
                                               makeObject<FragmentShaderImpl>(text(fragmentSource)));
  insertCachedProgram(key, program.get());
  ++m_emulationProgramsBuilt;
  return program;
}

void RendererInternal::prepareEmulationProgram(Batch* batch, Context& ctx) {
  ExteriorImpl* app = batch->appearance.get();
  int32_t mode = EMULATION_GEOMETRY;
  if (ctx.sprite != nullptr) {
    mode = EMULATION_SPRITE;
  } else if (batch->ibuffer->getPrimitiveType() == IndexBufferImpl::POINT_SPRITES) {
    mode = EMULATION_POINT_SPRITES;
  }
  const uint32_t key = calcShaderHash(app, mode, ctx.textures, ctx.lights);
  const int32_t stored = storedHash(key);
  if (app->getShaderProgram() && stored == app->getEmulationHash()) return;
  if (app->getShaderProgram()) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "!!! REcreating fixed shader due to different hash. Exterior:%" PRIuPTR ", hashes(old, new):%d, %d\n",
                  reinterpret_cast<uintptr_t>(app), int(app->getEmulationHash()), int(stored));
    ozm_Log::getLogOutput().write(line);
  }
  // setShaderProgram also empties the uniform mapping made for the old one.
  app->setShaderProgram(getEmulationShaderProgram(app, mode, ctx.textures, ctx.lights));
  app->setEmulationHash(stored);
}

}  // namespace qv
