/*
 * Checks which calls kwtvGL lets through to GL by running it over the recording table and
 * comparing the recorded text. The GLStateCache fixture installs that table before a test and
 * removes it afterwards, and the suites that record calls derive from it, so each row starts with
 * an empty list. Rows carry either lambdas that make the calls or plain values that the test body
 * feeds in. The format and config tests near the end only compare returned values, and the last
 * test runs with the table uninstalled.
 */
#include "kwtv/kwtvGL.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingGL.h"

namespace {

using recording_gl::calls;
using recording_gl::count;

class GLStateCache : public ::testing::Test {
 protected:
  // The table goes in first because choosing stereo and eye sends a glViewport. The list is
  // cleared last, so that call does not show up in what a test compares. Stereo and eye live in
  // kwtvGL, not in the fixture, and would otherwise carry over from the test before.
  void SetUp() override {
    kwtvGL::installTable(recording_gl::table());
    kwtvGL::setStereoOn(0);
    kwtvGL::selectEye(0);
    calls().clear();
  }
  void TearDown() override {
    kwtvGL::setStereoOn(0);
    kwtvGL::uninstallTable();
    calls().clear();
  }
  // Bound when the fixture is constructed, before SetUp installs the recording table. It still
  // reaches that table because gl() returns the same object across installs.
  const kwtvGLTable& gl = kwtvGL::gl();
};

TEST_F(GLStateCache, SecondEnableOfACachedCapabilityIsDropped) {
  kwtvGL::gl().glEnable(GL_BLEND);
  kwtvGL::gl().glEnable(GL_BLEND);
  // GL_BLEND is 0x0BE2, and the recorder prints enums as decimal integers, hence 3042.
  EXPECT_EQ(calls(), (std::vector<std::string>{"glEnable(3042)"}));
  kwtvGL::gl().glDisable(GL_BLEND);
  kwtvGL::gl().glDisable(GL_BLEND);
  kwtvGL::gl().glEnable(GL_BLEND);
  // count matches by prefix, so "glEnable" would also count glEnableClientState; this test makes
  // no such call. The first enable and the one after the disable pass, giving 2.
  EXPECT_EQ(count("glDisable"), 1);
  EXPECT_EQ(count("glEnable"), 2);
}

// The renderer keeps both references for the program's life: whatever
// table is installed later, a kept reference reaches it.
TEST_F(GLStateCache, KeptReferencesReachEveryTableInstalledLater) {
  const kwtvGLTable& kept = kwtvGL::gl();
  kwtvGLClientArrays& keptArrays = kwtvGL::clientArrays();
  kwtvGL::uninstallTable();
  EXPECT_EQ(&kwtvGL::gl(), &kept);
  EXPECT_EQ(&kwtvGL::clientArrays(), &keptArrays);
  // With no table installed both calls go nowhere, which the empty list confirms. They must also
  // leave nothing behind that would hide the same calls after the next install.
  kept.glEnable(GL_BLEND);
  keptArrays.setEnabled(GL_VERTEX_ARRAY, true);
  EXPECT_TRUE(calls().empty());
  kwtvGL::installTable(recording_gl::table());
  EXPECT_EQ(&kwtvGL::gl(), &kept);
  EXPECT_EQ(&kwtvGL::clientArrays(), &keptArrays);
  kept.glEnable(GL_BLEND);
  // The install forgot the switch made under the table that did nothing.
  keptArrays.setEnabled(GL_VERTEX_ARRAY, true);
  EXPECT_EQ(calls(), (std::vector<std::string>{"glEnable(3042)", "glEnableClientState(32884)"}));
}

TEST_F(GLStateCache, SwitchesAndTheViewportReachGLWhenTheWrappedTableIsInstalled) {
  // Here the argument is the very object that the install works on. The repeated glEnable below is
  // still dropped and the first one still arrives, so both the cache and the table under it
  // survive.
  kwtvGL::installTable(kwtvGL::gl());
  gl.glEnable(GL_BLEND);
  gl.glEnable(GL_BLEND);
  kwtvGL::clientArrays().setEnabled(GL_VERTEX_ARRAY, true);
  gl.glViewport(0, 0, 1280, 720);
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"glEnable(3042)", "glEnableClientState(32884)", "glViewport(0, 0, 1280, 720)"}));
}

