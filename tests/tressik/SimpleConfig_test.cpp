/*
 * Checks how layered key/value configuration files are found, chained and read, using real files
 * in a temporary working directory. A test writes its files with ConfigBuilder, as text or binary,
 * and then constructs PlatformConfig or SimpleConfig on them, so the files must exist before the
 * object does. The layers run from the platform's file through its parents to the base file.
 * Integers are answered by the first layer that can and floats by the last, and a value that
 * cannot be read counts as absent.
 */
#include "SimpleConfig.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "TressikTestFiles.h"

namespace {

using tressik_test::TempFolder;
using tressik_test::writeBytes;

// Builds a key/value file the way a configuration tool would: every key gets
// a value record pointing at its own entry of the typed list.
class ConfigBuilder {
 public:
  ConfigBuilder& integer(const std::string& key, int32_t v) {
    // The size before the append is the index the new value will get, so add() must come before
    // add_integer(); the other typed methods rely on the same order. Each list counts on its own:
    // integer("a", 1).floating("b", 2.0f) gives both records id 0.
    add(key, simple_config::ValueType_integer, m_config.integer_size());
    m_config.add_integer(v);
    return *this;
  }
  ConfigBuilder& floating(const std::string& key, float v) {
    add(key, simple_config::ValueType_floating_point, m_config.floating_point_size());
    m_config.add_floating_point(v);
    return *this;
  }
  ConfigBuilder& str(const std::string& key, const std::string& v) {
    add(key, simple_config::ValueType_str, m_config.str_size());
    m_config.add_str(v);
    return *this;
  }
  ConfigBuilder& floats(const std::string& key, const std::vector<float>& items) {
    add(key, simple_config::ValueType_list_of_float, m_config.list_of_float_size());
    auto* list = m_config.add_list_of_float();
    for (float f : items) list->add_item(f);
    return *this;
  }
  simple_config::Config& config() { return m_config; }

  // The binary form gets a ".binary" suffix, the text form none. Tests pass the path without it in
  // both cases, and layer paths are expected without it too.
  void writeBinary(const std::string& logicalPath) const {
    writeBytes(logicalPath + ".binary", m_config.SerializeAsString());
  }
  void writeText(const std::string& logicalPath) const {
    std::string text;
    // A fatal assertion needs a function returning void and leaves this function alone, so the
    // calling test goes on after a failure here.
    ASSERT_TRUE(google::protobuf::TextFormat::PrintToString(m_config, &text));
    writeBytes(logicalPath, text);
  }

 private:
  // id must be the index the value is about to get. Names and records grow together, so a third
  // key gets name index 2 and record 2, unless a test has edited config() itself.
  void add(const std::string& key, simple_config::ValueType type, int32_t id) {
    m_config.add_name(key);
    auto* value = m_config.add_value();
    value->set_type(type);
    value->set_id(id);
    value->set_id_for_name(m_config.name_size() - 1);
  }
  simple_config::Config m_config;
};

// Runs each test in a fresh working directory with a "config" folder: the
// platform configuration reads fixed relative paths.
class WorkingFolder : public ::testing::Test {
 protected:
  // The old directory is stored before the change so that TearDown can go back to it. A fatal
  // failure here makes googletest skip the test body, which would otherwise write its files into
  // the wrong directory.
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    m_oldCwd = cwd;
    ASSERT_EQ(chdir(m_folder.path().c_str()), 0);
    ASSERT_EQ(mkdir("config", 0777), 0);
  }
  // Runs before m_folder is destroyed, so the process has left the folder by then. The working
  // directory belongs to the whole process, so these tests cannot run in parallel threads of one
  // process.
  void TearDown() override { ASSERT_EQ(chdir(m_oldCwd.c_str()), 0); }

  TempFolder m_folder;
  std::string m_oldCwd;
};

using PlatformLayers = WorkingFolder;

std::vector<std::string> layerPaths(const PlatformConfig& config) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < config.layerCount(); ++i) paths.push_back(config.layer(i).path());
  return paths;
}

