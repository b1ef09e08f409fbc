// Colour over a particle's life and the sprite texture (or atlas tile) it
// shows. The effect factories fill the lists (colour units, textures,
// atlases) before handing the strategies to a particle system.
//
// Empty lists are allowed: a colour strategy without units draws white
// (start and end (1, 1, 1, 1)), a tile list without entries gives tile 1,
// and a texture strategy without textures binds none, instead of reading
// past the end of an empty list.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "ozm_Vector.h"
#include "ps_ParticleAttribute.h"
#include "ps_Program.h"
#include "ps_Random.h"
#include "qv_MemoryObjectBase.h"
#include "qv_ShaderUniforms.h"
#include "qv_Texture2D.h"
#include "qv_VertexBuffer.h"

namespace qv {

struct Color {
  float r = 1.0f;
  float g = 1.0f;
  float b = 1.0f;
  float a = 1.0f;
};

// A start and an end colour; each particle's copy is darkened by up to
// colorVariation and made more transparent by up to alphaVariation.
class ColorUnit {
 public:
  ColorUnit() = default;
  ColorUnit(const Color& start, const Color& end, float colorVariation, float alphaVariation)
      : startColor(start), endColor(end), colorVariation(colorVariation), alphaVariation(alphaVariation) {}
  void getRandomStartColor(Color& out) const { vary(startColor, out); }
  void getRandomEndColor(Color& out) const { vary(endColor, out); }

  Color startColor;
  Color endColor;
  float colorVariation = 0.0f;
  float alphaVariation = 0.0f;

 private:
  void vary(const Color& colour, Color& out) const;
};

class ColorStrategyImpl : public MemoryObject, public ProgramGenerator {
 public:
  ~ColorStrategyImpl() override = default;
  virtual void initUniforms(boost::intrusive_ptr<ShaderUniformsImpl>) {}
  virtual void setUniform(boost::intrusive_ptr<ShaderUniformsImpl>, float) {}
  virtual void initAttribute(boost::intrusive_ptr<VertexBufferImpl> buffer, uint32_t count) = 0;
  virtual void setAttribute(uint32_t index) = 0;
  virtual void setAttr() = 0;
  virtual void setAttr(uint32_t index) = 0;
  virtual void copyArrays() = 0;
  // False when there is no complete copy.
  virtual bool restoreArrays() = 0;

  void add(const Color& start, const Color& end, float colorVariation, float alphaVariation);
  // An index outside the list is ignored.
  void remove(int32_t index);
  void setColor(int32_t index) { current = index; }
  void setNextColor();
  void setRandomColor() { current = Random_Int(0, units.size()); }
  // The current unit; white when the list is empty or `current` lies
  // outside it.
  ColorUnit getElem() const;

  uint32_t count = 0;
  ozm_Vector<ColorUnit> units;
  int32_t current = 0;
};

// One unit for all particles, sent as uniforms; per particle only a
// darkening factor. With a period the unit advances once per period.
class ColorUniformImpl : public ColorStrategyImpl {
 public:
  void updateProgram(Program& program) override;
  void initUniforms(boost::intrusive_ptr<ShaderUniformsImpl> uniforms) override;
  void setUniform(boost::intrusive_ptr<ShaderUniformsImpl> uniforms, float time) override;
  void initAttribute(boost::intrusive_ptr<VertexBufferImpl> buffer, uint32_t count) override;
  void setAttribute(uint32_t index) override;
  void setAttr() override;
  void setAttr(uint32_t index) override;
  void copyArrays() override { colorData.copy(); }
  bool restoreArrays() override { return colorData.restore(); }
  // Takes the next unit when `time` has passed a multiple of the period
  // since the last call.
  void nextUniformColor(float time);

  // Seconds; 0 never switches.
  float period = 0.0f;
  // g_vColor: (1 - v, 1 - v, 1 - w, 1 - w) per particle.
  ParticleAttribute colorData;
  float phase = 0.0f;
  int32_t startUniform = -1;
  int32_t endUniform = -1;

 private:
  void draw(float* record) const;
};

// A random unit per particle, its colours as attributes.
class ColorAttributeImpl : public ColorStrategyImpl {
 public:
  void updateProgram(Program& program) override;
  void initAttribute(boost::intrusive_ptr<VertexBufferImpl> buffer, uint32_t count) override;
  void setAttribute(uint32_t index) override;
  void setAttr() override;
  void setAttr(uint32_t index) override;
  void copyArrays() override;
  bool restoreArrays() override;

  ParticleAttribute startData;
  ParticleAttribute endData;

