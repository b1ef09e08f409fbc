/*
 * Checks the pooled visual effects: what each type is made of, how long it lives, how a full pool
 * recycles, and how effects are saved and loaded. The fixture gives a scene game two generated
 * models of chosen length and builds the effects on top of them. Tests start effects through
 * `start`, move time on with update in steps of 20, and look at the pools, the particle counts and
 * the releases counted by the game. The game's releaser has to be the current effects object while
 * effects end, so it is set after each build and cleared before the old object goes.
 */
#include "ap_GameEffects.h"

#include <gtest/gtest.h>

#include "GameTest.h"
#include "SceneGame.h"
#include "ap_GameEffect.h"
#include "ap_GameObject.h"
#include "ap_GameSession.h"
#include "common/ap_HashContainer.h"
#include "common/com_ByteArray.h"
#include "jgp_Pool.h"
#include "m3g/m3g_Particles.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_Random.h"

namespace {

m3g_Transform at(float x, float y, float z) { return translation(x, y, z); }

// Owns the game, the random generator and the effects; the session borrows the generator by plain
// pointer.
class GameEffectsTest : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    game.reset(new SceneGame());
    // A fixed seed gives the particles the same course in each run.
    random.reset(new mid_Random(7));
    session.random = random.get();
    build(300, 300);
  }
  void TearDown() override {
    // The releaser points at the effects, so it is cleared before they are destroyed; the game
    // goes after them.
    game->releaser = nullptr;
    effects.reset();
    game.reset();
    FrameworkTest::TearDown();
  }

  // The hit flash plays for `flash` ms, the explosion's model for `blast`.
  void build(int32_t flash, int32_t blast) {
    // Safe to call again in a test: the old effects go first, then the scenes are replaced, and
    // the new effects are made last so that they find models of the new length.
    game->releaser = nullptr;
    effects.reset();
    game->scenes["/efh.m3g"] = animatedWorldText("flash", flash);
    game->scenes["/efe.m3g"] = animatedWorldText("blast", blast);
    effects.reset(new ap_GameEffects(game.get(), &session));
    game->releaser = effects.get();
  }

  // Starts an effect and gives it back as its own class. The result is empty if nothing was made,
  // so callers assert on it before use.
  com_Ref<ap_GameEffect> start(int32_t type, const m3g_Transform& where) {
    com_Ref<mid_Object> made;
    effects->createEffect(made.slot(), type, &where);
    com_Ref<ap_GameEffect> effect;
    if (made) com_guardedCast(effect.slot(), made.get());
    return effect;
  }

  // Adds up the pools of the types from 0 to TypeCount - 1.
  int32_t activeCount() const {
    int32_t n = 0;
    for (int32_t type = 0; type < ap_GameEffect::TypeCount; ++type) n += effects->getPool(type)->countActive();
    return n;
  }

  // Adds up the living particles over the effect's systems; the explosion, type 8, has two of
  // them.
  static int32_t liveParticles(const ap_GameEffect* effect) {
    int32_t n = 0;
    for (int32_t i = 0; i < effect->getParticleCount(); ++i) n += effect->getParticles(i)->getLiveCount();
    return n;
  }

  com_Ref<SceneGame> game;
  com_Ref<mid_Random> random;
  ap_PlainSession session;
  com_Ref<ap_GameEffects> effects;
};