TEST_F(PlatformLayers, ParentChainOfThreeFilesGivesFourLayersWithTheBaseLast) {
  writeBytes("platform", "tv");
  ConfigBuilder().str("parent", "base2").integer("k", 5).floating("f", 1.5f).writeText("config/simple_config.tv");
  ConfigBuilder().str("parent", "base3").writeBinary("config/simple_config.base2");
  ConfigBuilder().integer("only3", 3).writeText("config/simple_config.base3");
  ConfigBuilder().integer("k", 7).floating("f", 2.5f).writeBinary("config/simple_config");

  PlatformConfig config;
  EXPECT_EQ(layerPaths(config), (std::vector<std::string>{"config/simple_config.tv", "config/simple_config.base2",
                                                          "config/simple_config.base3", "config/simple_config"}));
  // Integers: the first layer; floats: the last layer.
  EXPECT_EQ(config.getInt("k"), 5);
  EXPECT_EQ(config.getFloat("f"), 2.5f);
  // tv and base2 lack the key and are passed before base3 answers, so the default 9 is not used.
  EXPECT_EQ(config.getInt("only3", 9), 3);
  EXPECT_TRUE(config.hasInt("only3"));
}

// A float prefers the base file, yet a base without the key does not end the search: 0.25 from tv
// is returned, not 0.
TEST_F(PlatformLayers, FloatOnlyInThePlatformLayerIsThePlatformsValue) {
  writeBytes("platform", "tv");
  ConfigBuilder().floating("render.s3d.eye_separation", 0.25f).writeText("config/simple_config.tv");
  ConfigBuilder().integer("other", 1).writeText("config/simple_config");
  PlatformConfig config;
  EXPECT_TRUE(config.hasFloat("render.s3d.eye_separation"));
  EXPECT_EQ(config.getFloat("render.s3d.eye_separation"), 0.25f);
  EXPECT_EQ(config.getFloat("absent"), 0.0f);
}

TEST_F(PlatformLayers, PresenceIsTestedOnNamesWhateverTheType) {
  ConfigBuilder().integer("render.resolution.width", 1920).writeText("config/simple_config");
  PlatformConfig config;
  // A true answer says that the name is listed, not that a read will succeed; the BadValue tests
  // have hasInt true and getInt 0 for the same key.
  EXPECT_TRUE(config.hasFloat("render.resolution.width"));
  EXPECT_TRUE(config.hasInt("render.resolution.width"));
  EXPECT_FALSE(config.hasFloat("render.resolution.height"));
  EXPECT_FALSE(config.hasInt("render.resolution.height"));
}

TEST_F(PlatformLayers, TrailingLineBreakOfThePlatformNameIsPartOfTheFileName) {
  writeBytes("platform", "tv\n");
  ConfigBuilder().str("parent", "base2").integer("k", 5).writeText("config/simple_config.tv");
  ConfigBuilder().integer("k", 7).writeText("config/simple_config");
  PlatformConfig config;
  EXPECT_EQ(layerPaths(config), (std::vector<std::string>{"config/simple_config.tv\n", "config/simple_config"}));
  // No file exists for "tv\n", but its layer still counts and is empty. The parent named in
  // config/simple_config.tv is therefore not followed, and the base answers with 7.
  EXPECT_EQ(config.layer(0).config().name_size(), 0);
  EXPECT_EQ(config.getInt("k"), 7);
}

TEST_F(PlatformLayers, WithoutAPlatformFileOnlyTheBaseLayerExists) {
  ConfigBuilder().integer("present", 3).writeText("config/simple_config");
  PlatformConfig config;
  EXPECT_EQ(layerPaths(config), std::vector<std::string>{"config/simple_config"});
  EXPECT_EQ(config.getInt("present", 7), 3);
  EXPECT_EQ(config.getInt("absent", 7), 7);
  EXPECT_EQ(config.getInt("absent"), 0);
}

TEST_F(PlatformLayers, WithoutAnyFileEveryReadGivesTheDefault) {
  PlatformConfig config;
  EXPECT_EQ(config.layerCount(), 1u);
  EXPECT_EQ(config.getInt("k", -4), -4);
  EXPECT_TRUE(config.getBool("render.s3d.focal_distance_used", true));
  EXPECT_EQ(config.getFloat("k"), 0.0f);
}

TEST_F(PlatformLayers, BoolIsTheIntegerNotZero) {
  ConfigBuilder().integer("two", 2).integer("zero", 0).integer("minus", -1).writeText("config/simple_config");
  PlatformConfig config;
  EXPECT_TRUE(config.getBool("two", false));
  // A stored 0 wins over the default true; the default is for missing keys.
  EXPECT_FALSE(config.getBool("zero", true));
  EXPECT_TRUE(config.getBool("minus", false));
  EXPECT_TRUE(config.getBool("absent", true));
  EXPECT_FALSE(config.getBool("absent", false));
}

