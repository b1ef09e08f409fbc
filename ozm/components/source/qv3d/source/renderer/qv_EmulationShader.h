// The generated programs that emulate the fixed pipeline for appearances
// without a program of their own: the capability bits and cache key of an
// appearance, and the shader text built from the templates. GL-free; the
// renderer compiles the text and keeps the programs by key.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

class ExteriorImpl;
class Texture2DImpl;

// Template texts; see qv_EmulationTemplates.cpp.
extern const char* const g_szFixedVSSource;
extern const char* const g_szFixedFSSource;
extern const char* const g_szFixedSpriteVSSource;
extern const char* const g_szFixedSpriteFSSource;
extern const char* const g_szFixedBackgroundVSSource;
extern const char* const g_szFixedBackgroundFSSource;

// What the program draws (chosen by the frame path).
enum EmulationMode : int32_t {
  EMULATION_GEOMETRY = 0,
  EMULATION_SPRITE = 1,
  EMULATION_BACKGROUND = 2,
  EMULATION_POINT_SPRITES = 3,
};

// Capability bits; each selects defines of the templates.
enum : uint32_t {
  CAP_LIGHTING = 0x1,
  CAP_TEXTURE0 = 0x2,
  CAP_TEXTURE1 = 0x4,
  CAP_COLOR_TRACKING = 0x8,
  CAP_FOG_LINEAR = 0x10,
  CAP_FOG_EXP = 0x20,
  CAP_FOG_EXP2 = 0x40,
  CAP_TWO_SIDE_LIGHTING = 0x80,
  CAP_POINTSIZE = 0x100,
  CAP_ALPHA_TEST = 0x200,
  CAP_SKINNING = 0x400,
};

// Both the key and the generated text depend on the light set only through
// these counts (ambient, directional, omni, spot, the order the light set
// stores its lights in). A null pointer stands for "no light set".
struct EmulationLightCounts {
  int32_t counts[4];
};

// One step of the engine's string and key hash: h ^ ((h << 5) + (h >> 2) + v).
uint32_t hashCombine(uint32_t h, uint32_t v);

uint32_t getEmulationShaderProgramCaps(const ExteriorImpl* app, int32_t mode, Texture2DImpl* const textures[8]);

// The key of the program for this appearance, mode, textures and lights;
// `seed` tells renderers apart (their caches are separate anyway).
uint32_t CalcShaderHash(uint32_t seed, const ExteriorImpl* app, int32_t mode, Texture2DImpl* const textures[8],
                        const EmulationLightCounts* lights);

// The template text with defines, light calls (vertex) or texture code
// (fragment) put in at the markers.
std::string getEmulationShader(const ExteriorImpl* app, uint32_t caps, Texture2DImpl* const textures[8],
                               const EmulationLightCounts* lights, bool vertex, const char* templateText);

// The vertex and fragment templates of a mode.
const char* emulationVertexTemplate(int32_t mode);
const char* emulationFragmentTemplate(int32_t mode);

// The shaders declare at most this many bone matrices; more are neither
// declared nor sent.
constexpr int32_t MAX_SKINNING_BONES = 25;

}  // namespace qv
