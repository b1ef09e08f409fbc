// The CPU life test against the period and life emission formulas, and the
// emission strategies' type codes and shader snippets.
#include "ps_EmissionStrategy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qv::particleDueForRespawn;

// The emission value and the life value swap roles with the type, so a row only makes sense
// together with its type: one of them is the visible span, the other sets the repeat.
struct DueCase {
  const char* name;
  int32_t type;
  float emissionValue;
  float time;
  float start;
  float lifeValue;
  bool due;
};

// GoogleTest finds this overload through the namespace of DueCase and prints the row's name in
// messages instead of the raw bytes of the struct.
void PrintTo(const DueCase& c, std::ostream* os) { *os << c.name; }

class ParticleDueForRespawn : public ::testing::TestWithParam<DueCase> {};

TEST_P(ParticleDueForRespawn, FollowsTheEmissionFormula) {
  const DueCase& c = GetParam();
  // In PeriodStartTimeShifts the age is 17.75 - 10 = 7.75, past the span of 7.5 and before the
  // repeat at 8, so the particle is due. With a quantum of 2 the period is ceil(7.5 / 2) * 2 = 8:
  // age 7.9 is due, while 8.1 wraps to 0.1 and is not. In LifeWithinSpan 2.6 wraps at 2.5 to 0.1,
  // below 0.15. An age equal to the span is not yet due, but a span of 0 is due even at age 0.
  EXPECT_EQ(particleDueForRespawn(c.type, c.emissionValue, c.time, c.start, c.lifeValue), c.due);
}

constexpr int32_t kPeriod = PARTICLE_EMISSION_PERIOD;
constexpr int32_t kLife = PARTICLE_EMISSION_LIFE;

// Period: span 7.5 and quantum 1 repeat every 8 s, so the particle is due
// in the last half second of each period. Life: span = emission value,
// period = the per-particle value.
INSTANTIATE_TEST_SUITE_P(
    Table, ParticleDueForRespawn,
    ::testing::Values(DueCase{"PeriodWithinFirstSpan", kPeriod, 1.0f, 7.0f, 0.0f, 7.5f, false},
                      DueCase{"PeriodAtEndOfSpan", kPeriod, 1.0f, 7.5f, 0.0f, 7.5f, false},
                      DueCase{"PeriodAfterSpanBeforeRepeat", kPeriod, 1.0f, 7.75f, 0.0f, 7.5f, true},
                      DueCase{"PeriodRepeatStarted", kPeriod, 1.0f, 8.25f, 0.0f, 7.5f, false},
                      DueCase{"PeriodAfterSpanOfThirdRepeat", kPeriod, 1.0f, 23.9f, 0.0f, 7.5f, true},
                      DueCase{"PeriodStartTimeShifts", kPeriod, 1.0f, 17.75f, 10.0f, 7.5f, true},
                      DueCase{"PeriodQuantumRoundsUp", kPeriod, 2.0f, 7.9f, 0.0f, 7.5f, true},
                      DueCase{"PeriodQuantumRoundsUpRepeat", kPeriod, 2.0f, 8.1f, 0.0f, 7.5f, false},
                      DueCase{"PeriodZeroValueNoRepeatInside", kPeriod, 0.0f, 7.0f, 0.0f, 7.5f, false},
                      DueCase{"PeriodZeroValueNoRepeatAfter", kPeriod, 0.0f, 8.25f, 0.0f, 7.5f, true},
                      DueCase{"PeriodNegativeValueNoRepeat", kPeriod, -1.0f, 100.0f, 0.0f, 7.5f, true},
                      DueCase{"PeriodNoRepeatBeforeBirth", kPeriod, 0.0f, 1.0f, 5.0f, 7.5f, false},
                      DueCase{"PeriodZeroSpanAlwaysDue", kPeriod, 1.0f, 0.0f, 0.0f, 0.0f, true},
                      DueCase{"PeriodZeroSpanNoQuantumAlwaysDue", kPeriod, 0.0f, 3.0f, 0.0f, 0.0f, true},
                      DueCase{"LifeWithinSpan", kLife, 0.15f, 2.6f, 0.0f, 2.5f, false},
                      DueCase{"LifeAfterSpan", kLife, 0.15f, 2.7f, 0.0f, 2.5f, true},
                      DueCase{"LifeAfterFirstSpan", kLife, 0.15f, 0.2f, 0.0f, 2.5f, true},
                      DueCase{"LifeNoPeriodAfterSpan", kLife, 0.15f, 2.6f, 0.0f, 0.0f, true},
                      DueCase{"LifeNegativePeriodInsideSpan", kLife, 0.15f, 0.1f, 0.0f, -1.0f, false},
                      DueCase{"LifeNoPeriodBeforeBirth", kLife, 0.15f, 1.0f, 3.0f, 0.0f, false},
                      DueCase{"LifeZeroSpanAlwaysDue", kLife, 0.0f, 0.0f, 0.0f, 2.5f, true}),
    [](const ::testing::TestParamInfo<DueCase>& info) { return std::string(info.param.name); });

TEST(EmissionStrategies, ReportTypesAndAddTheirSnippet) {
  auto period = qv::makeObject<qv::EmissionPeriodImpl>();
  auto life = qv::makeObject<qv::EmissionLifeImpl>();
  EXPECT_EQ(period->getType(), 17);
  EXPECT_EQ(life->getType(), 16);

  // Each strategy writes into a fresh Program, so the string compared holds that strategy's
  // snippet alone.
  qv::Program fromPeriod;
  period->updateProgram(fromPeriod);
  std::string code(fromPeriod.vertex.emissionCode.data(), size_t(fromPeriod.vertex.emissionCode.length()));
  // The snippet stops inside the open block of its if, so the shader code placed after it has to
  // close the brace. Both strategies declare the same two names, lifeSpan and period, which lets
  // the same following code serve either one. The guard also keeps the division away from a
  // quantum of 0.
  EXPECT_EQ(code,
            "    float lifeSpan = g_vLife.y;\n    if (g_fEmissionUniform > 0.0)\n    {\n        float period = "
            "ceil(lifeSpan / g_fEmissionUniform) * g_fEmissionUniform;\n");

  qv::Program fromLife;
  life->updateProgram(fromLife);
  code.assign(fromLife.vertex.emissionCode.data(), size_t(fromLife.vertex.emissionCode.length()));
  EXPECT_EQ(
      code,
      "    float lifeSpan = g_fEmissionUniform;\n    if (g_vLife.y > 0.0)\n    {\n        float period = g_vLife.y;\n");
}

}  // namespace