struct CycleCase {
  const char* name;
  // Parent of each platform file, in the order tv, a, b ("" for none).
  std::vector<std::pair<std::string, std::string>> parents;
  std::vector<std::string> layers;
};

void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }

// WorkingFolder is already a ::testing::Test, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ParentCycle : public WorkingFolder, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(ParentCycle, ChainStopsAtTheFirstRepeatedName) {
  writeBytes("platform", "tv");
  for (const auto& [file, parent] : GetParam().parents)
    ConfigBuilder().str("parent", parent).writeText("config/simple_config." + file);
  testing::internal::CaptureStderr();
  PlatformConfig config;
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(layerPaths(config), GetParam().layers);
  EXPECT_NE(log.find("named twice"), std::string::npos) << log;
}

// In loop_below_the_platform tv names a, a names b and b names a, which is already in the chain,
// so the walk stops after three layers and the base is added. No base file is written in these
// cases, yet its layer is expected last.
INSTANTIATE_TEST_SUITE_P(
    Chains, ParentCycle,
    ::testing::Values(CycleCase{"self", {{"tv", "tv"}}, {"config/simple_config.tv", "config/simple_config"}},
                      CycleCase{"two_files",
                                {{"tv", "a"}, {"a", "tv"}},
                                {"config/simple_config.tv", "config/simple_config.a", "config/simple_config"}},
                      CycleCase{"loop_below_the_platform",
                                {{"tv", "a"}, {"a", "b"}, {"b", "a"}},
                                {"config/simple_config.tv", "config/simple_config.a", "config/simple_config.b",
                                 "config/simple_config"}}),
    [](const ::testing::TestParamInfo<CycleCase>& info) { return std::string(info.param.name); });

TEST_F(PlatformLayers, LongParentChainStopsAtTheLayerLimit) {
  writeBytes("platform", "p0");
  for (int i = 0; i < 30; ++i)
    ConfigBuilder()
        .str("parent", "p" + std::to_string(i + 1))
        .integer("depth", i)
        .writeText("config/simple_config.p" + std::to_string(i));
  ConfigBuilder().integer("depth", 100).writeText("config/simple_config");
  testing::internal::CaptureStderr();
  PlatformConfig config;
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(config.layerCount(), PlatformConfig::kMaxLayers);
  // p0 to p14 are fifteen platform layers and the base is the sixteenth, so the limit keeps a
  // place for the base. p15 to p29 have files but are left out.
  EXPECT_EQ(config.layer(PlatformConfig::kMaxLayers - 2).path(), "config/simple_config.p14");
  EXPECT_EQ(config.layer(PlatformConfig::kMaxLayers - 1).path(), "config/simple_config");
  EXPECT_EQ(config.getInt("depth"), 0);
}

// Values that cannot be read count as absent for that read, in the layer
// and in the stack: the next layer or the default answers.
struct BadValueCase {
  const char* name;
  // Breaks the platform layer's only key "k" (an int, a float and a vector
  // read all go through it).
  void (*breakIt)(simple_config::Config&);
};

void PrintTo(const BadValueCase& c, std::ostream* os) { *os << c.name; }

class BadValue : public WorkingFolder, public ::testing::WithParamInterface<BadValueCase> {};