// GL holds GL_TEXTURE_2D separately for each texture unit, so a single remembered value would be
// wrong after a change of unit. Repeats of it and of GL_NORMALIZE therefore all appear in the
// list.
TEST_F(GLStateCache, CapabilitiesWithoutAnEntryAlwaysPass) {
  kwtvGL::gl().glEnable(GL_TEXTURE_2D);
  kwtvGL::gl().glEnable(GL_TEXTURE_2D);
  kwtvGL::gl().glDisable(GL_NORMALIZE);
  kwtvGL::gl().glDisable(GL_NORMALIZE);
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"glEnable(3553)", "glEnable(3553)", "glDisable(2977)", "glDisable(2977)"}));
}

TEST_F(GLStateCache, ResetLetsTheNextCallOfEachKindThrough) {
  kwtvGL::gl().glDepthMask(GL_TRUE);
  kwtvGL::gl().glDepthMask(GL_TRUE);
  EXPECT_EQ(count("glDepthMask"), 1);
  // The reset forgets the value without touching GL, so the next GL_TRUE passes although GL
  // already has it.
  kwtvGL::resetStateCache();
  kwtvGL::gl().glDepthMask(GL_TRUE);
  EXPECT_EQ(count("glDepthMask"), 2);
}

TEST_F(GLStateCache, OnlyThePerspectiveHintIsCached) {
  for (int i = 0; i < 2; ++i) {
    kwtvGL::gl().glHint(GL_FOG_HINT, GL_NICEST);
    kwtvGL::gl().glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
  }
  // 3156 is GL_FOG_HINT, which passes in both rounds; 3152 is GL_PERSPECTIVE_CORRECTION_HINT,
  // which passes in the first only.
  EXPECT_EQ(count("glHint(3156"), 2);
  EXPECT_EQ(count("glHint(3152"), 1);
}

// Each value-cached call: the same arguments twice reach GL once, different
// ones again.
struct ValueCase {
  // Used both to count recorded calls and as the test's suffix, so it must be spelled exactly like
  // the GL entry that the lambda calls.
  const char* name;
  // A plain function pointer, so the lambdas cannot capture. Variants 0 and 1 must produce
  // different arguments, or the expected counts no longer hold.
  void (*call)(int variant);
};

class ValueCached : public GLStateCache, public ::testing::WithParamInterface<ValueCase> {};

// Of the variants 0, 0, 1, 1, 0 the first, third and fifth pass, giving 3. The fifth passes
// because only the latest value is remembered, not every value seen. The added "(" makes the
// prefix match the whole entry name.
TEST_P(ValueCached, RepeatIsDroppedAndAChangePasses) {
  GetParam().call(0);
  GetParam().call(0);
  GetParam().call(1);
  GetParam().call(1);
  GetParam().call(0);
  EXPECT_EQ(count(std::string(GetParam().name) + "("), 3) << GetParam().name;
}

// gl() installed as GL's own table, as a copy or itself, keeps the table
// it wraps under its caches: before, each cached call called itself until
// the stack ran out.
TEST_P(ValueCached, StillReachGLWhenTheWrappedTableIsInstalled) {
  const kwtvGLTable copy = kwtvGL::gl();
  kwtvGL::installTable(copy);
  // Before the second install 0 passes, its repeat is dropped and 1 passes; after it 1 and 0 both
  // pass, which makes 4.
  GetParam().call(0);
  GetParam().call(0);
  GetParam().call(1);
  kwtvGL::installTable(kwtvGL::gl());
  // The install forgot the value: the same one reaches GL again.
  GetParam().call(1);
  GetParam().call(0);
  EXPECT_EQ(count(std::string(GetParam().name) + "("), 4) << GetParam().name;
}

