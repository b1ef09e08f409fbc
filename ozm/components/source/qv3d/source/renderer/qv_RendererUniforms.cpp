// The internal renderer's uniforms: the names of the uniforms it feeds
// itself, an appearance's mapping from its program's uniforms to those and
// to its own user uniforms, and the values sent for each batch.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/qv_Throw.h"
#include "ozm_Log.h"
#include "ozm_Profiler.h"
#include "qv_Billboard.h"
#include "qv_GL.h"
#include "qv_Renderer.h"
#include "renderer/qv_RendererInternal.h"
#include "renderer/qv_RendererShared.h"

namespace qv {

namespace {

// The name is borrowed, not owned: it points to a string literal or into the table's m_lightNames.
struct SystemUniform {
  const char* name;
  int32_t id;
};

// The names and ids of the uniforms the renderer feeds itself, built on
// first use and never changed. It owns the generated light names, so the
// entries' name pointers stay valid for the life of the process.
class SystemUniformTable {
 public:
  SystemUniformTable();
  // A copied table's entries would still point at the names owned by the original, hence no
  // copying.
  SystemUniformTable(const SystemUniformTable&) = delete;
  SystemUniformTable& operator=(const SystemUniformTable&) = delete;

  // 0 when the name is not a system uniform.
  int32_t find(const char* name) const;