TEST_F(GameEffectsTest, EachTypeIsBuiltFromItsModelAndParticleSystems) {
  struct Row {
    int32_t type;
    bool model;
    int32_t systems;
    int32_t firstCount;
  };
  // Columns are type, whether there is a model, the number of particle systems, and the size of
  // the first one. Types 4, 5, 6 and 9 are particles alone, and so have an animation range of 0 in
  // the last check.
  const Row rows[] = {{0, true, 1, 50},  {1, true, 1, 50},  {2, true, 1, 50}, {3, true, 1, 50}, {4, false, 1, 25},
                      {5, false, 1, 25}, {6, false, 1, 25}, {7, true, 1, 50}, {8, true, 2, 50}, {9, false, 1, 100}};
  for (const Row& row : rows) {
    com_Ref<ap_GameEffect> effect = start(row.type, at(0, 0, 0));
    ASSERT_TRUE(effect) << row.type;
    EXPECT_EQ(effect->getModel() != nullptr, row.model) << row.type;
    ASSERT_EQ(effect->getParticleCount(), row.systems) << row.type;
    EXPECT_EQ(static_cast<int32_t>(effect->getParticles(0)->getParticles().size()), row.firstCount) << row.type;
    EXPECT_EQ(effect->getAnimRange().max, row.model ? 300 : 0) << row.type;
  }
  // The explosion's second burst is the 25 flash particles.
  com_Ref<ap_GameEffect> blast = start(8, at(0, 0, 0));
  EXPECT_EQ(static_cast<int32_t>(blast->getParticles(1)->getParticles().size()), 25);
  // The models came with their texture packs, the particles' textures
  // were taken through the cache.
  EXPECT_NE(std::find(game->loads.begin(), game->loads.end(), "/efe.m3g|/efe.ctx|/efh.ctx"), game->loads.end());
  EXPECT_NE(std::find(game->loads.begin(), game->loads.end(), "/efh.m3g|-|/efhw.ctx"), game->loads.end());
  EXPECT_NE(std::find(game->textures.begin(), game->textures.end(), "/efhpg.ctx"), game->textures.end());
}

TEST_F(GameEffectsTest, FourStartsOfOneTypeInOneFrameRecycleTheFirst) {
  com_Ref<ap_GameEffect> first = start(0, at(1, 0, 0));
  com_Ref<ap_GameEffect> second = start(0, at(2, 0, 0));
  com_Ref<ap_GameEffect> third = start(0, at(3, 0, 0));
  // Read now because the fourth start reuses this very object and gives it a new id.
  const int32_t firstId = first->getId();
  com_Ref<ap_GameEffect> fourth = start(0, at(4, 0, 0));
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth.get(), first.get());
  EXPECT_NE(second.get(), first.get());
  EXPECT_NE(third.get(), first.get());
  EXPECT_NE(third.get(), second.get());
  // A pool holds three effects of its type, so the fourth start leaves the count at 3 and the
  // other two still active.
  EXPECT_EQ(effects->getPool(0)->countActive(), 3);
  EXPECT_TRUE(second->isActive());
  EXPECT_TRUE(third->isActive());
  // The recycled effect is a new one: a new id, started at the fourth place.
  EXPECT_NE(fourth->getId(), firstId);
  EXPECT_EQ(fourth->getPosition().m[3], 4.0f);
  EXPECT_EQ(fourth->getTime(), 0);
}

TEST_F(GameEffectsTest, TypeTenAndTypesOutsideTheTableGiveNullAndChangeNothing) {
  // The slot must stay empty and no pool may hand out an effect for these types.
  for (int32_t type : {10, 11, -1}) {
    com_Ref<mid_Object> made;
    const m3g_Transform where = at(1, 2, 3);
    effects->createEffect(made.slot(), type, &where);
    EXPECT_FALSE(made) << type;
  }
  EXPECT_EQ(activeCount(), 0);
}

