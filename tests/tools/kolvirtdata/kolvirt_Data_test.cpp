// The soccer program's data set: the build's folder passes every check,
// two builds from clean folders write the same bytes, and every name the
// game looks up, taken out of its description, fails the check naming it,
// as do the faults the checks are there for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FileContents.h"
#include "ScratchFolder.h"
#include "kolvirt_DataBuild.h"
#include "kolvirt_DataCheck.h"
#include "tressik_Sound.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSources = KOLVIRT_SOURCES;
const fs::path kBuilt = KOLVIRT_DATA;

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// FNV-1a, 64 bits: enough to tell two files apart in a test.
uint64_t hashOf(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::map<std::string, uint64_t> hashes(const fs::path& folder) {
  std::map<std::string, uint64_t> out;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = hashOf(test_support::readFile(e.path()));
  return out;
}

// A scratch copy of the descriptions and of the build's data folder (its
// fonts come from the font writer, not from the descriptions), to change
// and build again.
class DataSet {
 public:
  DataSet() : m_folder("kolvirt_data") {
    sources = m_folder.path() / "sources";
    data = m_folder.path() / "data";
    fs::copy(kSources, sources, fs::copy_options::recursive);
    fs::copy(kBuilt, data, fs::copy_options::recursive);
  }

  // Replaces every match of the pattern in a description; false when none.
  bool edit(const std::string& file, const std::string& pattern, const std::string& replacement) {
    const std::string text = test_support::readFile(sources / file);
    const std::string changed = std::regex_replace(text, std::regex(pattern), replacement);
    return changed != text && test_support::writeFile(sources / file, changed);
  }

  std::vector<std::string> buildAndCheck() {
    std::string error;
    if (!kolvirt::buildDataSet(sources.string(), data.string(), error)) return {"build: " + error};
    return kolvirt::checkDataSet(data.string(), test_support::readFile(sources / "manifest.txt"));
  }

  fs::path sources, data;

 private:
  test_scratch::Folder m_folder;
};

TEST(KolvirtData, TheBuiltDataSetPassesEveryCheck) {
  ASSERT_TRUE(fs::is_directory(kBuilt)) << kBuilt;
  const std::vector<std::string> problems =
      kolvirt::checkDataSet(kBuilt.string(), test_support::readFile(kSources / "manifest.txt"));
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST(KolvirtData, TwoBuildsFromCleanFoldersWriteTheSameBytes) {
  const test_scratch::Folder folder("kolvirt_data");
  std::string error;
  ASSERT_TRUE(kolvirt::buildDataSet(kSources.string(), (folder.path() / "one").string(), error)) << error;
  ASSERT_TRUE(kolvirt::buildDataSet(kSources.string(), (folder.path() / "two").string(), error)) << error;
  const std::map<std::string, uint64_t> one = hashes(folder.path() / "one"), two = hashes(folder.path() / "two");
  EXPECT_GT(one.size(), 50u);
  EXPECT_EQ(one, two);
  // And the build's own folder holds the same files, beside those other
  // writers of the build put there (the fonts, the menus' scenes).
  const std::map<std::string, uint64_t> built = hashes(kBuilt);
  EXPECT_EQ(built.count("data/fonts/rus_eng.rf2") + built.count("data/fonts/numbers.rf2"), 2u);
  for (const auto& [file, hash] : one) {
    const auto found = built.find(file);
    EXPECT_TRUE(found != built.end() && found->second == hash) << file;
  }
}

// ---- every name of the manifest ----------------------------------------------------------

struct Removal {
  std::string kind;  // the manifest line's first word
  std::string name;
  std::string label;
};

// The manifest's names, read when the tests are made.
std::vector<Removal> manifestNames() {
  std::vector<Removal> out;
  for (const std::string& raw : [] {
         std::vector<std::string> lines;
         std::string text = test_support::readFile(kSources / "manifest.txt"), line;
         std::istringstream in(text);
         while (std::getline(in, line)) lines.push_back(line);
         return lines;
       }()) {
    std::string line = raw.substr(0, raw.find('#'));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    const std::string::size_type space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string kind = line.substr(0, space), name = line.substr(space + 1);
    static const char* const named[] = {"camera", "light", "group", "mesh", "skinmesh", "node", "body",  "int",
                                        "float",  "str",   "vec3",  "clip", "cue",      "file", "image", "font"};
    if (std::find(std::begin(named), std::end(named), kind) == std::end(named)) continue;
    std::string label = kind + "_" + name;
    for (char& c : label)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    // A name listed in two scenes (the keeper's two files) is one test.
    if (std::none_of(out.begin(), out.end(), [&](const Removal& r) { return r.label == label; }))
      out.push_back({kind, name, label});
  }
  return out;
}

std::string escaped(const std::string& name) {
  return std::regex_replace(name, std::regex(R"([.^$|()\[\]{}*+?\\-])"), R"(\$&)");
}

class ManifestNames : public testing::TestWithParam<Removal> {};

// The name goes from every description that holds it (renamed, so the
// descriptions stay whole), or the file from the data; the check then
// fails with a problem naming it.
TEST_P(ManifestNames, TakenOutFailsTheCheckNamingIt) {
  const Removal& r = GetParam();
  DataSet set;
  if (r.kind == "file" || r.kind == "image" || r.kind == "font") {
    // The data's own files: the step that writes it must not write it back.
    ASSERT_TRUE(fs::remove(set.data / r.name)) << r.name;
    const std::vector<std::string> problems =
        kolvirt::checkDataSet(set.data.string(), test_support::readFile(set.sources / "manifest.txt"));
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [&](const std::string& p) {
      return p.find(r.name) != std::string::npos;
    })) << joined(problems);
    return;
  }
  bool found = false;
  if (r.kind == "cue") {
    // Its first file leaves the sound list.
    const std::vector<std::string> files = SoundLib::getQue(r.name.c_str()).files;
    ASSERT_FALSE(files.empty()) << r.name;
    found = set.edit("files/sounds_list", "(^|\n)" + escaped(files[0]) + "\n", "$1");
  } else if (r.kind == "clip") {
    for (const char* file : {"scenes/parts/keeper_rig.qvs", "scenes/keeper.qvs", "scenes/keeper_left_animations.qvs"})
      found = set.edit(file, "\"" + escaped(r.name) + "\"", "\"" + r.name + " renamed\"") || found;
  } else {
    // Names run on through letters, digits and "_.-/" (file paths hold
    // names such as textures/soccer_field/grass.png, which stay).
    const std::string word = "(^|[^A-Za-z0-9_./-])" + escaped(r.name) + "(?![A-Za-z0-9_./-])";
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(set.sources)) {
      const std::string ext = e.path().extension().string();
      if (ext != ".qvs" && ext != ".phys" && ext != ".keys") continue;
      found = set.edit(fs::relative(e.path(), set.sources).string(), word, "$1" + r.name + "_renamed") || found;
    }
  }
  ASSERT_TRUE(found) << r.name << " is in no description";
  const std::vector<std::string> problems = set.buildAndCheck();
  EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [&](const std::string& p) {
    return p.find("\"" + r.name + "\"") != std::string::npos;
  })) << joined(problems);
}

