/*
 * Generates the GLSL source that stands in for the fixed pipeline, and the key its programs are
 * cached under. An appearance, its textures and the light counts are reduced to capability bits;
 * getEmulationShader turns these into defines and fills the markers of a template with lighting or
 * texture code. CalcShaderHash reads the same inputs, so whatever changes the generated text must
 * also reach the hash, or two different shaders would share one cached program. The functions keep
 * no state between calls.
 */
#include "renderer/qv_EmulationShader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "qv_Exterior.h"
#include "qv_Fog.h"
#include "qv_ImageBase.h"
#include "qv_Material.h"
#include "qv_Texture2D.h"
#include "qv_TextureCombiner.h"

namespace qv {

namespace {

constexpr int32_t LINE_BYTES = 2048;
constexpr int32_t OPERAND_BYTES = 128;
// The templates declare samplers, coordinates and colours for these units
// only: code for a higher unit would name what no template declares and
// fail to compile.
constexpr int32_t SAMPLED_UNITS = 2;

// Formats into a fixed buffer, so a single call that yields LINE_BYTES characters or more is cut
// short; longer code has to be added in several calls.
void appendFormat(std::string& out, const char* format, ...) {
  char line[LINE_BYTES];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out += line;
}

// Replaces the first occurrence only, and leaves the text as it is when the template lacks the
// marker.
void replaceMarker(std::string& text, const char* marker, const std::string& insertion) {
  const size_t at = text.find(marker);
  if (at == std::string::npos) return;
  text.replace(at, std::strlen(marker), insertion);
}

// Copies the bytes instead of converting the value, so that fractions count in the hash: 0.25 and
// 0.5 would both convert to 0.
uint32_t floatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Colour operand of a combiner source; empty for an unknown source.
std::string colourOperand(int32_t source, int32_t unit) {
  const bool alpha = (source & ITextureCombiner::ALPHA) != 0;
  const char* channel = alpha ? "a" : "rgb";
  char operand[OPERAND_BYTES] = "";
  // The two flag bits are masked off to leave the bare source. CONSTANT on unit 1 gives
  // "qv_envColor1.rgb", or "qv_envColor1.a" with the ALPHA flag.
  switch (source & ~(ITextureCombiner::ALPHA | ITextureCombiner::ONE_MINUS)) {
    case ITextureCombiner::CONSTANT: std::snprintf(operand, sizeof operand, "qv_envColor%d.%s", unit, channel); break;
    case ITextureCombiner::PRIMARY: std::snprintf(operand, sizeof operand, "prim.%s", channel); break;
    case ITextureCombiner::PREVIOUS: std::snprintf(operand, sizeof operand, "c.%s", channel); break;
    case ITextureCombiner::TEXTURE: std::snprintf(operand, sizeof operand, "tex%d.%s", unit, channel); break;
    default: break;
  }
  if ((source & ITextureCombiner::ONE_MINUS) != 0) {
    char wrapped[OPERAND_BYTES];
    std::snprintf(wrapped, sizeof wrapped, "(1 - %s)", operand);
    return wrapped;
  }
  return operand;
}

std::string alphaOperand(int32_t source, int32_t unit) {
  char operand[OPERAND_BYTES] = "";
  // Only ONE_MINUS is masked here: the operand is an alpha in any case, so there is no channel to
  // choose.
  switch (source & ~ITextureCombiner::ONE_MINUS) {
    case ITextureCombiner::CONSTANT: std::snprintf(operand, sizeof operand, "qv_envColor%d.a", unit); break;
    case ITextureCombiner::PRIMARY: std::snprintf(operand, sizeof operand, "prim.a"); break;
    case ITextureCombiner::PREVIOUS: std::snprintf(operand, sizeof operand, "c.a"); break;
    case ITextureCombiner::TEXTURE: std::snprintf(operand, sizeof operand, "tex%d.a", unit); break;
    default: break;
  }
  if ((source & ITextureCombiner::ONE_MINUS) != 0) {
    char wrapped[OPERAND_BYTES];
    std::snprintf(wrapped, sizeof wrapped, "(1 - %s)", operand);
    return wrapped;
  }
  return operand;
}

// One combine line on `target` ("c.rgb" or "c.a") for a function and its
// three operands.
void appendCombine(std::string& out, const char* target, int32_t function, const std::string& s0, const std::string& s1,
                   const std::string& s2) {
  switch (function) {
    case ITextureCombiner::ADD: appendFormat(out, "  %s = %s + %s;\n", target, s0.c_str(), s1.c_str()); break;
    case ITextureCombiner::ADD_SIGNED:
      // The offset makes 0.5 the neutral operand: 0.7 + 0.5 - 0.5 stays 0.7, and smaller values
      // darken.
      appendFormat(out, "  %s = %s + %s - 0.5;\n", target, s0.c_str(), s1.c_str());
      break;
    case ITextureCombiner::DOT3_RGB:
    case ITextureCombiner::DOT3_RGBA:
      appendFormat(out, "  %s = 4*((%s - 0.5) * (%s - 0.5));\n", target, s0.c_str(), s1.c_str());
      break;
    case ITextureCombiner::INTERPOLATE:
      // GLSL's mix weights its second argument by the third, so s1 is passed before s0. With s0 =
      // 0.8, s1 = 0.2 and s2 = 0.25 the result is 0.2 * 0.75 + 0.8 * 0.25 = 0.35.
      appendFormat(out, "  %s = mix(%s, %s, %s);\n", target, s1.c_str(), s0.c_str(), s2.c_str());
      break;
    case ITextureCombiner::MODULATE: appendFormat(out, "  %s = %s * %s;\n", target, s0.c_str(), s1.c_str()); break;
    case ITextureCombiner::REPLACE: appendFormat(out, "  %s = %s;\n", target, s0.c_str()); break;
    case ITextureCombiner::SUBTRACT: appendFormat(out, "  %s = %s - %s;\n", target, s0.c_str(), s1.c_str()); break;
    // An unknown function adds no line, and the target keeps the value it had.
    default: break;
  }
}

// Has to agree with the branches of textureCode, where an ALPHA image is handled before the
// combiner is looked at and so needs no primary colour.
bool hasCombinerCode(const Texture2DImpl* texture) {
  return texture != nullptr && texture->getCombiner() && texture->getImageBase()->getImageFormat() != IImageBase::ALPHA;
}

std::string textureCode(uint32_t caps, Texture2DImpl* const textures[8]) {
  std::string code = "\n";
  // The primary colour, before any unit changed it, for every combiner
  // that reads it.
  for (int32_t u = 0; u < SAMPLED_UNITS; ++u) {
    if (hasCombinerCode(textures[u])) {
      // Declared once even if both units have combiners, since a second declaration in the same
      // scope would not compile.
      code += "  vec4 prim = c;\n";
      break;
    }
  }
  for (int32_t u = 0; u < SAMPLED_UNITS; ++u) {
    const Texture2DImpl* texture = textures[u];
    if (texture == nullptr || texture->getImageBase() == nullptr) continue;
    const bool sprite = (caps & CAP_POINTSIZE) != 0;
    // gl_PointCoord has two components and nothing to divide by, so point sprites use the plain
    // lookup; the interpolated coordinates go through the projective one.
    const char* function = sprite ? "texture2D" : "texture2DProj";
    char coordinate[OPERAND_BYTES];
    if (sprite) {
      std::snprintf(coordinate, sizeof coordinate, "gl_PointCoord.xy");
    } else {
      std::snprintf(coordinate, sizeof coordinate, "out_texcoord_%d", u);
    }
    char bias[OPERAND_BYTES] = "";
    // Becomes the optional last argument of the lookup: 0.5 gives ", 0.500", and zero leaves the
    // argument out.
    if (texture->getLodBias() != 0.0f) std::snprintf(bias, sizeof bias, ", %.3f", double(texture->getLodBias()));
    const int32_t blending = texture->getBlending();
    // For the branches that use the sample by name, more than once or in an operand; the others
    // write the lookup inline. The unit number in the name keeps the two units' variables apart.
    auto texLine = [&]() {
      appendFormat(code, "  vec4 tex%d = %s(qv_texUnit%d, %s%s);\n", u, function, u, coordinate, bias);
    };

    if (texture->getImageBase()->getImageFormat() == IImageBase::ALPHA) {
      // An ALPHA image leaves the colour alone. Its alpha replaces the current one for
      // FUNC_REPLACE and multiplies it for any other blending; a combiner on the texture is not
      // consulted.
      appendFormat(code,
                   blending == ITexture::FUNC_REPLACE ? "  c.a = %s(qv_texUnit%d, %s%s).a;\n"
                                                      : "  c.a = c.a * %s(qv_texUnit%d, %s%s).a;\n",
                   function, u, coordinate, bias);
    } else if (const TextureCombinerImpl* combiner = texture->getCombiner().get()) {
      texLine();
      std::string s[3];
      std::string a[3];
      for (int32_t i = 0; i < 3; ++i) {
        s[i] = colourOperand(combiner->getColorSource(i), u);
        a[i] = alphaOperand(combiner->getAlphaSource(i), u);
      }
      // Colour goes before alpha: a colour operand may read c.a and must see the value from before
      // this unit. The alpha operands read no colour channel, so the new c.rgb does not disturb
      // them.
      appendCombine(code, "c.rgb", combiner->getColorFunction(), s[0], s[1], s[2]);
      appendCombine(code, "c.a", combiner->getAlphaFunction(), a[0], a[1], a[2]);
      code += "  c = clamp(c, 0.0, 1.0);\n";
    } else if (blending == ITexture::FUNC_ADD) {
      texLine();
      appendFormat(code, "  c.rgb += tex%d.rgb;\n", u);
      appendFormat(code, "  c.a   *= tex%d.a;\n", u);
      // The sum can leave the range, as 0.7 + 0.6 = 1.3 does, and the next unit should start from
      // a colour within 0 to 1.
      code += "  c = clamp(c, 0.0, 1.0);\n";
    } else if (blending == ITexture::FUNC_BLEND) {
      texLine();
      // The texture colour is the weight, channel by channel: 0 keeps the current colour and 1
      // gives the unit's environment colour.
      appendFormat(code, "  vec3 tmp%d = mix(c.rgb, qv_envColor%d.rgb, tex%d.rgb);\n", u, u, u);
      appendFormat(code, "  c = vec4 (tmp%d, c.a*tex%d.a);\n", u, u);
    } else if (blending == ITexture::FUNC_DECAL) {
      texLine();
      // The texture's alpha is the weight here, and the fragment's own alpha passes through
      // unchanged.
      appendFormat(code, "  vec3 tmp%d = mix(c.rgb, tex%d.rgb, tex%d.a);\n", u, u, u);
      appendFormat(code, "  c = vec4 (tmp%d, c.a);\n", u);
    } else if (blending == ITexture::FUNC_MODULATE) {
      appendFormat(code, "  c = c * %s(qv_texUnit%d, %s%s);\n", function, u, coordinate, bias);
    } else {
      appendFormat(code, "  c = %s(qv_texUnit%d, %s%s);\n", function, u, coordinate, bias);
    }
  }
  // Comes after the units, so that the test sees the alpha they produced.
  if ((caps & CAP_ALPHA_TEST) != 0) code += "  if (c.a < qv_alphaRef) discard;\n";
  return code;
}

std::string lightCode(const EmulationLightCounts& lights) {
  std::string code = "\n";
  // The index runs on through the four loops, so the uniforms are numbered by kind. Counts of 1,
  // 2, 0, 1 give ambient light 0, directional lights 1 and 2, and spot light 3; the values sent to
  // the uniforms must follow the same grouping.
  int32_t i = 0;
  for (int32_t n = 0; n < lights.counts[0]; ++n, ++i) appendFormat(code, "  ambientLight(qv_light%d_color);\n", i);
  for (int32_t n = 0; n < lights.counts[1]; ++n, ++i) {
    appendFormat(code, "  directionalLight(qv_light%d_position, qv_light%d_color, normal, eye);\n", i, i);
  }
  for (int32_t n = 0; n < lights.counts[2]; ++n, ++i) {
    appendFormat(code,
                 "  pointLight(qv_light%d_position, qv_light%d_color, qv_light%d_attenuation_exponent, normal, eye, "
                 "ecPosition3);\n",
                 i, i, i);
  }
  for (int32_t n = 0; n < lights.counts[3]; ++n, ++i) {
    appendFormat(code,
                 "  spotLight(qv_light%d_position, qv_light%d_color, qv_light%d_attenuation_exponent, "
                 "qv_light%d_spotDirection_cutoff, normal, eye, ecPosition3);\n",
                 i, i, i, i);
  }
  return code;
}

}  // namespace

// Depends on the order of the values and wraps on overflow, as unsigned arithmetic does. With h =
// 1 and v = 2 it gives 1 ^ (32 + 0 + 2) = 35; swapped, 2 ^ (64 + 0 + 1) = 67.
uint32_t hashCombine(uint32_t h, uint32_t v) { return h ^ ((h << 5) + (h >> 2) + v); }

uint32_t getEmulationShaderProgramCaps(const ExteriorImpl* app, int32_t mode, Texture2DImpl* const textures[8]) {
  uint32_t caps = 0;
  if (textures[0] != nullptr) caps |= CAP_TEXTURE0;
  if (textures[1] != nullptr) caps |= CAP_TEXTURE1;
  if (mode == EMULATION_POINT_SPRITES) caps |= CAP_POINTSIZE;
  // Without an appearance, as for the background program, only the textures and the mode count.
  if (app == nullptr) return caps;
  if (const MaterialImpl* material = app->getMaterial().get()) {
    // A material alone switches lighting on, whether or not there are lights; colour tracking and
    // two-sided lighting are looked at only beneath it.
    caps |= CAP_LIGHTING;
    if (material->isVertexColorTrackingEnabled()) caps |= CAP_COLOR_TRACKING;
    const PolygonSettingsImpl* polygon = app->getPolygonMode().get();
    if (polygon != nullptr && polygon->isTwoSidedLightingEnabled()) caps |= CAP_TWO_SIDE_LIGHTING;
  }
  if (const FogImpl* fog = app->getFog().get()) {
    if (fog->getMode() == FogImpl::LINEAR) caps |= CAP_FOG_LINEAR;
    if (fog->getMode() == FogImpl::EXPONENTIAL) caps |= CAP_FOG_EXP;
    if (fog->getMode() == FogImpl::EXPONENTIAL_SQUARED) caps |= CAP_FOG_EXP2;
  }
  const CompositingModeImpl* compositing = app->getCompositingMode().get();
  if (compositing != nullptr && compositing->getAlphaThreshold() != 0.0f) caps |= CAP_ALPHA_TEST;
  if (app->isSkinned()) caps |= CAP_SKINNING;
  return caps;
}

uint32_t CalcShaderHash(uint32_t seed, const ExteriorImpl* app, int32_t mode, Texture2DImpl* const textures[8],
                        const EmulationLightCounts* lights) {
  uint32_t h = hashCombine(0x4E67C6A7u, seed);
  h = hashCombine(h, getEmulationShaderProgramCaps(app, mode, textures));
  // Light counts matter only with a material. Leaving them out otherwise lets unlit appearances
  // share a program under different lights.
  if (app != nullptr && app->getMaterial()) {
    for (int32_t i = 0; i < 4; ++i) h = hashCombine(h, lights != nullptr ? uint32_t(lights->counts[i]) : 0u);
  }
  // Takes in all eight units, although code is generated for the first SAMPLED_UNITS only; a
  // texture on a higher unit therefore gives another key for the same text.
  for (int32_t unit = 0; unit < 8; ++unit) {
    const Texture2DImpl* texture = textures[unit];
    if (texture == nullptr) continue;
    h = hashCombine(h, uint32_t(unit));
    h = hashCombine(h, uint32_t(texture->getBlending()));
    h = hashCombine(h, uint32_t(texture->getImageBase()->getFormat()));
    // Hashes the exact bits while the shader text has three decimals, so 0.5001 and 0.5002 get
    // separate keys for equal code.
    if (texture->getLodBias() != 0.0f) h = hashCombine(h, floatBits(texture->getLodBias()));
    if (const TextureCombinerImpl* combiner = texture->getCombiner().get()) {
      const int32_t colourFunction = combiner->getColorFunction();
      const int32_t alphaFunction = combiner->getAlphaFunction();
      h = hashCombine(h, uint32_t(colourFunction));
      h = hashCombine(h, uint32_t(alphaFunction));
      h = hashCombine(h, uint32_t(combiner->getColorSource(0)));
      h = hashCombine(h, uint32_t(combiner->getAlphaSource(0)));
      // Only operands that the function reads are hashed: REPLACE uses the first, INTERPOLATE all
      // three, the others two. This must stay in step with appendCombine.
      if (colourFunction != ITextureCombiner::REPLACE) h = hashCombine(h, uint32_t(combiner->getColorSource(1)));
      if (colourFunction == ITextureCombiner::INTERPOLATE) h = hashCombine(h, uint32_t(combiner->getColorSource(2)));
      if (alphaFunction != ITextureCombiner::REPLACE) h = hashCombine(h, uint32_t(combiner->getAlphaSource(1)));
      if (alphaFunction == ITextureCombiner::INTERPOLATE) h = hashCombine(h, uint32_t(combiner->getAlphaSource(2)));
    }
  }
  // The mode picks the templates, and the capability bits do not tell sprite, background and
  // geometry apart.
  h = hashCombine(h, uint32_t(mode));
  h = hashCombine(h, app != nullptr && app->isSkinned() ? app->getBoneCount() : 0u);
  return h;
}

std::string getEmulationShader(const ExteriorImpl* app, uint32_t caps, Texture2DImpl* const textures[8],
                               const EmulationLightCounts* lights, bool vertex, const char* templateText) {
  std::string text = templateText;
  std::string defines;
  if (caps & CAP_LIGHTING) defines += "#define USE_LIGHTING\n";
  if (caps & CAP_TWO_SIDE_LIGHTING) defines += "#define USE_TWO_SIDE_LIGHTING\n";
  if (caps & CAP_TEXTURE0) defines += "#define USE_TEXTURE0\n";
  if (caps & CAP_TEXTURE1) defines += "#define USE_TEXTURE1\n";
  // One fog formula at most is defined, together with the common USE_FOG switch.
  if (caps & CAP_FOG_LINEAR) {
    defines += "#define USE_FOG\n#define USE_FOG_LINEAR\n";
  } else if (caps & CAP_FOG_EXP) {
    defines += "#define USE_FOG\n#define USE_FOG_EXP\n";
  } else if (caps & CAP_FOG_EXP2) {
    defines += "#define USE_FOG\n#define USE_FOG_EXP2\n";
  }
  if (caps & CAP_COLOR_TRACKING) defines += "#define USE_COLOR_TRACKING\n";
  if (caps & CAP_POINTSIZE) defines += "#define USE_POINTSIZE\n";
  // Bones move vertices only, so the fragment source gets no skinning defines.
  if (vertex && (caps & CAP_SKINNING) != 0) {
    // A GLSL array needs at least one element, and the renderer sends at
    // most MAX_SKINNING_BONES matrices.
    const uint32_t bones = app != nullptr ? app->getBoneCount() : 0u;
    // A count of 0 declares 1 element, and a count above MAX_SKINNING_BONES declares that maximum.
    const int32_t declared = int32_t(std::clamp<uint32_t>(bones, 1u, uint32_t(MAX_SKINNING_BONES)));
    defines += "#define USE_SKINNING\n";
    appendFormat(defines, "#define SKINNED_BONE_COUNT %d\n", declared);
  }
  replaceMarker(text, "//<put_defines_here>", defines);
  if (vertex) {
    // Without lights the marker stays in the text, where GLSL reads it as a comment.
    if (lights != nullptr) replaceMarker(text, "//<put_light_calculations>", lightCode(*lights));
  } else {
    replaceMarker(text, "//<put_tex_processing_here>", textureCode(caps, textures));
  }
  return text;
}

const char* emulationVertexTemplate(int32_t mode) {
  if (mode == EMULATION_SPRITE) return g_szFixedSpriteVSSource;
  if (mode == EMULATION_BACKGROUND) return g_szFixedBackgroundVSSource;
  // Point sprites share this template with ordinary geometry and differ through the USE_POINTSIZE
  // define.
  return g_szFixedVSSource;
}

const char* emulationFragmentTemplate(int32_t mode) {
  if (mode == EMULATION_SPRITE) return g_szFixedSpriteFSSource;
  if (mode == EMULATION_BACKGROUND) return g_szFixedBackgroundFSSource;
  return g_szFixedFSSource;
}

}  // namespace qv
