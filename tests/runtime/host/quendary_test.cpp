// The real quendary program in prepared data folders: what it prints, how
// it ends, and where it puts its drives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "quendary_run.h"

namespace {

using quendarytest::RunResult;
using quendarytest::writeText;

// Gives the test folders their name; the base makes a fresh root and data folder for each test.
class Quendary : public quendarytest::QuendaryFolder {
 protected:
  Quendary() : QuendaryFolder("k7rhost") {}
};

// One row of the table: the files laid in the data folder, keyed by file name, and the text the
// run must print. The output is compared whole, so an extra or reordered line fails the row.
struct FolderCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::string expected;  // the whole standard output
};

class QuendaryFolders : public Quendary, public ::testing::WithParamInterface<FolderCase> {};

// The files are written before run(), which copies the program in beside them. Status zero is
// expected in every row, though none of them gets a program loaded: failing to load is reported,
// not turned into an exit code.
TEST_P(QuendaryFolders, PrintsItsReportsAndExitsZero) {
  for (const auto& [name, text] : GetParam().files) writeText(data_ + "/" + name, text);
  const RunResult result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, GetParam().expected) << result.err;
}

const std::string kNoK7rIcf = "could not find k7r.icf, either embedded or as an external file\n";
// Ends the output of each row in which the search of the data folder finds nothing to load.
const std::string kNoExecutable =
    "No executable to load. Place an executable (.k7r) file in your data directory or use the ICF file setting "
    "[K7R] GameExecutable=x\n";

// The rows fix the order of the lookup. A configured name comes first: "fromapp" gets .k7r added,
// while "fromgame.bin" keeps its own extension. Section and key match in any case, as [K7R]
// GAMEEXECUTABLE shows, but the .k7r extension of a file does not. If the configured file is
// missing, the folder is searched; if it exists, as with "two", the report about multiple files is
// not printed.
INSTANTIATE_TEST_SUITE_P(
    Table, QuendaryFolders,
    ::testing::Values(
        FolderCase{"EmptyFolder", {}, kNoK7rIcf + kNoExecutable},
        FolderCase{"AppAndGameIcfOnlyAppApplies",
                   {{"k7r.icf", "[k7r]\n"},
                    {"app.icf", "[k7r]\ngameExecutable=fromapp\n"},
                    {"game.icf", "[k7r]\ngameExecutable=fromgame\n"}},
                   "app.icf and game.icf both found on device.\n"
                   "The executable specified in the ICF (fromapp.k7r) could not be found.  Searching data folder "
                   "for executable.\n" +
                       kNoExecutable},
        FolderCase{"GameIcfAloneApplies",
                   {{"k7r.icf", "[k7r]\n"}, {"game.icf", "[K7R]\nGAMEEXECUTABLE=fromgame.bin\n"}},
                   "The executable specified in the ICF (fromgame.bin) could not be found.  Searching data folder "
                   "for executable.\n" +
                       kNoExecutable},
        FolderCase{"TwoExecutables",
                   {{"k7r.icf", "[k7r]\n"}, {"app.icf", "[k7r]\n"}, {"one.k7r", "1"}, {"two.k7r", "2"}},
                   // The first one is read: one byte is no image.
                   "Multiple executable files found.\nPlease use ICF file setting [K7R] GameExecutable=x in "
                   "app.icf to specify which to load\nInvalid K7R file - read failed\n"},
        FolderCase{"ConfiguredExecutableFound",
                   {{"k7r.icf", "[k7r]\ngameExecutable=two\n"}, {"app.icf", ""}, {"one.k7r", "1"}, {"two.k7r", "2"}},
                   "Invalid K7R file - read failed\n"},
        FolderCase{"ExtensionIsCaseSensitive", {{"k7r.icf", ""}, {"app.icf", ""}, {"GAME.K7R", "1"}}, kNoExecutable}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder holds no executable, which without AutoStop ends with status zero, as the
// ExtensionIsCaseSensitive row shows. The setting alone makes the difference.
TEST_F(Quendary, AutoStopMakesAReportEndTheProcessWithOne) {
  writeText(data_ + "/k7r.icf", "[k7r]\nAutoStop=60000\n");
  writeText(data_ + "/app.icf", "");
  const RunResult result = run();
  EXPECT_EQ(result.status, 1) << result.out << result.err;
}

// Read-only data folders need a user the folder's permissions apply to;
// the tests run as root, which writes anywhere.
bool canSwitchToNobody() { return geteuid() == 0 && std::system("command -v setpriv >/dev/null 2>&1") == 0; }
// Goes before the runner in the command, so the runner and the program both lose root. Clearing
// the supplementary groups keeps root's groups from still granting access.
const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};

TEST_F(Quendary, ReadOnlyDataFolderPutsRamUnderHome) {
  if (!canSwitchToNobody()) GTEST_SKIP() << "needs root and setpriv to run as nobody";
  const std::string home = root_ + "/home";
  ASSERT_EQ(mkdir(home.c_str(), 0777), 0);
  // mkdir's mode is cut by the umask: with 022, 0777 becomes 0755 and nobody could not write here.
  // chmod is not affected by it.
  chmod(home.c_str(), 0777);
  writeText(data_ + "/k7r.icf", "");
  writeText(data_ + "/app.icf", "");
  std::system(("cp '" QUENDARY_PATH "' '" + data_ + "/quendary'").c_str());
  // Leaves reading and entering but no writing. It has to come before the run, and TearDown gives
  // the permissions back.
  chmod(data_.c_str(), 0555);
  chmod(root_.c_str(), 0777);  // for the output files written as nobody
  const RunResult result = run(kAsNobody, {{"HOME", home}});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kNoExecutable);
  struct stat info {};
  ASSERT_EQ(stat((home + "/.quendary").c_str(), &info), 0) << result.out << result.err;
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The mask drops the file type bits. The mode must match exactly, so 0750, which a umask of 022
  // would leave, fails.
  EXPECT_EQ(info.st_mode & 0777, 0770u);
}

TEST_F(Quendary, HomeTooLongForRamFailsTheStartWithAReport) {
  if (!canSwitchToNobody()) GTEST_SKIP() << "needs root and setpriv to run as nobody";
  std::string home = root_ + "/";
  // Pads the path to 140 characters; "/.quendary" adds 10, which gives the 150 in the report,
  // above the limit of 127. root_ and its slash must not be longer than 140, or the unsigned
  // subtraction wraps.
  home += std::string(140 - home.size(), 'h');
  ASSERT_EQ(mkdir(home.c_str(), 0777), 0);
  chmod(home.c_str(), 0777);
  std::system(("cp '" QUENDARY_PATH "' '" + data_ + "/quendary'").c_str());
  chmod(data_.c_str(), 0555);
  chmod(root_.c_str(), 0777);
  const RunResult result = run(kAsNobody, {{"HOME", home}});
  EXPECT_EQ(result.status, 0);
  // No k7r.icf was written, yet its absence is not reported: the start ends at the folder check
  // before that.
  EXPECT_EQ(result.out, "The ram:// folder " + home + "/.quendary is too long (150 characters, at most 127)\n");
  struct stat info {};
  EXPECT_NE(stat((home + "/.quendary").c_str(), &info), 0) << "nothing is created elsewhere";
}

}  // namespace