 private:
  void draw(float* start, float* end);
};

// One cell of an atlas; id k (1-based) is element k - 1 of its unit.
class TileImpl : public MemoryObject {
 public:
  TileImpl(uint32_t row, uint32_t col, uint32_t id) : row(row), col(col), id(id) {}
  uint32_t getRow() const { return row; }
  uint32_t getCol() const { return col; }
  uint32_t getID() const { return id; }

  uint32_t row;
  uint32_t col;
  uint32_t id;
};

// A texture atlas of columns x rows cells and the tile ids it may use.
class TextureUnitImpl : public MemoryObject {
 public:
  TextureUnitImpl(boost::intrusive_ptr<Texture2DImpl> texture, uint32_t columns, uint32_t rows,
                  const int32_t* tileNumbers, int32_t tileNumberCount);
  void addTile(uint32_t row, uint32_t col, uint32_t id);
  // Null when the tile list is empty or names an id the atlas lacks.
  boost::intrusive_ptr<TileImpl> getRandomTile() const;
  boost::intrusive_ptr<TileImpl> getNextTile();
  boost::intrusive_ptr<TileImpl> getCurTile() const { return getTile(position); }
  boost::intrusive_ptr<TileImpl> getTile(int32_t i) const;

  ozm_Vector<boost::intrusive_ptr<TileImpl>> tiles;
  ozm_Vector<int32_t> tileNumbers;
  int32_t position = 0;
  boost::intrusive_ptr<Texture2DImpl> texture;
  float columns = 0.0f;
  float rows = 0.0f;
};

class TextureStrategyImpl : public MemoryObject, public ProgramGenerator {
 public:
  ~TextureStrategyImpl() override = default;
  virtual void initUniforms(boost::intrusive_ptr<ShaderUniformsImpl> uniforms) = 0;
  virtual void setUniform(boost::intrusive_ptr<ShaderUniformsImpl> uniforms, float time) = 0;
  virtual void nextTexture() {}
  virtual void nextTile() {}
  // The tile number stored in g_vLocation.w at spawn.
  virtual float getAttribute() { return 1.0f; }
};

// The whole of one texture; with several, a random one each frame.
class TextureSingleImpl : public TextureStrategyImpl {
 public:
  void updateProgram(Program& program) override { program.vertex.calculationEntierTexture(); }
  void initUniforms(boost::intrusive_ptr<ShaderUniformsImpl> uniforms) override;
  void setUniform(boost::intrusive_ptr<ShaderUniformsImpl> uniforms, float time) override;
  void add(boost::intrusive_ptr<Texture2DImpl> texture);
  // The texture chosen for this frame; null without textures.
  boost::intrusive_ptr<Texture2DImpl> getElem();

  int32_t samplerUniform = -1;
  ozm_Vector<boost::intrusive_ptr<Texture2DImpl>> textures;
  int32_t index = 0;
};

// Atlases; the current one is sent with its size. Contributes no shader
// text itself.
class TextureComposeImpl : public TextureStrategyImpl {
 public:
  void updateProgram(Program&) override {}
  void initUniforms(boost::intrusive_ptr<ShaderUniformsImpl> uniforms) override;
  void setUniform(boost::intrusive_ptr<ShaderUniformsImpl> uniforms, float time) override;
  void nextTexture() override;
  void add(boost::intrusive_ptr<Texture2DImpl> texture, uint32_t columns, uint32_t rows, const int32_t* tileNumbers,
           int32_t tileNumberCount);
  // Null without units.
  boost::intrusive_ptr<TextureUnitImpl> getCurTexture() const;
  boost::intrusive_ptr<TextureUnitImpl> getNextTexture();

  int32_t samplerUniform = -1;
  int32_t sizeUniform = -1;
  ozm_Vector<boost::intrusive_ptr<TextureUnitImpl>> units;
  int32_t currentUnit = 0;
};

// A random tile of the current atlas per particle.
class TextureAttributeImpl : public TextureComposeImpl {
 public:
  void updateProgram(Program& program) override;
  float getAttribute() override;
};

// One tile for all particles, advanced by nextTile or once per period.
class TextureUniformImpl : public TextureComposeImpl {
 public:
  void updateProgram(Program& program) override;
  void initUniforms(boost::intrusive_ptr<ShaderUniformsImpl> uniforms) override;
  void setUniform(boost::intrusive_ptr<ShaderUniformsImpl> uniforms, float time) override;
  void nextTile() override;
  void nextUniformTile(float time);

  int32_t tileUniform = -1;
  float currentTile = 1.0f;
  float phase = 0.0f;
  float period = 0.0f;
};

// The step of the periodic switches: true when `time` has passed a
// multiple of `period` since the call that stored `phase`.
bool particlePeriodElapsed(float period, float time, float& phase);

}  // namespace qv