TEST_P(BadValue, IsReadAsAbsentAndLoggedOnce) {
  writeBytes("platform", "tv");
  ConfigBuilder tv;
  // The key gets index 0, and the lines below put an entry at index 0 of the float and vector
  // lists too. Each of the three lists then holds one entry, so the id 1 set by
  // index_past_the_list is out of range for all of them.
  tv.integer("k", 5);
  tv.config().add_floating_point(1.5f);
  tv.config().add_list_of_float()->add_item(1.0f);
  tv.config().mutable_list_of_float(0)->add_item(2.0f);
  GetParam().breakIt(tv.config());
  tv.writeBinary("config/simple_config.tv");
  ConfigBuilder().integer("k", 7).writeText("config/simple_config");

  testing::internal::CaptureStderr();
  PlatformConfig config;
  const SimpleConfig& layer = config.layer(0);
  EXPECT_TRUE(layer.hasInt("k"));
  EXPECT_EQ(layer.getInt("k"), 0);
  EXPECT_EQ(layer.getInt("k"), 0);
  // The base's 7 comes back, neither 0 nor the default 3: an unreadable value passes the question
  // on to the next layer.
  EXPECT_EQ(config.getInt("k", 3), 7);
  EXPECT_EQ(layer.getStr("k"), "");
  const std::string log = testing::internal::GetCapturedStderr();
  // One line for the key, however often it is read.
  size_t lines = 0;
  // Starts one character past the last hit, or the loop would find the same place forever.
  for (size_t at = log.find("'k'"); at != std::string::npos; at = log.find("'k'", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
}

// clear_value leaves the name with no record pointing at it. The id is a signed int32, so a file
// can hold -1, and a check against the list size alone is not enough.
INSTANTIATE_TEST_SUITE_P(
    Values, BadValue,
    ::testing::Values(BadValueCase{"no_value_record", [](simple_config::Config& c) { c.clear_value(); }},
                      BadValueCase{"index_past_the_list",
                                   [](simple_config::Config& c) { c.mutable_value(0)->set_id(1); }},
                      BadValueCase{"negative_index", [](simple_config::Config& c) { c.mutable_value(0)->set_id(-1); }}),
    [](const ::testing::TestParamInfo<BadValueCase>& info) { return std::string(info.param.name); });

using SimpleConfigFile = WorkingFolder;

// In the tv layer "v" has two numbers, too few for a vector, so the base's list is used and its
// fourth number, 7, is ignored. "short" has one number and no other layer to turn to, so it gives
// zeros.
TEST_F(SimpleConfigFile, ShortFloatListIsNoVectorAndTheStackFallsBack) {
  writeBytes("platform", "tv");
  ConfigBuilder().floats("v", {1.0f, 2.0f}).writeText("config/simple_config.tv");
  ConfigBuilder().floats("v", {4.0f, 5.0f, 6.0f, 7.0f}).floats("short", {9.0f}).writeText("config/simple_config");
  testing::internal::CaptureStderr();
  PlatformConfig config;
  EXPECT_EQ(config.layer(0).getVec3("v"), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(config.layer(1).getVec3("v"), (std::array<float, 3>{4.0f, 5.0f, 6.0f}));
  EXPECT_EQ(config.getVec3("v"), (std::array<float, 3>{4.0f, 5.0f, 6.0f}));
  EXPECT_EQ(config.getVec3("short"), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("fewer than 3"), std::string::npos);
}

TEST_F(SimpleConfigFile, ValueTypeIsNotConsultedTheReadChoosesTheList) {
  ConfigBuilder b;
  b.integer("first", 11).floating("second", 2.5f);
  b.config().add_name("third");
  auto* third = b.config().add_value();
  third->set_type(simple_config::ValueType_str);
  // 0 is a valid index in both the integer and the float list, which hold 11 and 2.5, so either
  // read succeeds although the record says str.
  third->set_id(0);
  third->set_id_for_name(2);
  b.writeBinary("config/simple_config");
  SimpleConfig config("config/simple_config");
  EXPECT_EQ(config.getInt("third"), 11);
  EXPECT_EQ(config.getFloat("third"), 2.5f);
}

// "key" is listed at 0 and 1 and the first wins, giving 1. Case matters, and neither "ke" nor
// "key.lon" matches a longer name.
TEST_F(SimpleConfigFile, KeyIsFoundAtItsFirstNameAndComparedWhole) {
  ConfigBuilder b;
  b.integer("key", 1).integer("key", 2).integer("Key", 3).integer("key.long", 4);
  b.writeText("config/simple_config");
  SimpleConfig config("config/simple_config");
  EXPECT_EQ(config.getInt("key"), 1);
  EXPECT_EQ(config.getInt("Key"), 3);
  EXPECT_FALSE(config.hasInt("key.lon"));
  EXPECT_FALSE(config.hasInt("ke"));
}

TEST_F(SimpleConfigFile, StringsAndVectorsAreRead) {
  ConfigBuilder().str("name", "value").floats("size", {1.0f, 2.0f, 3.0f}).writeText("config/simple_config");
  SimpleConfig config("config/simple_config");
  EXPECT_EQ(config.getStr("name"), "value");
  EXPECT_EQ(config.getVec3("size"), (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(config.getStr("absent"), "");
}

TEST_F(SimpleConfigFile, FileThatDoesNotParseIsAnEmptyLayer) {
  // A value record without its required id_for_name.
  writeBytes("config/simple_config", "name: \"k\"\ninteger: 4\nvalue { type: ValueType_integer id: 0 }\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  SimpleConfig config("config/simple_config");
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(config.hasInt("k"));
  // Zero bytes means that no field is kept: the name and the integer stand before the incomplete
  // record in the text, yet neither survives.
  EXPECT_EQ(config.config().ByteSizeLong(), 0u);
}

}  // namespace