// Each lambda changes one argument between its variants. Entries ending in x take 16.16 fixed
// point, so 0x10000 is 1.0 and 0x8000 is 0.5. Several rows begin with GL's own default, such as
// GL_TRUE for the depth mask, and still expect the first call to pass: after an install the cache
// holds no value, not GL's defaults.
INSTANTIATE_TEST_SUITE_P(
    Calls, ValueCached,
    ::testing::Values(ValueCase{"glDepthFunc", [](int v) { kwtvGL::gl().glDepthFunc(v ? GL_LESS : GL_LEQUAL); }},
                      ValueCase{"glDepthMask", [](int v) { kwtvGL::gl().glDepthMask(v ? GL_FALSE : GL_TRUE); }},
                      ValueCase{"glColorMask", [](int v) { kwtvGL::gl().glColorMask(1, 1, 1, v ? 0 : 1); }},
                      ValueCase{"glShadeModel", [](int v) { kwtvGL::gl().glShadeModel(v ? GL_FLAT : GL_SMOOTH); }},
                      ValueCase{"glFrontFace", [](int v) { kwtvGL::gl().glFrontFace(v ? GL_CW : GL_CCW); }},
                      ValueCase{"glCullFace", [](int v) { kwtvGL::gl().glCullFace(v ? GL_FRONT : GL_BACK); }},
                      ValueCase{"glAlphaFuncx", [](int v) { kwtvGL::gl().glAlphaFuncx(GL_GREATER, v ? 0x8000 : 0); }},
                      ValueCase{"glClearColorx", [](int v) { kwtvGL::gl().glClearColorx(0, v, 0, 0x10000); }},
                      ValueCase{"glColor4x", [](int v) { kwtvGL::gl().glColor4x(0x10000, 0, v, 0x10000); }},
                      ValueCase{"glDepthRangex", [](int v) { kwtvGL::gl().glDepthRangex(v, 0x10000); }},
                      ValueCase{"glLightModelx",
                                [](int v) { kwtvGL::gl().glLightModelx(GL_LIGHT_MODEL_TWO_SIDE, v); }}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// The repeated switch of unit 0 sends neither the enable nor the unit selection before it. Unit 1
// is selected again before its disable although it was the last unit selected, so the selection
// goes out with each switch that passes. 33984 is GL_TEXTURE0 and 33985 is GL_TEXTURE1.
TEST_F(GLStateCache, TextureUnitSwitchIsCachedPerUnit) {
  kwtvGL::setTextureUnitEnabled(0, 1);
  kwtvGL::setTextureUnitEnabled(0, 1);
  kwtvGL::setTextureUnitEnabled(1, 1);
  kwtvGL::setTextureUnitEnabled(1, 0);
  EXPECT_EQ(calls(), (std::vector<std::string>{"glActiveTexture(33984)", "glEnable(3553)", "glActiveTexture(33985)",
                                               "glEnable(3553)", "glActiveTexture(33985)", "glDisable(3553)"}));
}

// A run of client-array switches, through kwtvGL's cached switches or
// straight through the table, and what reaches GL. 32884 vertex, 32885
// normal, 32886 colour, 32888 texture coordinates; 33984 unit 0.
struct ClientArrayCase {
  const char* name;
  void (*run)();
  // The complete list in order, so a call that should have been dropped fails the comparison just
  // as a missing one does.
  std::vector<std::string> reached;
};

class ClientArrayCache : public GLStateCache, public ::testing::WithParamInterface<ClientArrayCase> {};

TEST_P(ClientArrayCache, OnlyChangesReachGL) {
  GetParam().run();
  EXPECT_EQ(calls(), GetParam().reached);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, ClientArrayCache,
    ::testing::Values(
        ClientArrayCase{"RepeatIsDropped",
                        [] {
                          kwtvGL::clientArrays().setEnabled(GL_VERTEX_ARRAY, true);
                          kwtvGL::clientArrays().setEnabled(GL_VERTEX_ARRAY, true);
                          // The first switch off passes even though GL starts with its client
                          // arrays off, because the install in SetUp left the array's state
                          // unknown.
                          kwtvGL::clientArrays().setEnabled(GL_COLOR_ARRAY, false);
                          kwtvGL::clientArrays().setEnabled(GL_COLOR_ARRAY, false);
                          kwtvGL::clientArrays().setEnabled(GL_COLOR_ARRAY, true);
                        },
                        {"glEnableClientState(32884)", "glDisableClientState(32886)", "glEnableClientState(32886)"}},
        ClientArrayCase{"TableEntriesAndSwitchesShareTheMemory",
                        [] {
                          kwtvGL::gl().glDisableClientState(GL_NORMAL_ARRAY);
                          // Dropped, because the table entry called just before already stored
                          // "off"; the enable through the table further down is dropped the same
                          // way after setEnabled.
                          kwtvGL::clientArrays().setEnabled(GL_NORMAL_ARRAY, false);
                          kwtvGL::gl().glDisableClientState(GL_NORMAL_ARRAY);
                          kwtvGL::clientArrays().setEnabled(GL_NORMAL_ARRAY, true);
                          kwtvGL::gl().glEnableClientState(GL_NORMAL_ARRAY);
                          kwtvGL::gl().glClientActiveTexture(GL_TEXTURE1);
                          // setActiveTexture takes the unit's index while the table entry takes
                          // the enum. Both mean 33985 here, so this call is dropped.
                          kwtvGL::clientArrays().setActiveTexture(1);
                        },
                        {"glDisableClientState(32885)", "glEnableClientState(32885)", "glClientActiveTexture(33985)"}},
        ClientArrayCase{"TextureCoordinatesAreRememberedPerClientUnit",
                        [] {
                          kwtvGL::clientArrays().setActiveTexture(1);
                          kwtvGL::clientArrays().setEnabled(GL_TEXTURE_COORD_ARRAY, true);
                          kwtvGL::clientArrays().setActiveTexture(0);
                          // Passes although the array was just switched on, since that was for
                          // unit 1.
                          kwtvGL::clientArrays().setEnabled(GL_TEXTURE_COORD_ARRAY, true);
                          kwtvGL::clientArrays().setActiveTexture(1);
                          // Dropped: unit 1's "on" outlived the visit to unit 0. The switch off
                          // that follows is a change and passes.
                          kwtvGL::clientArrays().setEnabled(GL_TEXTURE_COORD_ARRAY, true);
                          kwtvGL::clientArrays().setEnabled(GL_TEXTURE_COORD_ARRAY, false);
                        },
                        {"glClientActiveTexture(33985)", "glEnableClientState(32888)", "glClientActiveTexture(33984)",
                         "glEnableClientState(32888)", "glClientActiveTexture(33985)", "glDisableClientState(32888)"}},
        ClientArrayCase{"TextureCoordinatesWithTheUnitUnknownPassAndForgetBothUnits",
                        [] {
                          kwtvGL::clientArrays().setActiveTexture(0);
                          kwtvGL::clientArrays().setEnabled(GL_TEXTURE_COORD_ARRAY, false);
                          // A unit the cache does not follow: the client
                          // unit is no longer known.
                          kwtvGL::gl().glClientActiveTexture(GL_TEXTURE0 + 3);
                          // Unit 0 is already off, but the current unit is unknown, so the switch
                          // cannot be compared with a remembered one and has to pass.
                          kwtvGL::clientArrays().setEnabled(GL_TEXTURE_COORD_ARRAY, false);
                          // Unit 0's switch is forgotten too, so the
                          // same switch reaches GL again.
                          kwtvGL::clientArrays().setActiveTexture(0);
                          kwtvGL::clientArrays().setEnabled(GL_TEXTURE_COORD_ARRAY, false);
                        },
                        {"glClientActiveTexture(33984)", "glDisableClientState(32888)", "glClientActiveTexture(33987)",
                         "glDisableClientState(32888)", "glClientActiveTexture(33984)", "glDisableClientState(32888)"}},
        ClientArrayCase{"ArraysWithoutAnEntryAlwaysPass",
                        [] {
                          // No state is kept for this array, so the same switch passes both
                          // through setEnabled and through the table.
                          kwtvGL::clientArrays().setEnabled(GL_POINT_SIZE_ARRAY_OES, true);
                          kwtvGL::gl().glEnableClientState(GL_POINT_SIZE_ARRAY_OES);
                        },
                        {"glEnableClientState(35740)", "glEnableClientState(35740)"}},
        ClientArrayCase{"ResetLetsTheNextSwitchThrough",
                        [] {
                          kwtvGL::clientArrays().setEnabled(GL_VERTEX_ARRAY, true);
                          kwtvGL::clientArrays().setActiveTexture(0);
                          // Forgets the selected client unit as well as the array switches, so
                          // both calls are sent a second time.
                          kwtvGL::resetStateCache();
                          kwtvGL::clientArrays().setEnabled(GL_VERTEX_ARRAY, true);
                          kwtvGL::clientArrays().setActiveTexture(0);
                        },
                        {"glEnableClientState(32884)", "glClientActiveTexture(33984)", "glEnableClientState(32884)",
                         "glClientActiveTexture(33984)"}}),
    [](const ::testing::TestParamInfo<ClientArrayCase>& info) { return std::string(info.param.name); });

// The switches a renderer asks before it binds a buffer's arrays alone:
// set by the cache's own switches, then asked for a buffer with and
// without normals.
struct KnownSwitchesCase {
  const char* name;
  bool vertex, normal, colour, coordinates0, coordinates1;
  int32_t clientUnit;
  // In the rows, a plain answer needs the vertex array on, the normal array matching the argument,
  // coordinates off on both units and client unit 0 selected. A bare answer needs the colour array
  // off as well.
  bool plainWithNormals, plainWithout, bareWithNormals, bareWithout;
};

class KnownSwitches : public GLStateCache, public ::testing::WithParamInterface<KnownSwitchesCase> {};

TEST_P(KnownSwitches, AnswerForTheArraysABufferBinds) {
  const KnownSwitchesCase& c = GetParam();
  kwtvGLClientArrays& arrays = kwtvGL::clientArrays();
  // A coordinate switch applies to the selected client unit, so each unit is selected before its
  // switch. Both units are set, leaving neither unknown when the questions are asked.
  for (int32_t unit = 1; unit >= 0; --unit) {
    arrays.setActiveTexture(unit);
    arrays.setEnabled(GL_TEXTURE_COORD_ARRAY, unit == 0 ? c.coordinates0 : c.coordinates1);
  }
  // Must follow the loop, which leaves unit 0 selected; the row's own unit has to be the one in
  // force for the questions.
  arrays.setActiveTexture(c.clientUnit);
  arrays.setEnabled(GL_VERTEX_ARRAY, c.vertex);
  arrays.setEnabled(GL_NORMAL_ARRAY, c.normal);
  arrays.setEnabled(GL_COLOR_ARRAY, c.colour);
  EXPECT_EQ(arrays.plainArraysSet(true), c.plainWithNormals);
  EXPECT_EQ(arrays.plainArraysSet(false), c.plainWithout);
  EXPECT_EQ(arrays.bareArraysSet(true), c.bareWithNormals);
  EXPECT_EQ(arrays.bareArraysSet(false), c.bareWithout);
}

TEST_F(GLStateCache, NoSwitchIsKnownAfterAReset) {
  kwtvGLClientArrays& arrays = kwtvGL::clientArrays();
  arrays.setEnabled(GL_VERTEX_ARRAY, true);
  kwtvGL::resetStateCache();
  // An unknown switch counts as not set, so both questions answer false whatever GL holds.
  EXPECT_FALSE(arrays.plainArraysSet(false));
  EXPECT_FALSE(arrays.bareArraysSet(false));
}

// Take ColourOn: vertex and normal are on, so the plain question with normals is true and the one
// without is false; the colour array then makes both bare answers false.
INSTANTIATE_TEST_SUITE_P(
    Table, KnownSwitches,
    ::testing::Values(
        //                 vertex normal colour coords0 coords1 unit | plain n, plain, bare n, bare
        KnownSwitchesCase{"PositionsAlone", true, false, false, false, false, 0, false, true, false, true},
        KnownSwitchesCase{"PositionsAndNormals", true, true, false, false, false, 0, true, false, true, false},
        KnownSwitchesCase{"ColourOn", true, true, true, false, false, 0, true, false, false, false},
        KnownSwitchesCase{"ColourOnWithoutNormals", true, false, true, false, false, 0, false, true, false, false},
        KnownSwitchesCase{"VertexArrayOff", false, true, false, false, false, 0, false, false, false, false},
        KnownSwitchesCase{"CoordinatesOfUnit0On", true, true, false, true, false, 0, false, false, false, false},
        KnownSwitchesCase{"CoordinatesOfUnit1On", true, true, false, false, true, 0, false, false, false, false},
        KnownSwitchesCase{"ClientUnit1", true, true, false, false, false, 1, false, false, false, false}),
    [](const ::testing::TestParamInfo<KnownSwitchesCase>& info) { return std::string(info.param.name); });

struct ViewportCase {
  int32_t stereo;
  int32_t eye;
  const char* expected;
};

class StereoViewport : public GLStateCache, public ::testing::WithParamInterface<ViewportCase> {};

// With stereo on, the 1280 pixel width splits into halves of 640: eye 1 starts at x = 0, eye 2 at
// x = 640, and eye 0 gets the whole width. With stereo off the eye makes no difference to the
// viewport and getEye answers 0. The two calls together must send exactly one glViewport.
TEST_P(StereoViewport, HalvesTheScreenForTheSelectedEye) {
  kwtvGL::setStereoOn(GetParam().stereo);
  kwtvGL::selectEye(GetParam().eye);
  EXPECT_EQ(calls(), (std::vector<std::string>{GetParam().expected}));
  EXPECT_EQ(kwtvGL::getEye(), GetParam().stereo ? GetParam().eye : 0);
}

INSTANTIATE_TEST_SUITE_P(Eyes, StereoViewport,
                         ::testing::Values(ViewportCase{1, 2, "glViewport(640, 0, 640, 720)"},
                                           ViewportCase{1, 1, "glViewport(0, 0, 640, 720)"},
                                           ViewportCase{1, 0, "glViewport(0, 0, 1280, 720)"},
                                           ViewportCase{0, 2, "glViewport(0, 0, 1280, 720)"},
                                           ViewportCase{0, 1, "glViewport(0, 0, 1280, 720)"}));

// The first call sets depth test on, dither off, multisample on and scissor test off, in that
// order. The second asks for the same four states, so nothing more is recorded. A null target is
// accepted by both bindTarget and releaseTarget.
TEST_F(GLStateCache, BindTargetSetsStatesByHintBitsThroughTheCache) {
  kwtvGL::bindTarget(nullptr, 0x100 | 2);
  kwtvGL::bindTarget(nullptr, 0x100 | 2);
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"glEnable(2929)", "glDisable(3024)", "glEnable(32925)", "glDisable(3089)"}));
  calls().clear();
  EXPECT_EQ(kwtvGL::releaseTarget(nullptr), 1);
  EXPECT_EQ(calls(), (std::vector<std::string>{"glFlush()", "glFinish()"}));
}

