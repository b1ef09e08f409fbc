// The generated shader texts: the confetti's and the flash's against hand
// written golden files, and the order rules of the consumed slots.
#include "ps_Program.h"

#include <gtest/gtest.h>

#include <string>

#include "ps_ProgramTexts.h"

namespace {

using pstest::readGolden;
using pstest::str;

// One effect of the golden comparison. The name does double duty: it is the stem of the two golden
// files, so "flash" reads flash.vert and flash.frag, and the suffix of the test's name, where
// gtest takes only letters, digits and underscores.
struct GoldenCase {
  const char* name;
  void (*addSnippets)(qv::Program&);
};

// gtest finds this overload through the argument's namespace and prints the name on a failure, not
// the raw bytes of two pointers.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

// The plain tests below can share this suite name, since the TEST_P cases are reported under the
// instantiation's prefix, as Effects/GeneratedTexts.
class GeneratedTexts : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GeneratedTexts, EqualTheGoldenFilesByteForByte) {
  qv::Program program;
  GetParam().addSnippets(program);
  const std::string vertexGolden = readGolden(std::string(GetParam().name) + ".vert");
  const std::string fragmentGolden = readGolden(std::string(GetParam().name) + ".frag");
  // Two empty strings are equal, so without these checks an empty golden file would match a
  // program that generated nothing.
  ASSERT_FALSE(vertexGolden.empty());
  ASSERT_FALSE(fragmentGolden.empty());
  EXPECT_EQ(str(program.vertex.getProgram()), vertexGolden);
  EXPECT_EQ(str(program.fragment.getProgram()), fragmentGolden);
}

