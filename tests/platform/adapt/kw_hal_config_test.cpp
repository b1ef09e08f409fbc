/*
 * Checks the helpers that turn graphics hints into a config choice, and the refusal to bind or
 * release a target without a graphics context. parseHintInt reads a hint's text as a number, and
 * selectBySampleBuffers returns the index of the chosen config, or -1 for none. Both take plain
 * values, so their tables need no display.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kw_hal_m3g_OpenGLES.h"

namespace {

using kw_hal_qv_gles_impl::parseHintInt;
using kw_hal_qv_gles_impl::selectBySampleBuffers;

struct HintCase {
  const char* text;
  int value;
};

class HintValue : public testing::TestWithParam<HintCase> {};

TEST_P(HintValue, ParsesLikeTheSettingsDo) { EXPECT_EQ(parseHintInt(GetParam().text), GetParam().value); }

// One sign may follow the leading blanks, and reading stops at the first character that is no
// digit: +16x gives 16, but --4 gives 0. The A0 text is split in two because a hex escape would
// take the 2 as a further digit.
INSTANTIATE_TEST_SUITE_P(Texts, HintValue,
                         testing::Values(HintCase{"4", 4}, HintCase{"  \t\n\r8", 8},
                                         HintCase{"\xA0"
                                                  "2",
                                                  2},
                                         HintCase{"-3", -3}, HintCase{"+16x", 16}, HintCase{"x4", 0},
                                         HintCase{"--4", 0}, HintCase{"", 0}));

struct SearchCase {
  const char* name;
  std::vector<int> sampleBuffers;
  // Here and in max, -1 means that the hint is not set, while a max of 0 is a real limit.
  int preferred;
  int max;
  int selected;
};

class ConfigSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(ConfigSearch, SelectsByHints) {
  const SearchCase& c = GetParam();
  EXPECT_EQ(selectBySampleBuffers(c.sampleBuffers.data(), static_cast<int>(c.sampleBuffers.size()), c.preferred, c.max),
            c.selected);
}

// A preferred match ends the search, so 4 in {0, 2, 4, 4, 8} gives index 2, not 3. In the last
// case 4 exceeds the maximum of 2 and cannot match, which leaves index 2.
INSTANTIATE_TEST_SUITE_P(Hints, ConfigSearch,
                         testing::Values(SearchCase{"NoHintsTakesLastMultisampled", {0, 1, 0, 1, 0}, -1, -1, 3},
                                         SearchCase{"PreferredEndsSearchAtFirstMatch", {0, 2, 4, 4, 8}, 4, -1, 2},
                                         SearchCase{"MaxSkipsLargerCounts", {0, 2, 8, 4, 16}, -1, 4, 3},
                                         SearchCase{"MaxZeroExcludesAllMultisampled", {0, 1, 1}, -1, 0, -1},
                                         SearchCase{"NoneMultisampled", {0, 0, 0}, -1, -1, -1},
                                         SearchCase{"FailedQueriesAreSkipped", {-1, 1, -1}, -1, -1, 1},
                                         SearchCase{"PreferredAboveMaxNeverMatches", {1, 4, 2}, 4, 2, 2}),
                         [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

TEST(TargetBinding, RefusedWithoutGraphicsContext) {
  kw_vm_tagRenderTargetInfo info{};
  info.width = 1280;
  info.height = 720;
  info.targetType = 1;
  EXPECT_EQ(kw_hal_m3g_OpenGLES_bindTarget(&info, KW_HAL_BIND_DEPTH), 0);
  EXPECT_EQ(kw_hal_m3g_OpenGLES_releaseTarget(&info), 0);
  info.targetType = 2;
  EXPECT_EQ(kw_hal_m3g_OpenGLES_bindTarget(&info, 0), 0);
}

}  // namespace