struct FormatCase {
  int32_t format;
  GLenum internal;
  GLenum pixelType;
  int32_t bytes;
};

// Derives from TestWithParam directly, since these lookups are checked by their results and need
// no recording table.
class TextureFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TextureFormats, Table) {
  EXPECT_EQ(kwtvGL::getInternalFormat(GetParam().format, false), GetParam().internal);
  EXPECT_EQ(kwtvGL::getPixelType(GetParam().format), GetParam().pixelType);
  EXPECT_EQ(kwtvGL::getBytesPerPixel(GetParam().format), GetParam().bytes);
}

// Rows with a compressed internal format expect 0 bytes per pixel, as such data is sized by block.
// Formats 109 and 7 also expect 0, together with GL_RGB and 5_6_5.
INSTANTIATE_TEST_SUITE_P(
    Formats, TextureFormats,
    ::testing::Values(
        FormatCase{96, GL_ALPHA, GL_UNSIGNED_BYTE, 1}, FormatCase{97, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1},
        FormatCase{98, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2}, FormatCase{99, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
        FormatCase{100, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 4}, FormatCase{101, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 4},
        FormatCase{102, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
        FormatCase{103, GL_ATC_RGB_AMD, GL_UNSIGNED_SHORT_5_6_5, 0},
        FormatCase{104, GL_ATC_RGBA_EXPLICIT_ALPHA_AMD, GL_UNSIGNED_SHORT_5_6_5, 0},
        FormatCase{105, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2}, FormatCase{106, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2},
        FormatCase{107, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, GL_UNSIGNED_SHORT_5_6_5, 0},
        FormatCase{108, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, GL_UNSIGNED_SHORT_5_6_5, 0},
        FormatCase{109, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0},
        FormatCase{110, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_UNSIGNED_SHORT_5_6_5, 0},
        FormatCase{7, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0}));

// Format 96, alpha only without a palette, gets the 5_6_5 palette here just like 99. The casts
// give both sides of the comparison the same unsigned type.
TEST(PalettedFormats, RgbaFormatsTakeTheRgba4Palette) {
  EXPECT_EQ(kwtvGL::getInternalFormat(99, true), static_cast<GLenum>(GL_PALETTE8_R5_G6_B5_OES));
  EXPECT_EQ(kwtvGL::getInternalFormat(100, true), static_cast<GLenum>(GL_PALETTE8_RGBA4_OES));
  EXPECT_EQ(kwtvGL::getInternalFormat(101, true), static_cast<GLenum>(GL_PALETTE8_RGBA4_OES));
  EXPECT_EQ(kwtvGL::getInternalFormat(96, true), static_cast<GLenum>(GL_PALETTE8_R5_G6_B5_OES));
}

// Each row lists the bits of four channels and the result is a row index. Rows 1 and 2 are equal,
// so 1 shows that the first match wins. In the second list one row has no alpha and the other only
// 2 bits of it, so the answer is -1, as it is for an empty list.
TEST(EglConfigChoice, FirstConfigWithEightBitsPerChannelWins) {
  const int32_t offered[][4] = {{5, 6, 5, 0}, {8, 8, 8, 8}, {8, 8, 8, 8}};
  EXPECT_EQ(kwtvGL::pickConfig(offered, 3), 1);
  const int32_t noAlpha[][4] = {{8, 8, 8, 0}, {10, 10, 10, 2}};
  EXPECT_EQ(kwtvGL::pickConfig(noAlpha, 2), -1);
  EXPECT_EQ(kwtvGL::pickConfig(nullptr, 0), -1);
}

// Uninstalls the table itself because no fixture does it here. 0 is GL_NO_ERROR. The last two
// calls have no expectation: they pass by returning. SetUp selects eye 0 again, so the eye left
// here does not reach a GLStateCache test.
TEST(GLTableWithoutContext, CallsDoNothingAndAnswerZero) {
  kwtvGL::uninstallTable();
  EXPECT_EQ(kwtvGL::gl().glGetError(), 0u);
  kwtvGL::gl().glEnable(GL_BLEND);
  kwtvGL::selectEye(1);
}

}  // namespace