// The explosion stays while its model plays or either burst has a live
// particle, and goes back to its pool on the first frame that starts with
// neither (the systems report what was alive when the frame began).
class ExplosionEnd : public GameEffectsTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ExplosionEnd, EndsOnceTheModelAndBothBurstsAreDone) {
  const int32_t modelLength = GetParam();
  build(300, modelLength);
  com_Ref<ap_GameEffect> blast = start(8, at(0, 5, 0));
  ASSERT_TRUE(blast);
  EXPECT_EQ(blast->getParticles(0)->getLiveCount(), 50);
  EXPECT_EQ(blast->getParticles(1)->getLiveCount(), 25);
  int32_t clock = 0;
  int32_t endedAt = -1;
  bool eachBurstOutlivedTheOther[2] = {false, false};
  // The limit of 20000 ends the loop if the blast never finishes; endedAt is then still -1 and the
  // assertion after the loop fails.
  while (clock < 20000 && endedAt < 0) {
    // Taken before the update, since the effect judges by what was alive when the frame began. If
    // the last particle dies in one frame, the blast is still active after it and goes on the
    // next.
    const int32_t liveBefore = liveParticles(blast.get());
    effects->update(20);
    clock += 20;
    const int32_t first = blast->getParticles(0)->getLiveCount();
    const int32_t second = blast->getParticles(1)->getLiveCount();
    if (first > 0 && second == 0) eachBurstOutlivedTheOther[0] = true;
    if (second > 0 && first == 0) eachBurstOutlivedTheOther[1] = true;
    // Compared in each frame, so an end that is one step early or one step late fails. With a
    // model of 6000 the bursts are long gone and the end falls on frame 300, at exactly 6000.
    const bool done = blast->getTime() >= modelLength && liveBefore == 0;
    ASSERT_EQ(blast->isActive(), !done) << "at " << clock;
    if (done) endedAt = clock;
  }
  ASSERT_GT(endedAt, 0);
  EXPECT_EQ(game->releases, 1);
  EXPECT_GE(endedAt, modelLength);
  EXPECT_EQ(effects->getPool(8)->countActive(), 0);
  // An effect back in its pool has the id -1.
  EXPECT_EQ(blast->getId(), -1);
  if (modelLength < 500) {
    // The bursts, not the model, kept it: one of them outlived the other.
    EXPECT_TRUE(eachBurstOutlivedTheOther[0] || eachBurstOutlivedTheOther[1]);
    EXPECT_GT(endedAt, modelLength + 500);
  } else {
    EXPECT_EQ(endedAt, modelLength);
  }
  // Later frames leave the pool alone.
  effects->update(20);
  EXPECT_EQ(game->releases, 1);
}

// The short model ends before the bursts and the long one after them, so each side of the end
// condition gets to be the last.
INSTANTIATE_TEST_SUITE_P(ModelLengths, ExplosionEnd, ::testing::Values(100, 6000));

TEST_F(GameEffectsTest, FrostDustFlowsForItsEmissionTimeAndEndsWithItsLastParticle) {
  com_Ref<ap_GameEffect> dust = start(9, at(0, 0, 0));
  ASSERT_TRUE(dust);
  int32_t clock = 0;
  int32_t most = 0;
  // Sixty frames of 20. By then emission has stopped, and at its peak more than 50 particles were
  // alive without passing the system's 100.
  while (clock < 1200) {
    effects->update(20);
    clock += 20;
    most = std::max(most, liveParticles(dust.get()));
  }
  EXPECT_LE(most, 100);
  EXPECT_GT(most, 50);
  EXPECT_FALSE(dust->getParticles(0)->isEmitting());
  // It goes on the frame after its last particle faded.
  while (dust->isActive() && clock < 10000) {
    const int32_t liveBefore = liveParticles(dust.get());
    effects->update(20);
    clock += 20;
    // Checks both directions per frame: the dust stays while the frame began with a live particle
    // and ends in the first frame that began with none.
    ASSERT_EQ(dust->isActive(), liveBefore > 0) << "at " << clock;
  }
  EXPECT_FALSE(dust->isActive());
  EXPECT_EQ(liveParticles(dust.get()), 0);
}

