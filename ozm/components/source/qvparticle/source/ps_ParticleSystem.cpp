/*
 * Builds and runs a particle system drawn as point sprites. initialize copies the description,
 * createMesh sets up uniforms, shaders and vertex arrays, and createParticles draws a first state
 * for each particle and uploads it. From then on update sends the clock and other uniforms, while
 * updateParticles gives new values to particles that are due; the shaders work from birth times
 * and attributes, so the other particles need no upload. CPU buffers stand beside the vertex
 * arrays, and copyArrays and restoreArrays save and bring back the CPU side.
 */
#include "ps_ParticleSystem.h"

#include "ozm_Error.h"
#include "ozm_Log.h"
#include "qv_FragmentShader.h"
#include "qv_IndexBuffer.h"
#include "qv_VertexShader.h"

namespace qv {

namespace {

// Record layouts: location is x, y, z and the texture strategy's value; SSL is start size, end
// size and spin; life is birth time and lifetime. Code below indexes these slots directly.
constexpr int32_t kLocationComponents = 4;
constexpr int32_t kSSLComponents = 3;
constexpr int32_t kLifeComponents = 2;

// Grows an owning buffer to at least `floats`; never shrinks, so a system
// that is built again reuses its storage.
void growParticleBuffer(m3g_MemBuffer<float>& buffer, int32_t floats) {
  if (buffer.length() >= floats) return;
  m3g_MemBuffer<float> grown(floats);
  OZM_REQUIRE(grown.length() == floats, KW_OZM_EXCEPTION_OUT_OF_MEMORY, "!buffer.grow(floats)");
  // Old contents are not carried over, so the caller has to refill the buffer.
  buffer = grown;
}

void uploadParticleArray(const boost::intrusive_ptr<VertexArrayImpl>& array, m3g_MemBuffer<float>& data, uint32_t count,
                         int32_t components) {
  if (count == 0) return;
  // The buffer may be longer than needed after an earlier, larger build, so only the first count
  // records are wrapped.
  array->set(0, int32_t(count), m3g_MemBuffer<float>(data.data(), int32_t(count) * components, false));
}

void uploadParticleRecord(const boost::intrusive_ptr<VertexArrayImpl>& array, uint32_t index, float* record,
                          int32_t components) {
  array->set(int32_t(index), 1, m3g_MemBuffer<float>(record, components, false));
}

boost::intrusive_ptr<VertexArrayImpl> particleFloatArray(uint32_t count, int32_t components) {
  return makeObject<VertexArrayImpl>(int32_t(count), components, int32_t(IVertexArray::FLOAT));
}

}  // namespace

ParticleSystemInfo::~ParticleSystemInfo() {
  colorStrategy.reset();
  emissionStrategy.reset();
  textureStrategy.reset();
  emitter.reset();
  controllers.clear();
  motionStrategy.reset();
}

// Spin and sprite sampling: the rotate and clamp sub-slots must be filled
// before alphaCalculateRotate, which consumes them.
static void addSpinAndSampling(bool spinOn, bool spinLight, Program& program) {
  // spinLight matters only while spin is on. Exactly one of the two alpha steps is added.
  if (spinOn) {
    program.vertex.spinDeclaration();
    program.fragment.spinDeclaration();
    program.vertex.calculationSpin();
    if (spinLight) {
      program.fragment.setSpinRotate();
      program.fragment.setSpinLight();
      program.fragment.setSpinClamp();
    }
    program.fragment.alphaCalculateRotate();
  } else {
    program.fragment.alphaCalculate();
  }
}

// Collects shader text from the controllers and the four strategies, with spin and sampling last.
// The strategies are dereferenced unchecked, so the description has to supply all four.
void generateParticleProgram(const ParticleSystemInfo& info, Program& program) {
  for (int32_t i = 0; i < info.controllers.size(); ++i) info.controllers[i]->updateProgram(program);
  info.motionStrategy->updateProgram(program);
  info.colorStrategy->updateProgram(program);
  info.textureStrategy->updateProgram(program);
  info.emissionStrategy->updateProgram(program);
  addSpinAndSampling(info.spinOn(), info.spinLight, program);
}

ParticleSystemImpl::ParticleSystemImpl() {
  uniforms = makeObject<ShaderUniformsImpl>();
  vertexBuffer = makeObject<VertexBufferImpl>();
  compositingMode = makeObject<CompositingModeImpl>();
}

ParticleSystemImpl::~ParticleSystemImpl() = default;

// The order matters: count must be set before createMesh, which sizes the index buffer and vertex
// arrays by it, and createParticles writes into the buffers that createMesh allocates.
void ParticleSystemImpl::initialize(ParticleSystemInfo description) {
  info = description;
  alpha = info.initialAlpha;
  count = info.particleCount;
  createMesh();
  createParticles();
}

void ParticleSystemImpl::updateProgram(Program& program) const {
  addSpinAndSampling(info.spinOn(), info.spinLight, program);
}

boost::intrusive_ptr<ShaderProgramImpl> ParticleSystemImpl::makeShaderProgram(
    const ozm_BasicString<char>& vertexText, const ozm_BasicString<char>& fragmentText) {
  return makeObject<ShaderProgramImpl>(makeObject<VertexShaderImpl>(vertexText),
                                       makeObject<FragmentShaderImpl>(fragmentText));
}

boost::intrusive_ptr<ExteriorImpl> ParticleSystemImpl::makeShaderAppearance(
    const ozm_BasicString<char>& vertexText, const ozm_BasicString<char>& fragmentText,
    const boost::intrusive_ptr<ShaderUniformsImpl>& table) {
  auto appearance = makeObject<ExteriorImpl>();
  appearance->setShaderProgram(makeShaderProgram(vertexText, fragmentText));
  appearance->addShaderUniforms(table);
  return appearance;
}

void ParticleSystemImpl::createMesh() {
  initUniforms();
  Program program;
  generateParticleProgram(info, program);
  auto appearance = makeShaderAppearance(program.vertex.getProgram(), program.fragment.getProgram(), uniforms);

  compositingMode->setBlending(info.alphaBlending ? CompositingModeImpl::ALPHA : CompositingModeImpl::ALPHA_ADD);
  compositingMode->setAlphaWriteEnable(true);
  // Particles blend with what is behind them. Writing depth would let a near sprite cut out those
  // drawn after it, and with the test off they are not hidden by other geometry either.
  compositingMode->setDepthWriteEnable(false);
  compositingMode->setDepthTestEnable(false);
  appearance->setCompositingMode(compositingMode);
  appearance->setDepthSortEnable(true);

  initializeAttribute();

  // One point sprite per particle starting at vertex 0, so particle i is vertex i in each
  // attribute array.
  auto points = makeObject<IndexBufferImpl>(int32_t(IndexBufferImpl::POINT_SPRITES), int32_t(count), 0);
  mesh = makeObject<MeshImpl>(1u, 0u);
  mesh->setVertexBuffer(vertexBuffer);
  mesh->setIndexBuffer(0, points);
  mesh->setExterior(0, appearance);
}

// Registers the uniforms and keeps the handles that update uses, so it has to run before the first
// update. The names must match the generated shader text.
void ParticleSystemImpl::initUniforms() {
  timeUniform = uniforms->addUniform("g_fTime", ShaderUniformsImpl::UVT_FLOAT, 0, false);
  emissionUniform = uniforms->addUniform("g_fEmissionUniform", ShaderUniformsImpl::UVT_FLOAT, 0, false);
  alphaUniform = uniforms->addUniform("g_fAlpha", ShaderUniformsImpl::UVT_FLOAT, 0, false);
  sizeScaleUniform = uniforms->addUniform("g_fPSSScale", ShaderUniformsImpl::UVT_FLOAT, 0, false);
  // update does not write this scale, so it needs a starting value here; it changes only through
  // setUniformPointSpriteSizeScale.
  uniforms->setUniformValue(sizeScaleUniform, 1.0f);
  // Registered only with spin on; update tests the same condition before it uses the handle.
  if (info.spinOn()) spinSpeedUniform = uniforms->addUniform("g_fSpinSpeed", ShaderUniformsImpl::UVT_FLOAT, 0, false);
  info.textureStrategy->initUniforms(uniforms);
  for (int32_t i = 0; i < info.controllers.size(); ++i) info.controllers[i]->initUniforms(uniforms);
  info.colorStrategy->initUniforms(uniforms);
  whUniform = uniforms->addUniform("g_vWH", ShaderUniformsImpl::UVT_VEC2, 0, false);
  info.motionStrategy->initUniforms(uniforms);
}

void ParticleSystemImpl::initializeAttribute() {
  growParticleBuffer(locationData, int32_t(count) * kLocationComponents);
  growParticleBuffer(sslData, int32_t(count) * kSSLComponents);
  growParticleBuffer(lifeData, int32_t(count) * kLifeComponents);
  // Unlike the CPU buffers, the vertex arrays are made anew for the exact particle count.
  locationArray = particleFloatArray(count, kLocationComponents);
  sslArray = particleFloatArray(count, kSSLComponents);
  lifeArray = particleFloatArray(count, kLifeComponents);
  vertexBuffer->setAttribute(ozm_BasicString<char>("g_vLocation", -1), locationArray, false);
  vertexBuffer->setAttribute(ozm_BasicString<char>("g_vSSL", -1), sslArray, false);
  vertexBuffer->setAttribute(ozm_BasicString<char>("g_vLife", -1), lifeArray, false);
  info.motionStrategy->initAttribute(vertexBuffer, count);
  for (int32_t i = 0; i < info.controllers.size(); ++i) info.controllers[i]->initAttribute(vertexBuffer, count);
  info.colorStrategy->initAttribute(vertexBuffer, count);
}

float ParticleSystemImpl::drawLife() const {
  const EmissionStrategyImpl& emission = *info.emissionStrategy;
  // Equal or reversed limits give lifeMin without a random draw: 2 and 2 give 2, while 1 and 3
  // give a value in that range.
  return emission.lifeMin < emission.lifeMax ? Random_Float(emission.lifeMin, emission.lifeMax) : emission.lifeMin;
}

float ParticleSystemImpl::drawSpin() const {
  float spin = info.spinMin < info.spinMax ? Random_Float(info.spinMin, info.spinMax) : info.spinMin;
  // The spin limits are converted after the draw, so spinMin and spinMax are in the unit
  // particleRadians takes.
  return particleRadians(spin);
}

// Draws the full starting state of one particle into the CPU records. Nothing reaches the vertex
// arrays until createParticles uploads them.
void ParticleSystemImpl::setVertexArray(uint32_t index, uint32_t) {
  const float* p = info.emitter->getLocation();
  float* location = locationData.data() + size_t(index) * kLocationComponents;
  location[0] = p[0];
  location[1] = p[1];
  location[2] = p[2];
  location[3] = info.textureStrategy->getAttribute();
  float* life = lifeData.data() + size_t(index) * kLifeComponents;
  // The current clock becomes the birth time, which the respawn test later compares with time.
  life[0] = time;
  life[1] = drawLife();
  info.motionStrategy->setAttribute(index);
  for (int32_t i = 0; i < info.controllers.size(); ++i) info.controllers[i]->setAttribute(index);
  float* ssl = sslData.data() + size_t(index) * kSSLComponents;
  if (info.sizeVariation != 0.0f) {
    // Start and end size get separate random extras here: with sizes 10 and 4 and a variation of
    // 2, a particle may run from 11.5 to 4.3.
    ssl[0] = info.sizeStart + Random_Float(0.0f, info.sizeVariation);
    ssl[1] = info.sizeEnd + Random_Float(0.0f, info.sizeVariation);
  } else {
    ssl[0] = info.sizeStart;
    ssl[1] = info.sizeEnd;
  }
  ssl[2] = drawSpin();
  info.colorStrategy->setAttribute(index);
}

// Shared by createParticles and restoreArrays. The location array also serves as the mesh
// positions, with scale 1 and no bias, so the values are used unscaled.
void ParticleSystemImpl::uploadSpawnArrays() {
  uploadParticleArray(locationArray, locationData, count, kLocationComponents);
  vertexBuffer->setPositions(locationArray, 1.0f, nullptr);
  uploadParticleArray(lifeArray, lifeData, count, kLifeComponents);
}

// Fills all records first and then uploads each array once, which avoids one upload per particle.
void ParticleSystemImpl::createParticles() {
  for (uint32_t i = 0; i < count; ++i) setVertexArray(i, 1);
  uploadSpawnArrays();
  info.motionStrategy->setAttr();
  for (int32_t i = 0; i < info.controllers.size(); ++i) info.controllers[i]->setAttr();
  uploadParticleArray(sslArray, sslData, count, kSSLComponents);
  info.colorStrategy->setAttr();
}

// Sends the current settings to the shaders; it does not respawn anything. Sizes given to resize
// and a new emission value take effect here, so call it after changing them.
void ParticleSystemImpl::update(float now) {
  time = now;
  uniforms->setUniformValue(timeUniform, time);
  uniforms->setUniformValue(emissionUniform, info.emissionStrategy->emissionValue);
  uniforms->setUniformValue(alphaUniform, alpha);
  info.textureStrategy->setUniform(uniforms, time);
  for (int32_t i = 0; i < info.controllers.size(); ++i) info.controllers[i]->setUniform(uniforms, time);
  info.colorStrategy->setUniform(uniforms, time);
  uniforms->setUniformValue(whUniform, float(viewportWidth), float(viewportHeight));
  info.motionStrategy->setUniform(uniforms, time);
  if (info.spinOn()) uniforms->setUniformValue(spinSpeedUniform, info.spinSpeed);
}

// Moves only the clock and leaves the other uniforms alone. The respawn test and new birth times
// use this value too.
void ParticleSystemImpl::setTime(float now) {
  time = now;
  uniforms->setUniformValue(timeUniform, time);
}

void ParticleSystemImpl::setAlpha(float value) {
  alpha = value;
  uniforms->setUniformValue(alphaUniform, alpha);
}

void ParticleSystemImpl::setUniformPointSpriteSizeScale(float scale) {
  uniforms->setUniformValue(sizeScaleUniform, scale);
}

void ParticleSystemImpl::resize(uint32_t width, uint32_t height) {
  viewportWidth = int32_t(width);
  viewportHeight = int32_t(height);
}

void ParticleSystemImpl::setLayer(uint32_t layer) { mesh->getSubmeshAppearance(0)->setLayer(int32_t(layer)); }

void ParticleSystemImpl::setRendering(bool enable) { mesh->setRenderingEnable(enable); }

void ParticleSystemImpl::setScope(uint32_t scope) {
  if (mesh->getScope() != int32_t(scope)) mesh->setScope(int32_t(scope));
}

// The emission value reaches the shader at the next update, but the respawn test uses it at once.
// New life limits apply to later draws; existing particles keep the lifetime they were given.
void ParticleSystemImpl::updateEmissionStrategy(float emissionValue, float lifeMin, float lifeMax) {
  info.emissionStrategy->emissionValue = emissionValue;
  info.emissionStrategy->lifeMin = lifeMin;
  info.emissionStrategy->lifeMax = lifeMax;
}

// Affects only particles drawn from now on; sizes already uploaded stay.
void ParticleSystemImpl::updateSize(float sizeStart, float sizeEnd) {
  info.sizeStart = sizeStart;
  info.sizeEnd = sizeEnd;
}

boost::intrusive_ptr<ControllerImpl> ParticleSystemImpl::getController(int32_t index) const {
  if (index < 0 || index >= info.controllers.size()) return nullptr;
  return info.controllers[index];
}

// Returns true when the particle is due for respawn, and updateParticles relies on that sense.
// lifeIndex counts floats, not particles: particle 3 has its birth time at 6 and its lifetime at
// 7.
bool ParticleSystemImpl::isAliveParticle(int32_t lifeIndex) const {
  return particleDueForRespawn(info.emissionStrategy->getType(), info.emissionStrategy->emissionValue, time,
                               lifeData[lifeIndex], lifeData[lifeIndex + 1]);
}

// Respawns up to n particles, scanning from index 0 on each call. With all set the due test is
// skipped, so the first n particles are replaced whatever their age.
void ParticleSystemImpl::updateParticles(uint32_t n, bool all) {
  if (n == 0 || count == 0) return;
  uint32_t respawned = 0;
  for (uint32_t i = 0; i < count && respawned < n; ++i) {
    if (!all && !isAliveParticle(int32_t(2 * i))) continue;
    ++respawned;
    const float* p = info.emitter->getLocation();
    float location[kLocationComponents] = {p[0], p[1], p[2], 0.0f};
    if (info.interpolateLocation) {
      const float* q = info.emitter->getPrevLocation();
      // Spreads the new particles between the emitter's previous and current positions, so a fast
      // emitter leaves no clumps. With n = 4 the weights are 0.25, 0.5, 0.75 and 1. If fewer than
      // n are due, the weight stops short of 1. Only x and y are blended; z is the current one.
      float t = float(respawned) / float(n);
      location[0] = (1.0f - t) * q[0] + t * p[0];
      location[1] = (1.0f - t) * q[1] + t * p[1];
    }
    location[3] = info.textureStrategy->getAttribute();
    // Uploaded from a local; locationData keeps its earlier record, so a later upload of the whole
    // array would put that back.
    uploadParticleRecord(locationArray, i, location, kLocationComponents);
    vertexBuffer->setPositions(locationArray, 1.0f, nullptr);

    // Life is written to the CPU buffer as well, because isAliveParticle reads it there. Without
    // this the particle would be judged by its old birth time on the next call.
    float* life = lifeData.data() + size_t(i) * kLifeComponents;
    life[0] = time;
    life[1] = drawLife();
    uploadParticleRecord(lifeArray, i, life, kLifeComponents);

    // Controllers are not called in this loop, so a respawned particle keeps the controller values
    // drawn for its index in createParticles.
    info.motionStrategy->setAttr(i);

    // One extra is shared by both sizes, so the change from start to end stays sizeEnd -
    // sizeStart.
    float variation = info.sizeVariation != 0.0f ? Random_Float(0.0f, info.sizeVariation) : 0.0f;
    float ssl[kSSLComponents] = {info.sizeStart + variation, info.sizeEnd + variation, drawSpin()};
    uploadParticleRecord(sslArray, i, ssl, kSSLComponents);

    info.colorStrategy->setAttr(i);
  }
}

// Saves the CPU records only, and does nothing before the buffers exist. Controllers are left out,
// since their records are not redrawn after createParticles.
void ParticleSystemImpl::copyArrays() {
  if (locationData.length() == 0 || sslData.length() == 0 || lifeData.length() == 0) return;
  savedLocation = locationData;
  savedSSL = sslData;
  savedLife = lifeData;
  info.motionStrategy->copyArrays();
  info.colorStrategy->copyArrays();
}

void ParticleSystemImpl::restoreArrays() {
  if (locationData.length() == 0 || sslData.length() == 0 || lifeData.length() == 0 || savedLocation.length() == 0 ||
      savedSSL.length() == 0 || savedLife.length() == 0) {
    ozm_log_internal(0, "Exception thrown at file: %s, line: %d\n",
                     "ozm/components/source/qvparticle/source/ps_ParticleSystem", 142);
    ozm_PushExceptionInternal(KW_OZM_EXCEPTION_NULL_POINTER, 0);
  }
  // The emitter is reset along with the arrays, so later spawns do not carry on from its state
  // before the restore.
  info.emitter->reset();
  locationData = savedLocation;
  sslData = savedSSL;
  lifeData = savedLife;
  // Each group is restored on the CPU side first and uploaded after; the reverse order would send
  // the old values. Saved birth times come back but the clock does not, so particle ages depend on
  // the time the caller sets next.
  uploadSpawnArrays();
  info.motionStrategy->restoreArrays();
  info.motionStrategy->setAttr();
  uploadParticleArray(sslArray, sslData, count, kSSLComponents);
  info.colorStrategy->restoreArrays();
  info.colorStrategy->setAttr();
}

}  // namespace qv