// A further effect needs a case here and its own pair of golden files.
INSTANTIATE_TEST_SUITE_P(Effects, GeneratedTexts,
                         ::testing::Values(GoldenCase{"confetti", pstest::addConfettiSnippets},
                                           GoldenCase{"flash", pstest::addFlashSnippets}),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A texture strategy that adds nothing and no spin: nothing writes the
// tile varyings in the vertex text.
TEST(GeneratedTexts, NoTextureCodeWritesNoTileVaryings) {
  qv::Program program;
  program.vertex.setDeclarationMotionCartesian();
  program.vertex.setImplementsDirection(false);
  program.vertex.setImplemetsMotionCatresian();
  program.vertex.calculationEmissionLife();
  program.fragment.alphaCalculate();
  std::string vertex = str(program.vertex.getProgram());
  // The searches include the equals sign, so a bare declaration of a varying may stay in the text.
  // The spin speed is searched by name alone and must not even be declared.
  EXPECT_FALSE(contains(vertex, "g_vPart ="));
  EXPECT_FALSE(contains(vertex, "g_vPart.x ="));
  EXPECT_FALSE(contains(vertex, "g_vOffs ="));
  EXPECT_FALSE(contains(vertex, "g_vPointRotation ="));
  EXPECT_FALSE(contains(vertex, "g_fSpinSpeed"));
}

TEST(GeneratedTexts, MotionExtensionsFollowListOrderBeforeTheProjection) {
  qv::Program program;
  // Extensions come first because setImplemetsMotionCatresian() reads their slot when it runs;
  // each declaration is paired with the code that uses it.
  program.vertex.setDeclarationMotionExtentions("uniform vec2 g_vA;\n");
  program.vertex.setImplemetsMotionExtentions("    position.x += g_vA.x;\n");
  program.vertex.setDeclarationMotionExtentions("uniform vec2 g_vB;\n");
  program.vertex.setImplemetsMotionExtentions("    position.y += g_vB.y;\n");
  program.vertex.setDeclarationMotionCartesian();
  // The direction slot is read by the next call as well, so it has to be filled before it.
  program.vertex.setImplementsDirection(true);
  program.vertex.setImplemetsMotionCatresian();
  std::string motion = str(program.vertex.motionCode);
  size_t a = motion.find("position.x += g_vA.x;");
  size_t b = motion.find("position.y += g_vB.y;");
  size_t projection = motion.find("gl_Position = qv_ModelViewProjectionMatrix * position;");
  // npos is the largest size_t, so a missing line would pass as the later one in the comparisons
  // below.
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(projection, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, projection);
  EXPECT_TRUE(contains(motion, "    dir = g_vLocation.xyz + g_vUniformDirection;\n"));
  std::string vertex = str(program.vertex.getProgram());
  EXPECT_LT(vertex.find("uniform vec2 g_vA;"), vertex.find("uniform vec2 g_vB;"));
}

TEST(GeneratedTexts, SphericalMotionLeavesExtensionsOut) {
  qv::Program program;
  // Added before the motion code on purpose: the line is missing because spherical motion does not
  // read the slot, not because it came too late.
  program.vertex.setImplemetsMotionExtentions("    position.x += 1.0;\n");
  program.vertex.setDeclarationMotionSpherical();
  program.vertex.setImplemetsMotionSpherical();
  EXPECT_FALSE(contains(str(program.vertex.motionCode), "position.x += 1.0;"));
  EXPECT_TRUE(contains(str(program.vertex.getProgram()), "attribute vec3 g_vAzimut;\n"));
}

// Consumed slots are read when their consumer runs: what is added later
// never reaches the text.
TEST(GeneratedTexts, LateSubSlotsAreNotEmitted) {
  qv::Program program;
  // The reverse of the order in TileUniformDeclarationHasNoLineEnd, where the tile uniform's code
  // comes first and "float index" does appear.
  program.vertex.calculationTiledTexture();
  program.vertex.calculationTileUniform();
  program.vertex.setImplemetsMotionCatresian();
  program.vertex.setImplementsDirection(false);
  // Reads the spin slots here, while they are still empty; the two calls after it fill them too
  // late.
  program.fragment.alphaCalculateRotate();
  program.fragment.setSpinClamp();
  program.fragment.setSpinRotate();
  std::string vertex = str(program.vertex.getProgram());
  std::string fragment = str(program.fragment.getProgram());
  EXPECT_FALSE(contains(vertex, "float index"));
  EXPECT_FALSE(contains(vertex, "vec3 dir;"));
  EXPECT_FALSE(contains(fragment, "gl_PointCoord.y > 0.5"));
  EXPECT_FALSE(contains(fragment, "1.0 / g_vSinCos.x"));
}

TEST(GeneratedTexts, SnippetOperationsAppend) {
  qv::Program program;
  program.vertex.setImplemetsColorAttribute();
  program.vertex.setImplemetsColorAttribute();
  program.fragment.setSpinLight();
  program.fragment.setSpinLight();
  const std::string colour = "    g_vOutColor = mix(g_vColorStart, g_vColorEnd, f);\n";
  // Two calls give the line exactly twice: the slot neither replaces its text nor drops a
  // duplicate.
  EXPECT_EQ(str(program.vertex.colorCode), colour + colour);
  std::string fragment = str(program.fragment.getProgram());
  size_t first = fragment.find("color.xyz = color.xyz");
  ASSERT_NE(first, std::string::npos);
  // Searching from first + 1 skips the match already found, so only a second copy counts.
  EXPECT_NE(fragment.find("color.xyz = color.xyz", first + 1), std::string::npos);
}

TEST(GeneratedTexts, TileUniformDeclarationHasNoLineEnd) {
  qv::Program program;
  program.vertex.declarationTexture();
  program.vertex.declarationTileUniform();
  program.vertex.calculationTileUniform();
  program.vertex.calculationTiledTexture();
  std::string vertex = str(program.vertex.getProgram());
  // Exactly one line end may stand between the uniform and the varying. If the declaration brought
  // one more of its own, a blank line would appear and this text would not match.
  EXPECT_TRUE(contains(vertex, "// count rows\nuniform float g_fTile;\nvarying vec4 g_vOutColor;\n"));
  EXPECT_TRUE(
      contains(vertex, "        float index = (g_fTile - 1.0);\n        g_vOffs.x = mod(index, g_vCRCnt.x);\n"));
}

}  // namespace
