/*
 * Connects a shader's named maps and plain uniforms to slots in an engine uniform table. A
 * material declares its uniforms once on construction and keeps their indices by name; setMap and
 * bindTexture then go from map name to sampler name to index and write the value. Unknown names
 * and missing images end in a logged exception.
 */
#include "Materials.h"

#include <cstring>
#include <string>

#include "ozm_Error.h"
#include "qv_Storage.h"
#include "tressik_Log.h"

namespace materials {

namespace {
// Callers rely on this not returning: samplerOf and uniformIndex dereference their iterator right
// after the check.
[[noreturn]] void refuse(const std::string& text) {
  tressik::log_e("%s\n", text.c_str());
  pushException(KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, text.c_str());
}
}  // namespace

Material::Material(const Shader& shader, const boost::intrusive_ptr<qv::ShaderUniformsImpl>& uniforms)
    : shader(shader), uniforms(uniforms) {
  for (const auto& [name, params] : shader.maps) {
    (void)name;
    const std::string& sampler = params.sampler;
    // Indices are filed under the sampler's name, not the map's, so a sampler "tex0" also yields
    // "tex0_tiling" and "tex0_offset".
    uniformIndices[sampler] = uniforms->addUniform(sampler.c_str(), qv::ShaderUniformsImpl::UVT_SAMPLER_2D, 0);
    const std::string tiling = sampler + "_tiling";
    const std::string offset = sampler + "_offset";
    uniformIndices[tiling] = uniforms->addUniform(tiling.c_str(), qv::ShaderUniformsImpl::UVT_VEC2, 0);
    uniformIndices[offset] = uniforms->addUniform(offset.c_str(), qv::ShaderUniformsImpl::UVT_VEC2, 0);
  }
  for (const auto& [name, type] : shader.plainUniforms)
    uniformIndices[name] = uniforms->addUniform(name.c_str(), type, 0);
}

std::unique_ptr<Material> Material::instantiateExterior(const Shader& shader) {
  boost::intrusive_ptr<qv::ExteriorImpl> exterior(new qv::ExteriorImpl());
  exterior->setShaderProgram(shader.program);
  std::unique_ptr<Material> material(new Material(shader, new qv::ShaderUniformsImpl()));
  material->exterior = exterior;
  // The appearance and the material share one table, so values set through the material later
  // reach what is drawn.
  exterior->addShaderUniforms(material->uniforms);
  return material;
}

const std::string& Material::samplerOf(const char* map) const {
  // A null name is looked up as "", since a std::string cannot be built from null.
  auto it = shader.maps.find(map != nullptr ? map : "");
  if (it == shader.maps.end()) refuse(std::string("material: no map '") + (map ? map : "") + "' in its shader");
  return it->second.sampler;
}

int32_t Material::uniformIndex(const std::string& name) const {
  auto it = uniformIndices.find(name);
  if (it == uniformIndices.end()) refuse("material: no uniform '" + name + "' in its shader");
  return it->second;
}

void Material::setMap(const char* name, const Map& map) {
  // With no texture the earlier binding stays and only tiling and offset change.
  if (map.texture != nullptr) bindTexture(name, map.texture);
  const std::string& sampler = samplerOf(name);
  uniforms->setUniformValue(uniformIndex(sampler + "_tiling"), map.tiling[0], map.tiling[1]);
  uniforms->setUniformValue(uniformIndex(sampler + "_offset"), map.offset[0], map.offset[1]);
}

boost::intrusive_ptr<qv::Texture2DImpl> Material::bindTexture(const char* name, const char* imagePath) {
  boost::intrusive_ptr<qv::ImageBaseImpl> image = qv::StorageImpl::instance()->getImage(imagePath, true);
  // Refused before anything is bound, so the previous texture remains in place.
  if (!image) refuse(std::string("material: '") + imagePath + "' holds no image");
  boost::intrusive_ptr<qv::Texture2DImpl> texture(new qv::Texture2DImpl(image));
  texture->setFiltering(qv::ITexture::FILTER_LINEAR, qv::ITexture::FILTER_LINEAR);
  bindTexture(name, texture);
  return texture;
}

void Material::bindTexture(const char* name, const boost::intrusive_ptr<qv::Texture2DImpl>& texture) {
  // The name is resolved first; if it is refused, textures is left unchanged.
  uniforms->setUniformValue(uniformIndex(samplerOf(name)), texture);
  textures[name] = texture;
}

// The shader must declare "mask", "color0" and "color1". A missing one raises the exception
// midway, with the maps before it already set.
void setup_soccer_field_material(Material& material) {
  Map mask;
  mask.texture = "./data/textures/soccer_field/mask.png";
  mask.offset[0] = 0.5f;
  mask.offset[1] = 0.5f;
  material.setMap("mask", mask);
  Map grass;
  grass.texture = "./data/textures/soccer_field/grass.png";
  // Scales the coordinates by 32, so 0 to 1 becomes 0 to 32, while the mask keeps a tiling of 1.
  grass.tiling[0] = grass.tiling[1] = 32.0f;
  material.setMap("color0", grass);
  Map ground;
  ground.texture = "./data/textures/soccer_field/ground.png";
  ground.tiling[0] = ground.tiling[1] = 32.0f;
  material.setMap("color1", ground);
}

}  // namespace materials