TEST_F(GameEffectsTest, AnEffectNearAHitSitsHalfAUnitNearerThePlayerInWorldSpace) {
  m3g_Transform turned;
  // The quarter turn tells world space from the effect's own. Half a unit down in world y gives
  // (1, 1.5, 3); along the turned y axis it would have changed x to 1.5 instead.
  turned.postRotate(90.0f, 0.0f, 0.0f, 1.0f);
  turned.preTranslate(1.0f, 2.0f, 3.0f);
  com_Ref<mid_Object> made;
  effects->createEffectNear(made.slot(), 4, &turned);
  com_Ref<ap_GameEffect> sparks;
  com_guardedCast(sparks.slot(), made.get());
  ASSERT_TRUE(sparks);
  EXPECT_FLOAT_EQ(sparks->getPosition().m[3], 1.0f);
  EXPECT_FLOAT_EQ(sparks->getPosition().m[7], 1.5f);
  EXPECT_FLOAT_EQ(sparks->getPosition().m[11], 3.0f);
}

TEST_F(GameEffectsTest, SavedEffectsLoadBackWithTheirIdsTimesAndParticles) {
  com_Ref<ap_HashContainer> table(new ap_HashContainer(50));
  // Loading registers the restored effects by id in this table. The setting is static, so the test
  // takes it back at the end, before the table goes.
  ap_GameObject::setFallbackRestoreTable(table.get());
  com_Ref<ap_GameEffect> flash = start(0, at(1, 2, 3));
  com_Ref<ap_GameEffect> blast = start(8, at(4, 5, 6));
  // Five steps of 20 bring the effects to time 100, which the loaded copy must show.
  for (int i = 0; i < 5; ++i) effects->update(20);
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(256));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  effects->saveState(out.get());
  com_Ref<com_ByteArray> saved;
  bytes->toByteArray(saved.slot());

  com_Ref<ap_GameEffects> loaded(new ap_GameEffects(game.get(), &session));
  com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(saved.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
  loaded->loadState(in.get());
  EXPECT_FALSE(in->hasError());
  ASSERT_EQ(loaded->getPool(0)->countActive(), 1);
  ASSERT_EQ(loaded->getPool(8)->countActive(), 1);
  com_Ref<jgp_PoolEntity> entity;
  loaded->getPool(8)->getFirstActive(entity.slot());
  // Pool 8 holds ap_GameEffect objects, so the plain cast is enough.
  auto* copy = static_cast<ap_GameEffect*>(entity.get());
  EXPECT_EQ(copy->getId(), blast->getId());
  EXPECT_EQ(copy->getTime(), 100);
  EXPECT_EQ(copy->getPosition().m[7], 5.0f);
  EXPECT_EQ(copy->getParticles(1)->getLiveCount(), blast->getParticles(1)->getLiveCount());
  // The table must lead from the saved id to the loaded copy, not to the original, which is still
  // alive with the same id.
  com_Ref<mid_Object> registered;
  table->get(blast->getId(), registered.slot());
  EXPECT_EQ(registered.get(), static_cast<mid_Object*>(copy));

  // The same id twice cannot be registered: the stream fails.
  com_Ref<ap_GameEffects> again(new ap_GameEffects(game.get(), &session));
  com_Ref<mid_ByteArrayInputStream> source2(new mid_ByteArrayInputStream(saved.get()));
  com_Ref<mid_DataInputStream> in2(new mid_DataInputStream(source2.get()));
  again->loadState(in2.get());
  EXPECT_TRUE(in2->hasError());
  ap_GameObject::setFallbackRestoreTable(nullptr);
}

TEST_F(GameEffectsTest, ACountOfFourActiveEffectsFailsTheStream) {
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(256));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  // The stream claims four active effects for the first pool, which holds three. It has to end in
  // the error state, with no more than three effects active.
  out->writeInt(4);
  com_Ref<com_ByteArray> saved;
  bytes->toByteArray(saved.slot());
  com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(saved.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
  effects->loadState(in.get());
  EXPECT_TRUE(in->hasError());
  EXPECT_LE(effects->getPool(0)->countActive(), 3);
}

}  // namespace