INSTANTIATE_TEST_SUITE_P(Manifest, ManifestNames, testing::ValuesIn(manifestNames()),
                         [](const testing::TestParamInfo<Removal>& info) { return info.param.label; });

// ---- faults the rules find ----------------------------------------------------------------

struct Fault {
  const char* name;
  const char* file;  // a description, relative to the sources
  const char* pattern;
  const char* replacement;
  const char* expected;  // a piece of the problem
};

class DataFaults : public testing::TestWithParam<Fault> {};

TEST_P(DataFaults, AreFoundAndNamed) {
  const Fault& f = GetParam();
  DataSet set;
  ASSERT_TRUE(set.edit(f.file, f.pattern, f.replacement)) << f.pattern;
  const std::vector<std::string> problems = set.buildAndCheck();
  EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [&](const std::string& p) {
    return p.find(f.expected) != std::string::npos;
  })) << joined(problems);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DataFaults,
    testing::Values(
        Fault{"KickPositionAfterAGap", "scenes/field.qvs", "camera Camera_2_02 ", "camera Camera_2_09 ",
              "\"Camera_2_03\" is never reached: \"Camera_2_02\" is missing"},
        Fault{"SpotOfNoKickPosition", "scenes/field.qvs", "group ball_place_3_03 ", "group ball_place_4_01 ",
              "\"ball_place_4_01\" belongs to no kick position"},
        Fault{"TargetPlaceThatIsNoGroup", "scenes/field.qvs", "group target_place_2_02 at=200,-5,130",
              "camera target_place_2_02 at=200,-5,130", "\"target_place_2_02\" is not a group"},
        Fault{"NetOfOneSubmesh", "scenes/field.qvs", "net_roof,net_back appearance=net_app,net_cloth_app",
              "net_roof+net_back appearance=net_app\nmesh spare_net parts=net_back appearance=net_cloth_app",
              "the static net and the cloth need 2"},
        Fault{"ClothWithoutMaterial", "scenes/field.qvs", "appearance net_cloth_app material=net_white ",
              "appearance net_cloth_app ", "submesh 1 (the cloth) needs a texture and a material"},
        Fault{"GrassWithoutTexture", "scenes/field.qvs",
              "textures=grass_tex\nappearance ground_app material=lit_white compositing=opaque textures=ground_tex",
              "\nappearance ground_app material=lit_white compositing=opaque textures=ground_tex,grass_tex",
              "\"simple_grass\" submesh 0 has no texture"},
        Fault{"FlashMeshOfNoArea", "scenes/field.qvs", "flash_00 kind=plane size=4000,1600",
              "flash_00 kind=plane size=0.001,0.001", "\"flash_geometry_00\" has no triangle"},
        Fault{"NoActiveCamera", "scenes/field.qvs", "world field camera=Camera_main_menu", "world field",
              "the world has no active camera"},
        Fault{"BodyAwayFromItsNode", "physics/field.phys", "body goal_frame compound 0 0 0 0 0 0 0",
              "body goal_frame compound 0 0 0 0 0 50 0",
              "body \"goal_frame\" lies at (0, 50, 0), its node at (0, 0, 0)"},
        Fault{"GoalVolumeTooSmall", "physics/field.phys", "box 732 200 264 0 0 100 112", "box 732 30 264 0 0 100 112",
              "\"ghost_goal_inside\" is too small"},
        Fault{"TargetAnimationTooShort", "scenes/target.qvs", ",666 values", ",600 values", "animation ends at 600 ms"},
        Fault{"SquareNobodyDefends", "files/data/keeper/squares_defended_by_animations", "save_low 11 12",
              "save_low 11", "no clip defends square 12"},
        Fault{"SquareOffTheGoal", "files/data/keeper/squares_defended_by_animations", "save_low 11 12",
              "save_low 11 12 13", "\"13\" is no goal square"},
        Fault{"DeflectWindowPastItsClip", "files/data/keeper/deflect_time_for_animation.txt", "save_mid 50 800",
              "save_mid 50 900", "the window ends at 950 ms, after clip \"save_mid\""},
        Fault{"SaveOfNoClip", "files/data/keeper/squares_defended_by_animations", "save_mid 7 8", "save_middle 7 8",
              "no clip \"save_middle\" in the clip table"},
        Fault{"TooManyBones", "scenes/parts/keeper_rig.qvs", "bone foot_r parent=shin_r at=0,0,-42\n",
              "bone foot_r parent=shin_r at=0,0,-42\n"
              "bone t1 parent=foot_r\nbone t2 parent=t1\nbone t3 parent=t2\nbone t4 parent=t3\nbone t5 parent=t4\n"
              "bone t6 parent=t5\nbone t7 parent=t6\nbone t8 parent=t7\nbone t9 parent=t8\n",
              "the keeper has 26 bones"},
        Fault{"ClipWithoutItsEndKey", "scenes/keeper.qvs", "key save_low time=end pose=smother_low_r\n", "",
              "clip \"save_low\" (13800 to 14800 ms) has no keyframes at its ends"},
        Fault{"MasslessBall", "files/data/ball.cfg", "mass: 0.45", "mass: 0", "the ball's mass must be above 0"},
        Fault{"BallFileOfAnotherSchema", "files/data/ball.cfg", "rolling_friction", "rolling",
              "does not parse as physics.Ball"},
        Fault{"TransitionTooShort", "files/config/menu/camera_transition.cfg", "transition_time: 1.2",
              "transition_time: 0", "transition_time must be at least 0.003"},
        Fault{"KeyOfTheWrongType", "config/simple_config.keys", "timetrial.game_length int 60",
              "timetrial.game_length float 60", "key \"timetrial.game_length\" is not a int"},
        Fault{"PlatformLayerMissing", "config/simple_config.desktop.keys", "parent str tv", "parent str cable",
              "config/simple_config.cable.cfg: missing"},
        Fault{"GestureParameterMisspelt", "files/data/gesture_config/default.txt", "gyro_scale 400 400 400",
              "gyro_scales 400 400 400", "no parameter \"gyro_scales\""},
        Fault{"ConfettiColourNotHex", "files/data/confetti_colors.txt", "2fa84f", "green", "not a colour RRGGBB"},
        Fault{"SoundListedButMissing", "files/sounds_list", "button.wav\n", "button.wav\nwhistle.wav\n",
              "names \"whistle.wav\", which sounds/ lacks"}),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// Files the data set must not hold: the gesture files' timing file (every
// swing would be timed), a gesture file of a tenth kick position, and a
// platform name that ends in a line break.
TEST(KolvirtData, StrayFilesAndPlatformLineBreakAreFaults) {
  DataSet set;
  test_support::writeFile(set.sources / "files/data/gesture_config/main.txt", "gesture_fixed_time_interval 0.5\n");
  fs::copy_file(set.sources / "files/data/gesture_config/09.txt", set.sources / "files/data/gesture_config/10.txt");
  std::vector<std::string> problems = set.buildAndCheck();
  EXPECT_NE(joined(problems).find("main.txt: present"), std::string::npos) << joined(problems);
  EXPECT_NE(joined(problems).find("gesture_config/10.txt: names no kick position (01 to 9)"), std::string::npos)
      << joined(problems);
  test_support::writeFile(set.data / "platform", "desktop\n");
  problems = kolvirt::checkDataSet(set.data.string(), test_support::readFile(set.sources / "manifest.txt"));
  EXPECT_NE(joined(problems).find("the name ends in a line break"), std::string::npos) << joined(problems);
}

}  // namespace
