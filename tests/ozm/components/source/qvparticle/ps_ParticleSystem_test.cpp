// The particle system on the CPU side: what initialize builds, the spawn
// values of the confetti, the per-frame uniforms, CPU respawns, copy and
// restore; and the motion, colour and texture parts it calls.
#include "ps_ParticleSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ozm_Error.h"
#include "ps_EffectFiles.h"
#include "ps_Effects.h"

namespace {

using boost::intrusive_ptr;
using qv::makeObject;

// Flattens the array vertex after vertex, so component c of vertex i lands at index i * components
// + c. The tests below rely on this: with four components per location, the fourth value of
// particle 2 is at 4 * 2 + 3 = 11.
std::vector<float> arrayValues(const intrusive_ptr<qv::VertexArrayImpl>& array) {
  int32_t n = array->getVertexCount() * array->getComponentCount();
  m3g_MemBuffer<float> values(n);
  array->get(0, array->getVertexCount(), values);
  return std::vector<float>(values.data(), values.data() + n);
}

// A name the buffer does not know records a failure and gives null instead of ending the test,
// because EXPECT_GE lets the caller run on.
intrusive_ptr<qv::VertexArrayImpl> attribute(const qv::ParticleSystemImpl& system, const char* name) {
  int32_t index = system.vertexBuffer->findAttribInfo(ozm_BasicString<char>(name, -1));
  EXPECT_GE(index, 0) << name;
  return index >= 0 ? system.vertexBuffer->getAttribInfo(index).array : nullptr;
}

// Searches the uniforms in id order and returns a pointer to the system's own data, not a copy, so
// it is good only as long as the system keeps that data. Null means no uniform of that name, which
// one test below expects.
const qv::UniformData* uniform(const qv::ParticleSystemImpl& system, const char* name) {
  for (int32_t id = 0; id < system.uniforms->getUniformCount(); ++id) {
    // The name is compared through its explicit length, so the match does not depend on a
    // terminating zero.
    const qv::UniformData& data = system.uniforms->getUniformData(id);
    if (std::string(data.name.data(), size_t(data.name.length())) == name) return &data;
  }
  return nullptr;
}

// A small system of fixed parts: a point emitter of radius 0 (every
// particle at `center`), period emission, no motion ranges, one white
// uniform colour, the whole of no texture.
qv::ParticleSystemInfo plainInfo(uint32_t count, float lifeMin, float lifeMax, float emission = 0.0f) {
  qv::ParticleSystemInfo info;
  info.particleCount = count;
  const float center[2] = {1.0f, 2.0f};
  info.emitter = makeObject<qv::EmitterPointImpl>(center, 0.0f);
  auto period = makeObject<qv::EmissionPeriodImpl>();
  period->emissionValue = emission;
  // Passing the same value for both bounds fixes the life span, which lets a test say exactly when
  // a particle is due.
  period->lifeMin = lifeMin;
  period->lifeMax = lifeMax;
  info.emissionStrategy = period;
  info.motionStrategy = makeObject<qv::MotionCartesianImpl>();
  auto colour = makeObject<qv::ColorUniformImpl>();
  colour->add(qv::Color(), qv::Color(), 0.0f, 0.0f);
  info.colorStrategy = colour;
  info.textureStrategy = makeObject<qv::TextureSingleImpl>();
  info.sizeStart = 10.0f;
  info.sizeEnd = 20.0f;
  return info;
}

class ParticleSystem : public testing::Test {
 protected:
  // Reseeding before each test of this fixture makes std::rand start from the same state whatever
  // ran earlier. The part tests further down use plain TEST and do not get this.
  void SetUp() override { std::srand(7); }
};

TEST_F(ParticleSystem, ConfettiSpawnsOnTheSegmentWithItsRanges) {
  // Made before createConfetti is called and kept until the test ends, as the snippet helpers in
  // ps_ProgramTexts.h also do.
  pstest::EffectFiles files;
  auto system = makeObject<qv::ParticleSystemImpl>();
  system->initialize(qv::createConfetti());

  qv::IndexBufferImpl* points = system->getMesh()->getSubmeshIndexBuffer(0);
  EXPECT_EQ(points->getPrimitiveType(), int32_t(qv::IndexBufferImpl::POINT_SPRITES));
  EXPECT_EQ(points->getPrimitiveCount(), 400);
  EXPECT_EQ(system->compositingMode->getBlendCode(), 1);  // ALPHA

  // Values per particle: location has 4 (x, y, z, tile id), g_vSSL has 3 with the spin last, life
  // has 2 (start time, span), direction has 3 and the start colour 4. The index factors in the
  // loop must match these counts.
  std::vector<float> location = arrayValues(attribute(*system, "g_vLocation"));
  std::vector<float> ssl = arrayValues(attribute(*system, "g_vSSL"));
  std::vector<float> life = arrayValues(attribute(*system, "g_vLife"));
  std::vector<float> direction = arrayValues(attribute(*system, "g_vVecDirection"));
  std::vector<float> start = arrayValues(attribute(*system, "g_vColorStart"));
  std::set<float> tiles;
  // The expected direction is the unit vector at -85 degrees, about (0.087, -0.996): nearly
  // straight down, leaning slightly towards positive x.
  const float cos85 = std::cos(-85.0f * 3.1415927f / 180.0f);
  const float sin85 = std::sin(-85.0f * 3.1415927f / 180.0f);
  for (int32_t i = 0; i < 400; ++i) {
    // The segment is level: x varies within [-3, 3) while y stays at 4 and z at 0.
    EXPECT_GE(location[4 * i], -3.0f);
    EXPECT_LT(location[4 * i], 3.0f);
    EXPECT_EQ(location[4 * i + 1], 4.0f);
    EXPECT_EQ(location[4 * i + 2], 0.0f);
    tiles.insert(location[4 * i + 3]);
    EXPECT_GE(ssl[3 * i], 300.0f);
    EXPECT_LT(ssl[3 * i], 350.0f);
    // Spin is stored in radians and may turn either way, so its absolute value is held against 90
    // degrees, about 1.571.
    EXPECT_LE(std::fabs(ssl[3 * i + 2]), 90.0f * 3.1415927f / 180.0f);
    EXPECT_EQ(life[2 * i], 0.0f);
    EXPECT_GE(life[2 * i + 1], 7.0f);
    EXPECT_LT(life[2 * i + 1], 10.0f);
    EXPECT_FLOAT_EQ(direction[3 * i], cos85);
    EXPECT_FLOAT_EQ(direction[3 * i + 1], sin85);
    // Each piece in one colour of the file, opaque from start to end.
    const float* c = &start[4 * i];
    // Red and green must each be exactly 0 or 1 and alpha exactly 1, while blue need only be
    // non-negative: (0, 0, 0.5, 1) passes and (0.5, 0, 0, 1) does not.
    bool primary = (c[0] == 1.0f || c[0] == 0.0f) && (c[1] == 1.0f || c[1] == 0.0f) && c[2] >= 0.0f && c[3] == 1.0f;
    EXPECT_TRUE(primary) << c[0] << " " << c[1] << " " << c[2];
  }
  // The set drops repeats, so this asks two things at once: each of the four tiles turned up among
  // the 400 particles, and no other id did.
  EXPECT_EQ(tiles, (std::set<float>{1.0f, 2.0f, 3.0f, 4.0f}));
  // The positions are the location array itself.
  EXPECT_EQ(system->vertexBuffer->getPositions(nullptr).get(), attribute(*system, "g_vLocation").get());
}

TEST_F(ParticleSystem, UpdateWritesTheFrameUniforms) {
  auto system = makeObject<qv::ParticleSystemImpl>();
  qv::ParticleSystemInfo info = plainInfo(8, 1.0f, 1.0f, 0.5f);
  // Equal bounds leave the spin no range to vary in, so the value stored per particle can be
  // checked exactly: 30 degrees is about 0.5236 radians.
  info.spinMin = 30.0f;
  info.spinMax = 30.0f;
  info.spinSpeed = 2.0f;
  info.initialAlpha = 0.75f;
  system->initialize(info);
  system->resize(640, 480);
  system->update(12.5f);
  // Exact comparison works here because 12.5, 0.5 and 0.75 are sums of powers of two and have no
  // rounding error as floats.
  EXPECT_EQ(uniform(*system, "g_fTime")->m_floats[0], 12.5f);
  EXPECT_EQ(uniform(*system, "g_fEmissionUniform")->m_floats[0], 0.5f);
  EXPECT_EQ(uniform(*system, "g_fAlpha")->m_floats[0], 0.75f);
  EXPECT_EQ(uniform(*system, "g_fPSSScale")->m_floats[0], 1.0f);
  EXPECT_EQ(uniform(*system, "g_fSpinSpeed")->m_floats[0], 2.0f);
  EXPECT_EQ(uniform(*system, "g_vWH")->m_floats[0], 640.0f);
  EXPECT_EQ(uniform(*system, "g_vWH")->m_floats[1], 480.0f);
  // Every particle spins at 30 degrees a second.
  std::vector<float> ssl = arrayValues(system->sslArray);
  for (int32_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(ssl[3 * i + 2], 30.0f * 3.1415927f / 180.0f);
  // No update follows these two setters, so the new alpha and time have to reach the uniforms
  // through the setters themselves.
  system->setAlpha(0.25f);
  system->setTime(20.0f);
  EXPECT_EQ(uniform(*system, "g_fAlpha")->m_floats[0], 0.25f);
  EXPECT_EQ(uniform(*system, "g_fTime")->m_floats[0], 20.0f);
}

TEST_F(ParticleSystem, WithoutSpinThereIsNoSpinUniform) {
  auto system = makeObject<qv::ParticleSystemImpl>();
  system->initialize(plainInfo(4, 1.0f, 1.0f));
  EXPECT_EQ(uniform(*system, "g_fSpinSpeed"), nullptr);
  // Nothing is checked after this call; the point is that an update gets through without throwing
  // when there is no spin uniform to write.
  system->update(1.0f);
}

// Particles 0..3 all live 1 s without repeat; at time 2 all are due, and
// a call for 3 respawns the three lowest.
TEST_F(ParticleSystem, DiedParticlesRespawnLowestFirstAndAtMostN) {
  auto system = makeObject<qv::ParticleSystemImpl>();
  system->initialize(plainInfo(5, 1.0f, 1.0f));
  // Half a second is less than the life span of 1, so the call for three respawns must find nobody
  // due and leave the start times at 0.
  system->update(0.5f);
  system->updateDiedParticles(3);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(arrayValues(system->lifeArray)[2 * i], 0.0f) << "alive at 0.5 s: " << i;
  system->update(2.0f);
  system->updateDiedParticles(3);
  std::vector<float> life = arrayValues(system->lifeArray);
  // Start times sit at the even indices. Particles 0 to 2 now carry 2.0, the time of their
  // respawn, while 3 and 4 still carry 0.
  EXPECT_EQ((std::vector<float>{life[0], life[2], life[4], life[6], life[8]}),
            (std::vector<float>{2.0f, 2.0f, 2.0f, 0.0f, 0.0f}));
  system->updateParticles(0, true);
  // The limit of 10 is larger than the system. Particles 3 and 4 are still overdue at time 2 and
  // must now get that time as their start.
  system->updateDiedParticles(10);
  life = arrayValues(system->lifeArray);
  EXPECT_EQ(life[6], 2.0f);
  EXPECT_EQ(life[8], 2.0f);
}

TEST_F(ParticleSystem, LifeSpanZeroIsAlwaysDue) {
  auto system = makeObject<qv::ParticleSystemImpl>();
  // Both life bounds are 0, so the spans are 0, and no update runs first: the answer must be true
  // without the time having been moved on.
  system->initialize(plainInfo(2, 0.0f, 0.0f));
  EXPECT_TRUE(system->isAliveParticle(0));
  EXPECT_TRUE(system->isAliveParticle(2));
}

// Without particles there is nothing to visit (the engine's vertex arrays
// hold at least one vertex, so such a system is never initialised).
TEST_F(ParticleSystem, EmptySystemIgnoresRespawns) {
  auto system = makeObject<qv::ParticleSystemImpl>();
  // The system was never initialised, so its location array is still null when these calls come;
  // they have to return without reaching for a particle.
  system->updateAllParticles(10);
  system->updateDiedParticles(10);
  EXPECT_EQ(system->locationArray, nullptr);
  EXPECT_EQ(system->count, 0u);
}

// The first respawn of a batch of 4 lies a quarter of the way from the
// emitter's previous location to its new one; z is not interpolated.
TEST_F(ParticleSystem, InterpolatedRespawnStartsFromThePreviousLocation) {
  auto system = makeObject<qv::ParticleSystemImpl>();
  qv::ParticleSystemInfo info = plainInfo(4, 1.0f, 1.0f);
  info.interpolateLocation = true;
  system->initialize(info);
  // The cast holds only because plainInfo installs a point emitter. The raw pointer is used while
  // the system is alive, and writing through it moves the emitter for later respawns.
  auto* point = static_cast<qv::EmitterPointImpl*>(system->getEmitter().get());
  point->center[0] = 5.0f;
  point->center[1] = 10.0f;
  system->updateAllParticles(4);
  std::vector<float> location = arrayValues(system->locationArray);
  // The emitter went from (1, 2) to (5, 10), so a quarter of the way is 0.75 * 1 + 0.25 * 5 = 2
  // for x and 0.75 * 2 + 0.25 * 10 = 4 for y.
  EXPECT_FLOAT_EQ(location[0], 0.75f * 1.0f + 0.25f * 5.0f);
  EXPECT_FLOAT_EQ(location[1], 0.75f * 2.0f + 0.25f * 10.0f);
  EXPECT_EQ(location[2], 0.0f);
  // Index 12 is 4 * 3, the x of particle 3. As the fourth of four it is the whole way along and
  // stands at the new centre.
  EXPECT_FLOAT_EQ(location[12], 5.0f);
  EXPECT_FLOAT_EQ(location[13], 10.0f);
}

TEST_F(ParticleSystem, RestoreWithoutCopyFailsWithNullPointer) {
  auto system = makeObject<qv::ParticleSystemImpl>();
  system->initialize(plainInfo(3, 1.0f, 1.0f));
  // A hand-written try block is used because the exception's type code has to be read, not just
  // its class; the ADD_FAILURE catches a restore that returns normally.
  try {
    system->restoreArrays();
    ADD_FAILURE() << "no exception";
  } catch (const ozm::Exception& thrown) {
    EXPECT_EQ(thrown.type(), KW_OZM_EXCEPTION_NULL_POINTER);
  }
}

// A respawn does not write the CPU copies of locations and sizes, so a
// restore brings back the first spawn's; the life values are those at the
// copy.
TEST_F(ParticleSystem, RestoreBringsBackTheCopiedSpawn) {
  auto system = makeObject<qv::ParticleSystemImpl>();
  qv::ParticleSystemInfo info = plainInfo(3, 1.0f, 1.0f);
  info.sizeVariation = 5.0f;
  system->initialize(info);
  std::vector<float> firstLocation = arrayValues(system->locationArray);
  std::vector<float> firstSSL = arrayValues(system->sslArray);
  system->copyArrays();
  auto* point = static_cast<qv::EmitterPointImpl*>(system->getEmitter().get());
  point->center[0] = -7.0f;
  // Moving the time to 3 before the respawn gives the new lives a start other than 0, so the last
  // check can tell restored values from respawned ones.
  system->update(3.0f);
  system->updateAllParticles(3);
  EXPECT_NE(arrayValues(system->locationArray), firstLocation);
  point->center[0] = 1.0f;
  system->restoreArrays();
  EXPECT_EQ(arrayValues(system->locationArray), firstLocation);
  EXPECT_EQ(arrayValues(system->sslArray), firstSSL);
  EXPECT_EQ(arrayValues(system->lifeArray)[0], 0.0f);
}

TEST_F(ParticleSystem, ControllerOutsideTheListIsNull) {
  auto system = makeObject<qv::ParticleSystemImpl>();
  qv::ParticleSystemInfo info = plainInfo(2, 1.0f, 1.0f);
  auto bubble = makeObject<qv::BubbleControllerImpl>(0.0f, 0.0f, 1.0f, 1.0f);
  // If the append failed, the checks below would have no controller to find, so the test stops
  // here.
  ASSERT_TRUE(info.controllers.append(bubble));
  system->initialize(info);
  // Compares pointers: the system must hand back the very controller it was given. With a list of
  // one, indices 1 and -1 lie just outside either end.
  EXPECT_EQ(system->getController(0).get(), bubble.get());
  EXPECT_EQ(system->getController(1), nullptr);
  EXPECT_EQ(system->getController(-1), nullptr);
}

// ---- parts ----------------------------------------------------------------------------------------

TEST(MotionParts, UniformDirectionIsSentNormalised) {
  auto uniforms = makeObject<qv::ShaderUniformsImpl>();
  qv::MotionCartesianImpl motion;
  motion.initUniforms(uniforms);
  motion.setUniform(uniforms, 0.0f);
  // The id is set by initUniforms, so that call must come first. The reference is kept across the
  // second setUniform, and the later checks read the new values through it.
  const qv::UniformData& data = uniforms->getUniformData(motion.directionUniform);
  // A zero direction has no length to divide by, and must be sent as zeros, not as NaN.
  EXPECT_EQ((std::vector<float>{data.m_floats[0], data.m_floats[1], data.m_floats[2]}),
            (std::vector<float>{0.0f, 0.0f, 0.0f}));
  motion.uniformDirection[0] = 3.0f;
  motion.uniformDirection[1] = 4.0f;
  motion.setUniform(uniforms, 0.0f);
  // The vector (3, 4, 0) has length 5, which gives 3 / 5 = 0.6 and 4 / 5 = 0.8.
  EXPECT_FLOAT_EQ(data.m_floats[0], 0.6f);
  EXPECT_FLOAT_EQ(data.m_floats[1], 0.8f);
  EXPECT_EQ(data.m_floats[2], 0.0f);
}

// Restoring after respawns brings back the first-spawn motion values.
TEST(MotionParts, RestoreBringsBackFirstSpawnDirections) {
  auto buffer = makeObject<qv::VertexBufferImpl>();
  qv::MotionCartesianImpl motion;
  motion.directionAngleMin = 0.0f;
  // The full circle leaves the respawned directions a wide range, so they are very unlikely to
  // equal the first ones.
  motion.directionAngleMax = 360.0f;
  motion.initAttribute(buffer, 3);
  for (uint32_t i = 0; i < 3; ++i) motion.setAttribute(i);
  motion.setAttr();
  std::vector<float> first = arrayValues(motion.direction.array);
  motion.copyArrays();
  // This overload takes a particle index and respawns that one; the one without arguments, used
  // before and after, is called once for the whole array. After restoreArrays it is called again
  // before the array is compared.
  for (uint32_t i = 0; i < 3; ++i) motion.setAttr(i);
  EXPECT_NE(arrayValues(motion.direction.array), first);
  EXPECT_TRUE(motion.restoreArrays());
  motion.setAttr();
  EXPECT_EQ(arrayValues(motion.direction.array), first);
}

TEST(ColorParts, NextColorWrapsAndEmptyListGivesWhite) {
  qv::ColorUniformImpl colours;
  qv::ColorUnit empty = colours.getElem();
  EXPECT_EQ((std::vector<float>{empty.startColor.r, empty.startColor.g, empty.startColor.b, empty.startColor.a}),
            (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
  // With no units there is nothing to pick from, and the index must stay at 0.
  colours.setRandomColor();
  EXPECT_EQ(colours.current, 0);
  for (int32_t i = 0; i < 3; ++i) {
    qv::Color c;
    c.r = float(i);
    colours.add(c, c, 0.0f, 0.0f);
  }
  std::vector<int32_t> seen;
  for (int32_t i = 0; i < 4; ++i) {
    // The index is noted before each step, so four rounds over three units show the wrap from 2
    // back to 0.
    seen.push_back(colours.current);
    colours.setNextColor();
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 0}));
}

// Two units with a period of 2: unit 0 in [0, 2), 1 in [2, 4), 0 in [4, 6).
TEST(ColorParts, UniformColourAdvancesOncePerPeriod) {
  auto uniforms = makeObject<qv::ShaderUniformsImpl>();
  qv::ColorUniformImpl colours;
  qv::Color red;
  // A qv::Color starts out white, so clearing two channels leaves a pure red here and a pure blue
  // below.
  red.g = red.b = 0.0f;
  qv::Color blue;
  blue.r = blue.g = 0.0f;
  colours.add(red, red, 0.0f, 0.0f);
  colours.add(blue, blue, 0.0f, 0.0f);
  colours.period = 2.0f;
  colours.initUniforms(uniforms);
  struct Step {
    float time;
    float red;
  };
  // The steps share one object and run forward in time. 1.5 and 3.9 lie before a boundary and must
  // keep the colour, 2.1 and 4.2 lie after one, and 5.0 is a second call within [4, 6) that must
  // not advance again.
  for (Step step :
       {Step{0.0f, 1.0f}, Step{1.5f, 1.0f}, Step{2.1f, 0.0f}, Step{3.9f, 0.0f}, Step{4.2f, 1.0f}, Step{5.0f, 1.0f}}) {
    colours.setUniform(uniforms, step.time);
    EXPECT_EQ(uniforms->getUniformData(colours.startUniform).m_floats[0], step.red) << step.time;
  }
}

TEST(TextureParts, AtlasTilesAndTheirOrder) {
  // The atlas has 2 * 2 = 4 tiles, but only the ids listed here may be handed out.
  const int32_t numbers[2] = {2, 4};
  qv::TextureUnitImpl unit(nullptr, 2, 2, numbers, 2);
  ASSERT_EQ(unit.tiles.size(), 4);
  // Ids run down the rows of each column first.
  EXPECT_EQ(unit.tiles[2]->getRow(), 1u);
  EXPECT_EQ(unit.tiles[2]->getCol(), 0u);
  std::srand(3);
  for (int32_t i = 0; i < 50; ++i) {
    uint32_t id = unit.getRandomTile()->getID();
    EXPECT_TRUE(id == 2u || id == 4u) << id;
  }
  // Successive calls go round the list of two, so 4 is followed by 2 and then by 4 again.
  EXPECT_EQ(unit.getNextTile()->getID(), 4u);
  EXPECT_EQ(unit.getNextTile()->getID(), 2u);
  EXPECT_EQ(unit.getNextTile()->getID(), 4u);
}

TEST(TextureParts, EmptyListsGiveTileOneAndNoTexture) {
  qv::TextureUnitImpl unit(nullptr, 2, 2, nullptr, 0);
  EXPECT_EQ(unit.getRandomTile(), nullptr);
  EXPECT_EQ(unit.getNextTile(), nullptr);
  qv::TextureAttributeImpl attribute;
  // Two separate ways to the same fallback: first there is no unit at all, then there is a unit
  // whose tile list is empty. Both must give 1.0, the id of the first tile.
  EXPECT_EQ(attribute.getAttribute(), 1.0f);
  attribute.add(nullptr, 2, 2, nullptr, 0);
  EXPECT_EQ(attribute.getAttribute(), 1.0f);
  auto uniforms = makeObject<qv::ShaderUniformsImpl>();
  qv::TextureSingleImpl single;
  single.initUniforms(uniforms);
  // No texture was added, so setting the uniform has to cope with an empty list.
  single.setUniform(uniforms, 0.0f);
  EXPECT_EQ(single.getElem(), nullptr);
}

}  // namespace