 private:
  std::vector<std::string> m_lightNames;
  std::vector<SystemUniform> m_entries;
};

SystemUniformTable::SystemUniformTable() {
  std::vector<SystemUniform>& table = m_entries;
  table = {
      {"qv_ModelViewProjectionMatrix", U_MVP},
      {"qv_ProjectionMatrix", U_PROJECTION},
      {"qv_ModelViewMatrix", U_MODELVIEW},
      {"qv_ViewMatrix", U_VIEW},
      {"qv_ModelMatrix", U_MODEL},
      {"qv_NormalMatrix", U_NORMAL},
      {"qv_ModelITMatrix", U_MODEL_IT},
  };
  std::vector<std::string>& lightNames = m_lightNames;
  // Eight lights with four names each. The entries are made in a second loop, after the last name
  // is in, because a vector that grows moves its strings and could leave earlier c_str() pointers
  // dangling.
  lightNames.reserve(32);
  for (int32_t n = 0; n < 8; ++n) {
    const std::string digit = std::to_string(n);
    lightNames.push_back("qv_light" + digit + "_position");
    lightNames.push_back("qv_light" + digit + "_color");
    lightNames.push_back("qv_light" + digit + "_attenuation_exponent");
    lightNames.push_back("qv_light" + digit + "_spotDirection_cutoff");
  }
  for (int32_t n = 0; n < 8; ++n) {
    // Names lie in groups of four per light, while ids lie in runs of eight per property. The
    // colour of light 3 is name 4 * 3 + 1 = 13 and has the id 10015 + 3 = 10018.
    table.push_back({lightNames[size_t(4 * n)].c_str(), U_LIGHT_POSITION + n});
    table.push_back({lightNames[size_t(4 * n + 1)].c_str(), U_LIGHT_COLOR + n});
    table.push_back({lightNames[size_t(4 * n + 2)].c_str(), U_LIGHT_ATTENUATION + n});
    table.push_back({lightNames[size_t(4 * n + 3)].c_str(), U_LIGHT_SPOT + n});
  }
  const SystemUniform rest[] = {
      {"qv_material_ambient", U_MATERIAL_AMBIENT},
      {"qv_material_diffuse", U_MATERIAL_DIFFUSE},
      {"qv_material_specular", U_MATERIAL_SPECULAR},
      {"qv_material_emissive", U_MATERIAL_EMISSIVE},
      {"qv_material_shininess", U_MATERIAL_SHININESS},
      {"qv_fogColor", U_FOG_COLOR},
      {"qv_fogDensity", U_FOG_DENSITY},
      {"qv_fogStart", U_FOG_START},
      {"qv_fogEnd", U_FOG_END},
      {"qv_textureMatrix_0", U_TEXTURE_MATRIX0},
      {"qv_textureMatrix_1", U_TEXTURE_MATRIX1},
      {"qv_alphaRef", U_ALPHA_REF},
      {"qv_spriteScaled", U_SPRITE_SCALED},
      {"qv_spriteCrop", U_SPRITE_CROP},
      {"qv_backgroundParams", U_BACKGROUND_PARAMS},
      {"qv_alphaFactor", U_ALPHA_FACTOR},
      {"qv_envColor0", U_ENV_COLOR0},
      {"qv_envColor1", U_ENV_COLOR1},
      {"qv_skinned_bones", U_BONES},
      {"qv_skinned_influence_count", U_INFLUENCE_COUNT},
      {"qv_texUnit0", U_TEXUNIT0},
      {"qv_texUnit1", U_TEXUNIT1},
  };
  table.insert(table.end(), std::begin(rest), std::end(rest));
}

int32_t SystemUniformTable::find(const char* name) const {
  // The prefix test spares user uniforms the walk through the table. 0 can stand for "not found"
  // because the ids start at 10000.
  if (name == nullptr || std::strncmp(name, "qv_", 3) != 0) return 0;
  for (const SystemUniform& entry : m_entries) {
    if (std::strcmp(entry.name, name) == 0) return entry.id;
  }
  return 0;
}

}  // namespace

int32_t findSystemUniform(const char* name) {
  // Built by the first call; C++ makes the initialisation of a local static thread-safe, and later
  // calls just read it.
  static const SystemUniformTable table;
  return table.find(name);
}

// Prepares GL for one batch: fixed state, program, attributes, then uniforms. Returns 1 when the
// batch can be drawn and 0 when there is no appearance, no program name or applyAttributeState
// reports 0. Shader failures are thrown instead.
int32_t RendererInternal::applyShaderAppearance(Batch* batch, ExteriorImpl* app, Context& ctx) {
  OZM_PROFILE_POINT("qv.applyShaderAppearance");
  if (app == nullptr) return 0;
  {
    OZM_PROFILE_POINT("qv.applyShaderAppearance.CMPM");
    applyCompositingMode(app->getCompositingMode().get());
    applyPolygonMode(app->getPolygonMode().get());
  }
  ShaderProgramImpl* program = app->getShaderProgram().get();
  const int32_t name = getShaderProgram(program);
  if (name == 0) return 0;
  gl::Functions& gl = frameGL();
  // Must come after getShaderProgram, which resets m_currentProgram to -1 when it builds a
  // program, and before any glUniform call, since those act on the program in use.
  if (name != m_currentProgram) {
    gl.glUseProgram(GLuint(name));
    m_currentProgram = name;
  }
  if (applyAttributeState(batch, program, ctx) == 0) return 0;

  ozm_Vector<int32_t>& mapping = app->uniformMapping();
  const ozm_Vector<ExternalSlot>& slots = program->uniforms();
  // mapping[i] says what feeds slots[i], so both must have the same length and come from the same
  // link. A relinked program may order its uniforms differently, which the size alone would not
  // show.
  if (mapping.size() != slots.size() || app->getMappingStamp() != program->getLinkStamp()) {
    OZM_PROFILE_POINT("qv.applyShaderAppearance.uniformMappings");
    mapping.clear();
    app->setMappingStamp(program->getLinkStamp());
    // Samplers get units 0, 1, 2 and so on in slot order. GL keeps uniform values with the
    // program, so the units are sent just when the mapping is built, and applyUniforms counts
    // through the slots in the same order to bind each texture to the matching unit.
    GLint sampler = 0;
    for (int32_t i = 0; i < slots.size(); ++i) {
      const ExternalSlot& slot = slots[i];
      const std::string slotName = terminated(slot.name);
      const int32_t id = findSystemUniform(slotName.c_str());
      // The ids above U_INFLUENCE_COUNT are the two texture units, the system uniforms that are
      // samplers. Another system id added after it would be treated as a sampler too.
      if (id > U_INFLUENCE_COUNT) {
        gl.glUniform1iv(slot.location, 1, &sampler);
        ++sampler;
        mapping.append(id);
        continue;
      }
      if (id != 0) {
        mapping.append(id);
        continue;
      }
      // The rest must be user uniforms, matched by length and bytes; the first of several with the
      // same name wins. Slots u_map (a sampler), qv_ModelViewProjectionMatrix and qv_texUnit0
      // would map to u_map's index, 10000 and 10059, with the samplers on units 0 and 1.
      int32_t found = -1;
      for (int32_t j = 0; j < app->getUniformCount(); ++j) {
        UniformData* data = app->getUniform(j);
        if (data != nullptr && data->name.length() == slot.name.length() &&
            std::memcmp(data->name.data(), slot.name.data(), size_t(slot.name.length())) == 0) {
          found = j;
          break;
        }
      }
      if (found < 0) {
        // The mapping stays incomplete, so the next draw tries (and fails)
        // again.
        mapping.clear();
        throwShaderError(__FILE__, __LINE__, "Failed to associate uniform: '%s' with shader", slotName.c_str());
      }
      if (slot.glType == GL_SAMPLER_2D || slot.glType == GL_SAMPLER_CUBE) {
        gl.glUniform1iv(slot.location, 1, &sampler);
        ++sampler;
      }
      mapping.append(found);
    }
  }
  {
    OZM_PROFILE_POINT("qv.applyShaderAppearance.uniforms");
    applyUniforms(app, program, ctx);
  }
  if ((m_owner->getFlags() & IRenderer::VALIDATE) != 0) {
    OZM_PROFILE_POINT("qv.applyShaderAppearance.validate");
    // GL validates a program against the current state, so this has to follow the uniforms and
    // texture bindings.
    gl.glValidateProgram(GLuint(name));
    GLint status = 0;
    gl.glGetProgramiv(GLuint(name), GL_VALIDATE_STATUS, &status);
    if (!status) {
      char log[INFO_LOG_BYTES] = {};
      readInfoLog(gl.glGetProgramInfoLog, GLuint(name), log);
      program->setInfoLog(log);
      throwShaderError(__FILE__, __LINE__, "Program validation error: %s", log);
    }
  }
  return 1;
}

void RendererInternal::updateUniformDynamicBindings(UniformData* uniform, ExteriorImpl*, Context&) {
  const int32_t kind = uniform->m_binding.kind;
  if (kind == 384 || kind == 386 || kind == 387 || kind == 388) {
    if (uniform->m_floats.size() > 0) uniform->m_floats[0] = 0.0f;
  } else if (kind == 393) {
    // The light is the first bound object. If there is none, or it is of another type, the cast
    // gives null and the uniform keeps its last values.
    const LightImpl* light = uniform->m_binding.m_objects.length() > 0
                                 ? dynamic_cast<const LightImpl*>(uniform->m_binding.m_objects[0].get())
                                 : nullptr;
    if (light != nullptr && uniform->m_floats.size() >= 3) {
      // Unlike the colour sent by sendLightUniform, the intensity is not capped here: colour (1,
      // 0.5, 0) at intensity 2 gives (2, 1, 0).
      for (int k = 0; k < 3; ++k) uniform->m_floats[k] = light->getColor()[k] * light->getIntensity();
    }
  }
}

void RendererInternal::applyUniforms(ExteriorImpl* app, ShaderProgramImpl* program, Context& ctx) {
  gl::Functions& gl = frameGL();
  ozm_Vector<int32_t>& mapping = app->uniformMapping();
  const ozm_Vector<ExternalSlot>& slots = program->uniforms();
  // Counts samplers as they are met, system and user ones alike, to retrace the units handed out
  // when the mapping was built.
  int32_t textureUnit = 0;
  for (int32_t i = 0; i < mapping.size(); ++i) {
    const int32_t entry = mapping[i];
    const ExternalSlot& slot = slots[i];
    const GLint location = slot.location;
    if (entry == U_MVP) {
      // The one most programs have, inline.
      TransformBlock& t = *ctx.transform;
      if (!(t.validBits & TransformBlock::MVP_VALID))
        sendSystemUniform(entry, slot, ctx, textureUnit);
      else
        gl.glUniformMatrix4fv(location, 1, GL_FALSE, elementsOf(t.modelViewProjection));
      continue;
    }
    // Smaller entries are indices into the appearance's user uniforms, so the two kinds stay apart
    // as long as there are fewer than 10000 of those.
    if (entry >= 10000) {
      sendSystemUniform(entry, slot, ctx, textureUnit);
      continue;
    }
    UniformData* u = app->getUniform(entry);
    if (u == nullptr) continue;
    updateUniformDynamicBindings(u, app, ctx);
    // A size of 0 marks a plain uniform, which GL wants as a count of 1.
    const GLsizei count = u->m_size > 0 ? u->m_size : 1;
    const float* f = u->m_floats.data();
    const GLint* n = u->m_ints.data();
    // The codes are those of typeCodeOf. Booleans go through the integer calls along with the ints
    // of the same width, and matrices are sent untransposed because they are stored by columns.
    switch (u->m_type) {
      case 320: gl.glUniform1fv(location, count, f); break;
      case 321:
      case 322: gl.glUniform1iv(location, count, n); break;
      case 323: gl.glUniform2fv(location, count, f); break;
      case 324: gl.glUniform3fv(location, count, f); break;
      case 325: gl.glUniform4fv(location, count, f); break;
      case 326:
      case 329: gl.glUniform2iv(location, count, n); break;
      case 327:
      case 330: gl.glUniform3iv(location, count, n); break;
      case 328:
      case 331: gl.glUniform4iv(location, count, n); break;
      case 332: gl.glUniformMatrix2fv(location, count, GL_FALSE, f); break;
      case 333: gl.glUniformMatrix3fv(location, count, GL_FALSE, f); break;
      case 334: gl.glUniformMatrix4fv(location, count, GL_FALSE, f); break;
      case 336:
      case 337: {
        // No value is sent, as the sampler already holds its unit. The unit is used up even when
        // there is no texture, so that later samplers stay in step. From the ninth sampler on,
        // applyTexture throws.
        applyTexture(textureUnit++, u->m_textures.length() > 0 ? u->m_textures[0].get() : nullptr);
        break;
      }
      default: break;
    }
  }
}

namespace {

void upper3x3(const MatrixBase& m, float out[9]) {
  const float* e = elementsOf(m);
  // The first three elements of each of the first three columns; 3, 7 and 11 are the bottom row
  // and 12 to 15 the translation column.
  static const int index[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  for (int i = 0; i < 9; ++i) out[i] = e[index[i]];
}

void transformVector(const MatrixBase& m, float v[4]) { m.transform(v[0], v[1], v[2], v[3]); }

// The batch's parts a system uniform reads; each must be there.
LightImpl* lightOf(const Context& ctx, int32_t n) {
  LightImpl* l = ctx.lights->lights[n];
  QV_REQUIRE(l, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!l"));
  return l;
}

Texture2DImpl* textureOf(const Context& ctx, int32_t n) {
  Texture2DImpl* tex = ctx.textures[n];
  QV_REQUIRE(tex, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!t"));
  return tex;
}

MaterialImpl* materialOf(const Context& ctx) {
  QV_REQUIRE(ctx.material != nullptr, KW_OZM_EXCEPTION_ILLEGAL_STATE, atPlace());
  return ctx.material;
}

FogImpl* fogOf(const Context& ctx) {
  QV_REQUIRE(ctx.fog != nullptr, KW_OZM_EXCEPTION_ILLEGAL_STATE, atPlace());
  return ctx.fog;
}

BillboardImpl* spriteOf(const Context& ctx) {
  QV_REQUIRE(ctx.sprite, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!ctx->sprite"));
  return ctx.sprite;
}

// The model-view matrix of the batch, made once per batch and kept in its
// transform block like the products below.
const MatrixBase& modelViewOf(TransformBlock& t) {
  // takeModelViewProjection uses the same valid bit, so whichever needs the matrix first makes it
  // and the other reuses it.
  if (!(t.validBits & TransformBlock::MODELVIEW_VALID)) {
    t.modelView.setProduct(*t.view, t.model);
    t.validBits |= TransformBlock::MODELVIEW_VALID;
  }
  return t.modelView;
}

// The transform uniforms (qv_ModelViewProjectionMatrix .. qv_ModelITMatrix).
void sendMatrixUniform(gl::Functions& gl, int32_t id, GLint location, TransformBlock& t) {
  float v[9];
  if (id == U_MVP) {
    // takeModelViewProjection also sets mvpElements, which points to the shared identity array
    // when the product is flagged as the identity. That pointer is what gets sent.
    if (!(t.validBits & TransformBlock::MVP_VALID)) takeModelViewProjection(t);
    gl.glUniformMatrix4fv(location, 1, GL_FALSE, t.mvpElements);
  } else if (id == U_PROJECTION) {
    gl.glUniformMatrix4fv(location, 1, GL_FALSE, elementsOf(*t.projection));
  } else if (id == U_MODELVIEW) {
    gl.glUniformMatrix4fv(location, 1, GL_FALSE, elementsOf(modelViewOf(t)));
  } else if (id == U_VIEW) {
    gl.glUniformMatrix4fv(location, 1, GL_FALSE, elementsOf(*t.view));
  } else if (id == U_MODEL) {
    gl.glUniformMatrix4fv(location, 1, GL_FALSE, elementsOf(t.model));
  } else if (id == U_NORMAL) {
    // Normals need the inverse transpose to stay perpendicular under uneven scaling: a scale of
    // (2, 1, 1) becomes (0.5, 1, 1). For a matrix that moves as well, the inverse transpose holds
    // the translation's part in its bottom row, which upper3x3 leaves out.
    if (!(t.validBits & TransformBlock::NORMAL_VALID)) {
      t.normalMatrix.set(modelViewOf(t));
      t.normalMatrix.invert();
      t.normalMatrix.transpose();
      t.validBits |= TransformBlock::NORMAL_VALID;
    }
    upper3x3(t.normalMatrix, v);
    gl.glUniformMatrix3fv(location, 1, GL_FALSE, v);
  } else if (id == U_MODEL_IT) {
    // The same steps from the model matrix alone, for lighting in world space, kept under a valid
    // bit of its own.
    if (!(t.validBits & TransformBlock::MODEL_IT_VALID)) {
      t.modelInverseTranspose.set(t.model);
      t.modelInverseTranspose.invert();
      t.modelInverseTranspose.transpose();
      t.validBits |= TransformBlock::MODEL_IT_VALID;
    }
    upper3x3(t.modelInverseTranspose, v);
    gl.glUniformMatrix3fv(location, 1, GL_FALSE, v);
  }
}

// Light n's position in eye space, made once per draw context.
const float* lightPositionOf(const Context& ctx, int32_t n) {
  LightImpl* l = lightOf(ctx, n);
  Lights& lights = *ctx.lights;
  // Bit n tells that positionCache[n] is filled, so light 3 uses bit 8. The cached value depends
  // on the view and on the light's transform; whoever changes either must clear the bit, or the
  // old position is sent.
  if (!(lights.positionMask & (1 << n))) {
    MatrixBase m;
    m.setProduct(*ctx.transform->view, lights.transforms[n]);
    // A light with a position sits at its own origin, so transforming (0, 0, 0, 1) yields the
    // translation of view x light. A directional one uses +z instead, the direction back towards
    // the light, turned by the inverse transpose.
    float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const bool directional = l->getMode() == ILight::DIRECTIONAL;
    if (directional) {
      p[2] = 1.0f;
      p[3] = 0.0f;
      m.invert();
      m.transpose();
    }
    transformVector(m, p);
    // The inverse transpose of a translated light has a nonzero bottom
    // row, which would leave -(t.d) in w: a direction has w = 0.
    if (directional) p[3] = 0.0f;
    std::memcpy(lights.positionCache[n], p, sizeof p);
    lights.positionMask |= 1 << n;
  }
  return lights.positionCache[n];
}

// The light uniforms (qv_light<n>_position .. qv_light<n>_spotDirection_cutoff).
void sendLightUniform(gl::Functions& gl, int32_t id, GLint location, const Context& ctx) {
  if (id >= U_LIGHT_POSITION && id < U_LIGHT_COLOR) {
    gl.glUniform4fv(location, 1, lightPositionOf(ctx, id - U_LIGHT_POSITION));
  } else if (id >= U_LIGHT_COLOR && id < U_LIGHT_ATTENUATION) {
    LightImpl* l = lightOf(ctx, id - U_LIGHT_COLOR);
    // The intensity is capped at 16, scales the colour and is also passed on in w: colour (1, 0.5,
    // 0) at intensity 20 is sent as (16, 8, 0, 16).
    const float c = std::min(l->getIntensity(), 16.0f);
    const float* rgb = l->getColor();
    const float colour[4] = {rgb[0] * c, rgb[1] * c, rgb[2] * c, c};
    gl.glUniform4fv(location, 1, colour);
  } else if (id >= U_LIGHT_ATTENUATION && id < U_LIGHT_SPOT) {
    LightImpl* l = lightOf(ctx, id - U_LIGHT_ATTENUATION);
    // Four scalars share one vec4: constant, linear and quadratic attenuation in x, y and z, the
    // spot exponent in w.
    const float values[4] = {l->getConstantAttenuation(), l->getLinearAttenuation(), l->getQuadraticAttenuation(),
                             l->getSpotExponent()};
    gl.glUniform4fv(location, 1, values);
  } else if (id >= U_LIGHT_SPOT && id < U_MATERIAL_AMBIENT) {
    const int32_t n = id - U_LIGHT_SPOT;
    LightImpl* l = lightOf(ctx, n);
    MatrixBase m;
    // Not cached, unlike the position: the inverse is worked out again each time this uniform is
    // sent.
    m.setProduct(*ctx.transform->view, ctx.lights->transforms[n]);
    m.invert();
    m.transpose();
    // The light shines along its own -z, the opposite of the +z that lightPositionOf uses for a
    // directional light.
    float d[4] = {0.0f, 0.0f, -1.0f, 0.0f};
    transformVector(m, d);
    // Replaces whatever the transform left in w. The angle is in degrees, and the shader gets its
    // cosine, ready to compare with a dot product: 60 degrees gives 0.5.
    d[3] = std::cos(l->getSpotAngle() * 3.1415927f / 180.0f);
    gl.glUniform4fv(location, 1, d);
  }
}

// The material and fog uniforms (qv_material_ambient .. qv_fogEnd).
void sendMaterialOrFogUniform(gl::Functions& gl, int32_t id, GLint location, const Context& ctx) {
  if (id >= U_MATERIAL_AMBIENT && id <= U_MATERIAL_EMISSIVE) {
    // In the order of the uniform ids, which is not numeric order: specular comes third with 8192
    // and emissive fourth with 4096. U_MATERIAL_SPECULAR, 10041, picks targets[2].
    static const int32_t targets[4] = {1024, 2048, 8192, 4096};
    gl.glUniform4fv(location, 1, materialOf(ctx)->getColorValues(targets[id - U_MATERIAL_AMBIENT]));
  } else if (id == U_MATERIAL_SHININESS) {
    const float shininess = materialOf(ctx)->getShininess();
    gl.glUniform1fv(location, 1, &shininess);
  } else if (id == U_FOG_COLOR) {
    gl.glUniform3fv(location, 1, fogOf(ctx)->getColor());
  } else if (id == U_FOG_DENSITY || id == U_FOG_START || id == U_FOG_END) {
    FogImpl* f = fogOf(ctx);
    const float value = id == U_FOG_DENSITY ? f->getDensity()
                        : id == U_FOG_START ? f->getNearDistance()
                                            : f->getFarDistance();
    gl.glUniform1fv(location, 1, &value);
  }
}

// The skinning bones. At most MAX_SKINNING_BONES matrices fit the buffer
// and the generated shaders' bone array; more are not sent (the first time
// logged, which clampLogged remembers), and not past the array the program
// declares.
void sendBones(gl::Functions& gl, const ExternalSlot& slot, const Context& ctx, bool& clampLogged) {
  QV_REQUIRE(ctx.bones, KW_OZM_EXCEPTION_ILLEGAL_STATE, failedCheck("!ctx->bones"));
  float bones[MAX_SKINNING_BONES * 16];
  if (ctx.bones->length() > MAX_SKINNING_BONES && !clampLogged) {
    clampLogged = true;
    ozm_log_internal(0, "Skinning: %d bone matrices, only the first %d are sent\n", int(ctx.bones->length()),
                     int(MAX_SKINNING_BONES));
  }
  int32_t count = std::min<int32_t>(ctx.bones->length(), MAX_SKINNING_BONES);
  // The array size is the one GL reported for the program, so 20 bones against a declared array of
  // 12 send 12 at most.
  if (slot.arraySize > 0) count = std::min<int32_t>(count, slot.arraySize);
  for (int32_t b = 0; b < count; ++b) {
    // A missing bone still fills its place in the array; skipping it would shift the later bones
    // away from the indices the vertices use.
    const MatrixImpl* bone = (*ctx.bones)[b].get();
    static const MatrixBase identity;
    std::memcpy(bones + 16 * b, elementsOf(bone != nullptr ? *bone : identity), 16 * sizeof(float));
  }
  gl.glUniformMatrix4fv(slot.location, count, GL_FALSE, bones);
}

// The uniforms of the batch's textures, sprite, background and node
// (qv_textureMatrix_0 .. qv_skinned_influence_count, but the bones).
void sendDrawUniform(gl::Functions& gl, int32_t id, GLint location, Context& ctx, const RendererImpl& owner) {
  if (id == U_TEXTURE_MATRIX0 || id == U_TEXTURE_MATRIX1) {
    MatrixBase m;
    textureOf(ctx, id - U_TEXTURE_MATRIX0)->getCompositeTransform(&m);
    gl.glUniformMatrix4fv(location, 1, GL_FALSE, elementsOf(m));
  } else if (id == U_ALPHA_REF) {
    gl.glUniform1fv(location, 1, &ctx.alphaThreshold);
  } else if (id == U_SPRITE_SCALED) {
    const GLint scaled = spriteOf(ctx)->isScaled() ? 1 : 0;
    gl.glUniform1iv(location, 1, &scaled);
  } else if (id == U_SPRITE_CROP) {
    float v[4];
    // The crop factors depend on the viewport as well as on the sprite, which is why the renderer
    // is passed in.
    spriteCropFactors(*spriteOf(ctx), owner.getViewportWidth(), owner.getViewportHeight(), v);
    gl.glUniform4fv(location, 1, v);
  } else if (id == U_BACKGROUND_PARAMS) {
    gl.glUniform4fv(location, 1, ctx.backgroundParams);
  } else if (id == U_ALPHA_FACTOR) {
    // A batch without a node counts as fully opaque.
    const float factor = ctx.node != nullptr ? ctx.node->getTotalAlphaFactor() : 1.0f;
    gl.glUniform1fv(location, 1, &factor);
  } else if (id == U_ENV_COLOR0 || id == U_ENV_COLOR1) {
    gl.glUniform4fv(location, 1, textureOf(ctx, id - U_ENV_COLOR0)->getBlendColor());
  } else if (id == U_INFLUENCE_COUNT) {
    const GLint influences = ctx.influenceCount;
    gl.glUniform1iv(location, 1, &influences);
  }
}

}  // namespace

void RendererInternal::sendSystemUniform(int32_t id, const ExternalSlot& slot, Context& ctx, int32_t& textureUnit) {
  gl::Functions& gl = frameGL();
  const GLint location = slot.location;
  // The tests rely on the order of the ids in the enum and on one another: each range starts where
  // the test before it ended. A new id has to be placed inside the range of the function that
  // sends it.
  if (id <= U_MODEL_IT) {
    sendMatrixUniform(gl, id, location, *ctx.transform);
  } else if (id < U_MATERIAL_AMBIENT) {
    sendLightUniform(gl, id, location, ctx);
  } else if (id <= U_FOG_END) {
    sendMaterialOrFogUniform(gl, id, location, ctx);
  } else if (id == U_BONES) {
    sendBones(gl, slot, ctx, m_bonesClampLogged);
  } else if (id == U_TEXUNIT0 || id == U_TEXUNIT1) {
    // The id picks the texture, not the unit. If qv_texUnit1 is the first sampler among the slots,
    // ctx.textures[1] goes to unit 0, the unit that sampler was given when the mapping was built.
    applyTexture(textureUnit++, ctx.textures[id - U_TEXUNIT0]);
  } else {
    sendDrawUniform(gl, id, location, ctx, *m_owner);
  }
}

}  // namespace qv
