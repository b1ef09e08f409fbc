// A thin material layer over the engine's programmable appearances: a
// shader names its texture maps and plain uniforms, a material is one
// instance of it whose maps and values are set by name. Every map also has
// the uniforms "<sampler>_tiling" and "<sampler>_offset" that scale and shift
// its texture coordinates.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "qv_Exterior.h"
#include "qv_ShaderProgram.h"
#include "qv_ShaderUniforms.h"
#include "qv_Texture2D.h"

namespace materials {

struct Map {
  // Image path, or null for none.
  const char* texture = nullptr;
  float tiling[2] = {1.0f, 1.0f};
  float offset[2] = {0.0f, 0.0f};
};

class Shader {
 public:
  struct MapParams {
    std::string sampler;
  };
  virtual ~Shader() = default;

  boost::intrusive_ptr<qv::ShaderProgramImpl> program;
  std::map<std::string, MapParams> maps;
  std::map<std::string, int32_t> plainUniforms;
};

class Material {
 public:
  // Declares, in key order, each map's sampler, tiling and offset, then
  // each plain uniform, in the table. The shader is not copied: it must
  // outlive every setMap and bindTexture.
  Material(const Shader& shader, const boost::intrusive_ptr<qv::ShaderUniformsImpl>& uniforms);

  // A new appearance with the shader's program and a new uniform table.
  static std::unique_ptr<Material> instantiateExterior(const Shader& shader);

  // Binds the map's image first when it names one, then sets tiling and
  // offset.
  void setMap(const char* name, const Map& map);
  // Loads the image (linear filtering both ways) and binds it.
  boost::intrusive_ptr<qv::Texture2DImpl> bindTexture(const char* name, const char* imagePath);
  void bindTexture(const char* name, const boost::intrusive_ptr<qv::Texture2DImpl>& texture);

  // The table index of a declared uniform. A name the shader does not
  // declare is refused with the engine's illegal-argument exception: it
  // would otherwise write another uniform's slot.
  int32_t uniformIndex(const std::string& name) const;

  const Shader& shader;
  boost::intrusive_ptr<qv::ExteriorImpl> exterior;
  boost::intrusive_ptr<qv::ShaderUniformsImpl> uniforms;
  std::map<std::string, int32_t> uniformIndices;
  std::map<std::string, boost::intrusive_ptr<qv::Texture2DImpl>> textures;

 private:
  const std::string& samplerOf(const char* map) const;
};

// The grass material's three maps; the game does not draw with it.
void setup_soccer_field_material(Material& material);

}  // namespace materials
