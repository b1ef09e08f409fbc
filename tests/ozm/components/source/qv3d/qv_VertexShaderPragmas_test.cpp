// The vertex-shader pragma scan and rewrite: source in, exact text out.
#include <gtest/gtest.h>

#include <string>

#include "qv_TestSupport.h"
#include "qv_VertexShader.h"

namespace {

// Expected prelude of each rewritten source. The comparison is exact, so the order of the uniforms
// and the empty line at the end are part of what is tested. It opens the output unless the source
// has a #version line, which then goes in front of it.
const std::string kMatrices =
    "uniform mat4 qv_ModelViewProjectionMatrix;\nuniform mat4 qv_ProjectionMatrix;\nuniform mat4 "
    "qv_ModelViewMatrix;\nuniform mat4 qv_ViewMatrix;\nuniform mat4 qv_ModelMatrix;\nuniform mat3 "
    "qv_NormalMatrix;\nuniform mat3 qv_ModelITMatrix;\n\n";

// Runs the whole rewrite by constructing a shader, then copies the stored text out by length. The
// info log is compared with that text on each call that gets this far. For a refused source the
// exception leaves from the construction, so neither text is read.
std::string rewrite(const std::string& source) {
  auto shader = qv::makeObject<qv::VertexShaderImpl>(ozm_BasicString<char>(source.data(), int32_t(source.size())));
  const ozm_BasicString<char>& text = shader->getSource();
  std::string result(text.data(), size_t(text.length()));
  const ozm_BasicString<char>& log = shader->getInfoLog();
  EXPECT_EQ(std::string(log.data(), size_t(log.length())), result) << "the info log holds the rewritten text";
  return result;
}

// One source with its complete expected output. The name becomes part of the gtest name, so it has
// to be unique in the list and made of letters, digits or underscores.
struct RewriteCase {
  const char* name;
  std::string source;
  std::string expected;
};

class PragmaRewrite : public testing::TestWithParam<RewriteCase> {};

TEST_P(PragmaRewrite, ProducesExactText) { EXPECT_EQ(rewrite(GetParam().source), GetParam().expected); }

// Has no line feed at the end, so the cases that end with it also show that the rewrite appends
// nothing after the source.
const std::string kMain = "void main(){}";

INSTANTIATE_TEST_SUITE_P(
    Sources, PragmaRewrite,
    testing::Values(
        RewriteCase{"PositionOnlySkinnedStage", "#pragma QVposition(aPosition)\n" + kMain,
                    kMatrices +
                        "vec4 aPosition;\nattribute vec4 qv_position;\n\nvoid qv_ffunction(){\n"
                        "aPosition=qv_position;\n}\n#pragma QVposition(aPosition)\n" +
                        kMain},
        RewriteCase{"ClipspaceMultipliesByMvp",
                    "#pragma QVposition(aPosition)\n#pragma QVvertexstage(clipspace)\n" + kMain,
                    kMatrices +
                        "vec4 aPosition;\nattribute vec4 qv_position;\n\nvoid qv_ffunction(){\n"
                        "aPosition=qv_position;\naPosition=qv_ModelViewProjectionMatrix*aPosition;\n}\n"
                        "#pragma QVposition(aPosition)\n#pragma QVvertexstage(clipspace)\n" +
                        kMain},
        RewriteCase{"WorldspacePositionUsesModelMatrix", "#pragma QVvertexstage(worldspace)\n#pragma QVposition(p)\n",
                    kMatrices + "vec4 p;\nattribute vec4 qv_position;\n\nvoid qv_ffunction(){\n"
                                "p=qv_position;\np=qv_ModelMatrix*p;\n}\n"
                                "#pragma QVvertexstage(worldspace)\n#pragma QVposition(p)\n"},
        RewriteCase{"EyespaceNormalIsTransformedAndNormalized",
                    "#pragma QVnormal(n)\n#pragma QVvertexstage(eyespace)\n",
                    kMatrices + "vec3 n;\nattribute vec3 qv_normal;\n\nvoid qv_ffunction(){\n"
                                "n=qv_normal;\nn=qv_NormalMatrix*n;\nn=normalize(n);\n}\n"
                                "#pragma QVnormal(n)\n#pragma QVvertexstage(eyespace)\n"},
        RewriteCase{"Version300UsesInAndKeepsVersionLineFirst", "#version 300 es\n#pragma QVposition(p)\n" + kMain,
                    "\n#version 300 es\n" + kMatrices +
                        "vec4 p;\nin vec4 qv_position;\n\nvoid qv_ffunction(){\np=qv_position;\n}\n"
                        "\n#pragma QVposition(p)\n" +
                        kMain},
        RewriteCase{"Version100KeepsAttributeWord", "#version 100\n#pragma QVpointsize(s)\n",
                    "\n#version 100\n" + kMatrices +
                        "float s;\nattribute float qv_pointsize;\n\nvoid qv_ffunction(){\ns=qv_pointsize;\n}\n"
                        "\n#pragma QVpointsize(s)\n"},
        RewriteCase{"TextAfterClosingParenthesisIsIgnored", "#pragma QVtexcoord0(g_tc0);\n",
                    kMatrices + "vec4 g_tc0;\nattribute vec4 qv_texcoord0;\n\nvoid qv_ffunction(){\n"
                                "g_tc0=qv_texcoord0;\n}\n#pragma QVtexcoord0(g_tc0);\n"},
        RewriteCase{"BlankLineOfSpacesEndsTheScan", "#pragma QVcolor(c)\n   \n#pragma QVposition(p)\n",
                    kMatrices + "vec4 c;\nattribute vec4 qv_color;\n\nvoid qv_ffunction(){\n"
                                "c=qv_color;\n}\n#pragma QVcolor(c)\n   \n#pragma QVposition(p)\n"},
        RewriteCase{"CommentsAndDefinesAreSkipped",
                    "// lead\n#define X 1\n/* block\n still */ #pragma QVcolor(c)\n" + kMain,
                    kMatrices +
                        "vec4 c;\nattribute vec4 qv_color;\n\nvoid qv_ffunction(){\n"
                        "c=qv_color;\n}\n// lead\n#define X 1\n/* block\n still */ #pragma QVcolor(c)\n" +
                        kMain},
        RewriteCase{"RepeatedPositionAttribIsAllowed", "#pragma QVpositionattrib(a)\n#pragma QVpositionattrib(b)\n",
                    kMatrices + "vec4 a;\nattribute vec4 qv_position;\nvec4 b;\nattribute vec4 qv_position;\n"
                                "\nvoid qv_ffunction(){\na=qv_position;\nb=qv_position;\n}\n"
                                "#pragma QVpositionattrib(a)\n#pragma QVpositionattrib(b)\n"},
        RewriteCase{"BonePragmasGenerateNothing", "#pragma QVbone_weights(w)\n",
                    kMatrices + "\nvoid qv_ffunction(){\n}\n#pragma QVbone_weights(w)\n"},
        RewriteCase{"NoPragmasStillGetsPrelude", kMain, kMatrices + "\nvoid qv_ffunction(){\n}\n" + kMain}),
    [](const testing::TestParamInfo<RewriteCase>& info) { return std::string(info.param.name); });

class PragmaRefusal : public testing::TestWithParam<const char*> {};

// The exception has to come out of the shader's construction inside rewrite. All the bad sources
// share one code and one text, so a failure here shows which source was let through but not which
// rule should have caught it.
TEST_P(PragmaRefusal, ThrowsIllegalArgumentRes) {
  const std::string source = GetParam();
  EXPECT_QV_THROW(rewrite(source), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, "!res");
}

INSTANTIATE_TEST_SUITE_P(Sources, PragmaRefusal,
                         testing::Values("#pragma QVposition(a)\n#pragma QVposition(b)\n",
                                         "#pragma QVvertexstage(raw)\n#pragma QVvertexstage(raw)\n",
                                         "#pragma QVvertexstage(sideways)\n", "#pragma QVvertexstage raw\n",
                                         "#pragma QVcolor c\n", "#pragma QVnormalattrib(a b c)\n"));

// Calls the scan directly, without building a shader. The version and the stage go to fields of
// their own, so only the normal counts as an entry. With two words in the parentheses the last one
// is the variable name: "dir n" gives name "n" and first argument "dir".
TEST(PragmaScan, RecordsStageVersionAndTwoArgumentForm) {
  qv::ShaderInfo info;
  ASSERT_TRUE(qv::VertexShaderImpl::extractShaderInfo(
      "#version 300 es\n#pragma QVvertexstage(raw)\n#pragma QVnormalattrib(dir n)\n", info));
  EXPECT_EQ(info.version, 300);
  EXPECT_EQ(info.vertexStage, qv::ShaderInfo::STAGE_RAW);
  // Asserted rather than expected, because the checks below read entries[0].
  ASSERT_EQ(info.count, 1);
  EXPECT_EQ(std::string(info.entries[0].name.data(), size_t(info.entries[0].name.length())), "n");
  EXPECT_EQ(std::string(info.entries[0].firstArgument.data(), size_t(info.entries[0].firstArgument.length())), "dir");
}

TEST(PragmaScan, KeepsAtMost32Entries) {
  std::string source;
  for (int i = 0; i < 40; ++i) source += "#pragma QVpositionattrib(v" + std::to_string(i) + ")\n";
  qv::ShaderInfo info;
  ASSERT_TRUE(qv::VertexShaderImpl::extractShaderInfo(source.c_str(), info));
  EXPECT_EQ(info.count, 32);
}

TEST(PragmaTokenizer, SplitsParenthesesAndSkipsControlCharacters) {
  const char* cursor = "\t QVposition(aPosition) ;";
  char token[256];
  std::vector<std::string> tokens;
  // parse moves the cursor past the token it copies and sets it to null once no token is left. The
  // test for null therefore comes after each call and before the push, which keeps the final ";"
  // and adds no empty token at the end.
  for (qv::parse(cursor, token); cursor != nullptr; qv::parse(cursor, token)) tokens.push_back(token);
  EXPECT_EQ(tokens, (std::vector<std::string>{"QVposition", "(", "aPosition", ")", ";"}));
}

// A 256-character word needs 257 bytes with its terminator, one more than the buffer holds. The
// token comes back empty instead of cut short, and the cursor still passes the whole word, so the
// next call yields "next" and not the rest of the x's.
TEST(PragmaTokenizer, TokenOf256CharactersComesBackEmpty) {
  const std::string longToken(256, 'x');
  const std::string text = longToken + " next";
  const char* cursor = text.c_str();
  char token[256];
  qv::parse(cursor, token);
  EXPECT_STREQ(token, "");
  qv::parse(cursor, token);
  EXPECT_STREQ(token, "next");
}

}  // namespace
