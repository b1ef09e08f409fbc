/*
 * Chooses the colours and texture tiles of particles and hands them to the shader. Strategies add
 * their part to the vertex program, register uniforms or attributes, and then supply values:
 * uniforms hold for the whole system, attributes for one particle. The uniform strategies step
 * through their list when a time period wraps, while the attribute strategies draw at random for
 * each particle. The init calls must come before the set calls, because they provide the uniform
 * handles and the attribute arrays. An empty list leads to a default or to null, which the callers
 * handle.
 */
#include "ps_ColorTexture.h"

#include <cmath>

#include "ozm_Error.h"

namespace qv {

// Reports a wrap of time modulo period by comparing it with the remainder kept in phase from the
// last call. With period 2, a call at 1.9 stores 1.9; at 2.1 the remainder 0.1 is smaller, so the
// period has elapsed. A call returns true at most once however far time has moved. Period 0 means
// no stepping and leaves phase untouched.
bool particlePeriodElapsed(float period, float time, float& phase) {
  if (period == 0.0f) return false;
  float p = time - period * std::trunc(time / period);
  bool elapsed = p < phase;
  phase = p;
  return elapsed;
}

// ---- colour units and strategies ---------------------------------------------------------------

void ColorUnit::vary(const Color& colour, Color& out) const {
  // One factor serves red, green and blue, so the colour darkens without changing its hue. With
  // colorVariation 0.2 the factor lies between 0.8 and 1. Alpha gets a draw of its own.
  float v = Random_Float(0.0f, colorVariation);
  out.r = colour.r * (1.0f - v);
  out.g = colour.g * (1.0f - v);
  out.b = colour.b * (1.0f - v);
  float w = Random_Float(0.0f, alphaVariation);
  out.a = colour.a * (1.0f - w);
}

void ColorStrategyImpl::add(const Color& start, const Color& end, float colorVariation, float alphaVariation) {
  OZM_REQUIRE(units.append(ColorUnit(start, end, colorVariation, alphaVariation)) != 0, KW_OZM_EXCEPTION_OUT_OF_MEMORY,
              "!units.append(unit)");
}

void ColorStrategyImpl::remove(int32_t index) {
  // An index out of range is ignored. current is not adjusted here; if it now lies past the end,
  // getElem returns a default unit until setNextColor wraps it to 0.
  if (index >= 0 && index < units.size()) units.erase(index, 1);
}

void ColorStrategyImpl::setNextColor() {
  ++current;
  // With three units, current goes from 2 to 3 and so back to 0. An empty list also ends at 0,
  // which getElem still treats as out of range.
  if (current >= units.size()) current = 0;
}

ColorUnit ColorStrategyImpl::getElem() const {
  if (current >= 0 && current < units.size()) return units[current];
  return ColorUnit();
}

void ColorUniformImpl::updateProgram(Program& program) {
  program.vertex.setDeclarationColorUniform();
  program.vertex.setImplemetsColorUniform();
}

void ColorUniformImpl::initUniforms(boost::intrusive_ptr<ShaderUniformsImpl> uniforms) {
  startUniform = uniforms->addUniform("g_vColorStart", ShaderUniformsImpl::UVT_VEC4, 0, false);
  endUniform = uniforms->addUniform("g_vColorEnd", ShaderUniformsImpl::UVT_VEC4, 0, false);
}

void ColorUniformImpl::nextUniformColor(float time) {
  if (particlePeriodElapsed(period, time, phase)) setNextColor();
}

void ColorUniformImpl::setUniform(boost::intrusive_ptr<ShaderUniformsImpl> uniforms, float time) {
  // Stepping comes first, so a period that has just elapsed shows its new colour in this call's
  // uniforms.
  nextUniformColor(time);
  ColorUnit unit = getElem();
  uniforms->setUniformValue(startUniform, unit.startColor.r, unit.startColor.g, unit.startColor.b, unit.startColor.a);
  uniforms->setUniformValue(endUniform, unit.endColor.r, unit.endColor.g, unit.endColor.b, unit.endColor.a);
}

void ColorUniformImpl::initAttribute(boost::intrusive_ptr<VertexBufferImpl> buffer, uint32_t particles) {
  count = particles;
  colorData.init(buffer, "g_vColor", 4, particles);
}

// The colours themselves travel as uniforms; a particle carries only its own brightness and alpha
// factors. The first two components share one draw and the last two share the other, so variations
// of 0 give four ones.
void ColorUniformImpl::draw(float* record) const {
  ColorUnit unit = getElem();
  float v = Random_Float(0.0f, unit.colorVariation);
  float w = Random_Float(0.0f, unit.alphaVariation);
  record[0] = 1.0f - v;
  record[1] = 1.0f - v;
  record[2] = 1.0f - w;
  record[3] = 1.0f - w;
}

// Fills the record in the array only; setAttr() without an index uploads the whole array, while
// setAttr(index) draws one new record and uploads just that.
void ColorUniformImpl::setAttribute(uint32_t index) { draw(colorData.at(index)); }

void ColorUniformImpl::setAttr() { colorData.upload(); }

void ColorUniformImpl::setAttr(uint32_t index) {
  float record[4];
  draw(record);
  colorData.uploadOne(index, record);
}

void ColorAttributeImpl::updateProgram(Program& program) {
  program.vertex.setDeclarationColorAttribute();
  program.vertex.setImplemetsColorAttribute();
}

void ColorAttributeImpl::initAttribute(boost::intrusive_ptr<VertexBufferImpl> buffer, uint32_t particles) {
  count = particles;
  startData.init(buffer, "g_vColorStart", 4, particles);
  endData.init(buffer, "g_vColorEnd", 4, particles);
}

void ColorAttributeImpl::draw(float* start, float* end) {
  // Picks the unit before getElem reads it. Start and end then come from the same unit, so a
  // particle never mixes the ends of two entries.
  setRandomColor();
  ColorUnit unit = getElem();
  Color colour;
  unit.getRandomStartColor(colour);
  start[0] = colour.r;
  start[1] = colour.g;
  start[2] = colour.b;
  start[3] = colour.a;
  unit.getRandomEndColor(colour);
  end[0] = colour.r;
  end[1] = colour.g;
  end[2] = colour.b;
  end[3] = colour.a;
}

void ColorAttributeImpl::setAttribute(uint32_t index) { draw(startData.at(index), endData.at(index)); }

void ColorAttributeImpl::setAttr() {
  startData.upload();
  endData.upload();
}

void ColorAttributeImpl::setAttr(uint32_t index) {
  float start[4];
  float end[4];
  draw(start, end);
  startData.uploadOne(index, start);
  endData.uploadOne(index, end);
}

void ColorAttributeImpl::copyArrays() {
  startData.copy();
  endData.copy();
}

bool ColorAttributeImpl::restoreArrays() {
  // The second restore is called before the && looks at the first result, so both arrays are
  // attempted even when the first one fails.
  bool restored = startData.restore();
  return endData.restore() && restored;
}

// ---- atlases -----------------------------------------------------------------------------------

TextureUnitImpl::TextureUnitImpl(boost::intrusive_ptr<Texture2DImpl> atlas, uint32_t columnCount, uint32_t rowCount,
                                 const int32_t* numbers, int32_t numberCount)
    : columns(float(columnCount)), rows(float(rowCount)) {
  // Ids start at 1 and follow the order of appending, which lets getTile find a tile at id - 1.
  // For 3 columns and 2 rows the pairs (0,0), (0,1), (1,0) get ids 1, 2 and 3, up to 6 for (2,1).
  uint32_t id = 1;
  for (uint32_t a = 0; a < columnCount; ++a)
    for (uint32_t b = 0; b < rowCount; ++b) addTile(a, b, id++);
  // Null numbers are allowed and leave the list empty, so every getTile call then returns null.
  for (int32_t i = 0; numbers != nullptr && i < numberCount; ++i)
    OZM_REQUIRE(tileNumbers.append(numbers[i]) != 0, KW_OZM_EXCEPTION_OUT_OF_MEMORY, "!tileNumbers.append(number)");
  texture = std::move(atlas);
}

void TextureUnitImpl::addTile(uint32_t row, uint32_t col, uint32_t id) {
  OZM_REQUIRE(tiles.append(makeObject<TileImpl>(row, col, id)) != 0, KW_OZM_EXCEPTION_OUT_OF_MEMORY,
              "!tiles.append(tile)");
}

// The index goes into tileNumbers, not into tiles. With the numbers {3, 1}, index 0 gives id 3 and
// so tiles[2]. Numbers that name no tile of the grid give null.
boost::intrusive_ptr<TileImpl> TextureUnitImpl::getTile(int32_t i) const {
  if (i < 0 || i >= tileNumbers.size()) return nullptr;
  int32_t id = tileNumbers[i];
  if (id < 1 || id > tiles.size()) return nullptr;
  return tiles[id - 1];
}

boost::intrusive_ptr<TileImpl> TextureUnitImpl::getRandomTile() const {
  return getTile(Random_Int(0, tileNumbers.size()));
}

boost::intrusive_ptr<TileImpl> TextureUnitImpl::getNextTile() {
  // Moves on before reading, so the tile returned is the one after the previous position, wrapping
  // to the first number at the end.
  ++position;
  if (position >= tileNumbers.size()) position = 0;
  return getTile(position);
}

// ---- texture strategies ------------------------------------------------------------------------

void TextureSingleImpl::initUniforms(boost::intrusive_ptr<ShaderUniformsImpl> uniforms) {
  samplerUniform = uniforms->addUniform("g_sTexture", ShaderUniformsImpl::UVT_SAMPLER_2D, 0, false);
}

void TextureSingleImpl::add(boost::intrusive_ptr<Texture2DImpl> texture) {
  OZM_REQUIRE(textures.append(texture) != 0, KW_OZM_EXCEPTION_OUT_OF_MEMORY, "!textures.append(texture)");
}

boost::intrusive_ptr<Texture2DImpl> TextureSingleImpl::getElem() {
  if (textures.size() == 0) return nullptr;
  // Draws anew on each call, so with two or more textures the choice can change at each
  // setUniform. A single texture needs no random number.
  index = textures.size() >= 2 ? Random_Int(0, textures.size()) : 0;
  return textures[index];
}

void TextureSingleImpl::setUniform(boost::intrusive_ptr<ShaderUniformsImpl> uniforms, float) {
  boost::intrusive_ptr<Texture2DImpl> texture = getElem();
  if (texture) uniforms->setUniformValue(samplerUniform, static_cast<TextureImpl*>(texture.get()));
}

void TextureComposeImpl::initUniforms(boost::intrusive_ptr<ShaderUniformsImpl> uniforms) {
  samplerUniform = uniforms->addUniform("g_sTexture", ShaderUniformsImpl::UVT_SAMPLER_2D, 0, false);
  sizeUniform = uniforms->addUniform("g_vCRCnt", ShaderUniformsImpl::UVT_VEC2, 0, false);
}

void TextureComposeImpl::setUniform(boost::intrusive_ptr<ShaderUniformsImpl> uniforms, float) {
  boost::intrusive_ptr<TextureUnitImpl> unit = getCurTexture();
  // Without a current unit neither uniform is written. The grid size must go along with the atlas,
  // since units may differ in columns and rows.
  if (!unit) return;
  if (unit->texture) uniforms->setUniformValue(samplerUniform, static_cast<TextureImpl*>(unit->texture.get()));
  uniforms->setUniformValue(sizeUniform, unit->columns, unit->rows);
}

void TextureComposeImpl::nextTexture() {
  ++currentUnit;
  if (currentUnit >= units.size()) currentUnit = 0;
}

void TextureComposeImpl::add(boost::intrusive_ptr<Texture2DImpl> texture, uint32_t columns, uint32_t rows,
                             const int32_t* tileNumbers, int32_t tileNumberCount) {
  OZM_REQUIRE(
      units.append(makeObject<TextureUnitImpl>(std::move(texture), columns, rows, tileNumbers, tileNumberCount)) != 0,
      KW_OZM_EXCEPTION_OUT_OF_MEMORY, "!units.append(unit)");
}

boost::intrusive_ptr<TextureUnitImpl> TextureComposeImpl::getCurTexture() const {
  if (currentUnit < 0 || currentUnit >= units.size()) return nullptr;
  return units[currentUnit];
}

boost::intrusive_ptr<TextureUnitImpl> TextureComposeImpl::getNextTexture() {
  nextTexture();
  return getCurTexture();
}

void TextureAttributeImpl::updateProgram(Program& program) {
  program.vertex.declarationTexture();
  program.vertex.calculationTileAttribute();
  program.vertex.calculationTiledTexture();
}

float TextureAttributeImpl::getAttribute() {
  boost::intrusive_ptr<TextureUnitImpl> unit = getCurTexture();
  boost::intrusive_ptr<TileImpl> tile = unit ? unit->getRandomTile() : nullptr;
  // The id is passed as a float, and 1, the first tile, stands in when no unit or tile is found.
  return tile ? float(tile->getID()) : 1.0f;
}

void TextureUniformImpl::updateProgram(Program& program) {
  program.vertex.declarationTexture();
  program.vertex.declarationTileUniform();
  program.vertex.calculationTileUniform();
  program.vertex.calculationTiledTexture();
}

void TextureUniformImpl::initUniforms(boost::intrusive_ptr<ShaderUniformsImpl> uniforms) {
  // The base registers the sampler and the grid size, which its setUniform call below writes.
  TextureComposeImpl::initUniforms(uniforms);
  tileUniform = uniforms->addUniform("g_fTile", ShaderUniformsImpl::UVT_FLOAT, 0, false);
}

void TextureUniformImpl::nextTile() {
  boost::intrusive_ptr<TextureUnitImpl> unit = getCurTexture();
  boost::intrusive_ptr<TileImpl> tile = unit ? unit->getNextTile() : nullptr;
  // When no tile is found, the last one stays in use.
  if (tile) currentTile = float(tile->getID());
}

void TextureUniformImpl::nextUniformTile(float time) {
  if (particlePeriodElapsed(period, time, phase)) nextTile();
}

void TextureUniformImpl::setUniform(boost::intrusive_ptr<ShaderUniformsImpl> uniforms, float time) {
  TextureComposeImpl::setUniform(uniforms, time);
  nextUniformTile(time);
  uniforms->setUniformValue(tileUniform, currentTile);
}

}  // namespace qv
