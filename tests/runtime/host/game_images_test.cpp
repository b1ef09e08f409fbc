// Game images end to end: test games compiled as ARM and as Thumb code,
// packed by k7rpack, loaded, linked and run by the real quendary program in
// prepared data folders. What a game writes with writeDebugLine lands in the
// stand-in's log (standard error); reports are on standard output.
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

// Where each text appears in the log, in order; npos when one is missing or
// out of order.
bool appearInOrder(const std::string& log, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    at = log.find(line, at);
    if (at == std::string::npos) return false;
    // Continues behind the match, so a text listed twice must occur twice: the four "drive: remove
    // 0" lines of the drive test need four separate hits. Other output may stand between the
    // texts, and a text may match just part of a line.
    at += line.size();
  }
  return true;
}

// Counts occurrences that do not overlap. The part must not be empty, or the search would never
// move on.
size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Runs the program on images built in one code mode. GetParam gives "arm" or "thumb", so each test
// body runs once per mode. A test puts images into data_ with addImage, then run writes the
// settings and starts the program, whose exit status, standard output and log come back in a
// RunResult.
class GameImages : public quendarytest::QuendaryFolder, public ::testing::WithParamInterface<const char*> {
 protected:
  GameImages() : QuendaryFolder("k7rgame") {}

  // Copies the image built as <built>-<mode>.k7r into the data folder.
  void addImage(const std::string& built, const std::string& as) {
    // In ARM mode "hello-raw" is taken from hello-raw-arm.k7r. The name in the data folder has no
    // mode, so settings and queue calls are the same for both. A failed copy ends only this
    // helper; the test carries on and fails at its later checks.
    const std::string source = std::string(GAMES_DIR) + "/" + built + "-" + GetParam() + ".k7r";
    ASSERT_EQ(std::system(("cp '" + source + "' '" + data_ + "/" + as + "'").c_str()), 0) << source;
  }

  // Hides the base class's run so that the settings file is written before every start. The text
  // passed in is the whole file, which is why tests put kDevice in front of their own settings.
  RunResult run(const std::string& icf) {
    writeText(data_ + "/k7r.icf", icf);
    return QuendaryFolder::run();
  }
};

// The device is an ARM7 with floating-point unit 3, as the test games are
// built for: no setting is needed for them to run without a warning.
const std::string kDevice = "[k7r]\n";

const std::vector<std::string> kHelloRan = {"hello: previous exit 0", "hello: previous crash 0",
                                            "hello: image checks 0", "hello: through a pointer import"};

TEST_P(GameImages, HelloRunsInEveryStorageAndLayout) {
  for (const char* layout : {"hello", "hello-split"}) {
    for (const char* compression : {"raw", "zlib", "gzip", "lzma"}) {
      const std::string built = std::string(layout) + "-" + compression;
      // All eight builds, two layouts in four storage forms, are copied over the same hello.k7r,
      // so the folder holds one image at a time.
      addImage(built, "hello.k7r");
      const RunResult result = run(kDevice);
      EXPECT_EQ(result.status, 0) << built;
      // Reports go to standard output, so an empty one means the image loaded without a warning.
      EXPECT_EQ(result.out, "") << built;
      EXPECT_TRUE(appearInOrder(result.err, kHelloRan)) << built << "\n" << result.err;
      EXPECT_EQ(result.err.find("not reached"), std::string::npos) << built << ": the exit entry ends the run";
    }
  }
}

TEST_P(GameImages, QueuedImagesRunLastInFirstOut) {
  // No image named fifth is added, which is why queueing it returns 1 and leaves device error 2.
  for (const char* name : {"first", "second", "third", "fourth"}) addImage(name, std::string(name) + ".k7r");
  const RunResult result = run(kDevice + "gameExecutable=first\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  // Each image sees the exit code of the one that ran just before it, not of the one that queued
  // it: first leaves 7 for fourth, fourth leaves 4 for third, and third leaves 3 for second.
  EXPECT_TRUE(appearInOrder(
      result.err, {"first: previous exit 0", "first: image checks 0", "first: queue second 0", "first: queue third 0",
                   "first: queue fourth 0", "first: queue fifth 1", "first: device error 2", "fourth: previous exit 7",
                   "fourth: image checks 0", "third: previous exit 4", "third: image checks 0",
                   "second: previous exit 3", "second: image checks 0"}))
      << result.err;
}

TEST_P(GameImages, CrashIsReportedAndTheNextImageSeesIt) {
  addImage("crasher", "crasher.k7r");
  addImage("after", "after.k7r");
  const RunResult result = run(kDevice + "gameExecutable=crasher\n");
  // The crash belongs to the game, not to the program: it is reported, the queued image runs, and
  // the process still ends with 0. The next image sees exit 1 and crash 11, the number of SIGSEGV.
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("Memory exception (11) attempting to access"), std::string::npos) << result.out;
  EXPECT_TRUE(appearInOrder(result.err, {"crasher: queue next 0", "crasher: crashing", "after: previous exit 1",
                                         "after: previous crash 11", "after: image checks 0"}))
      << result.err;
  // The pattern stands outside the quotes so that the shell expands it. With no matching file ls
  // fails, and the status is not 0.
  EXPECT_EQ(std::system(("ls '" + data_ + "'/crashlog-*.txt >/dev/null 2>&1").c_str()), 0) << "crash log written";
}

TEST_P(GameImages, MissingNamesAreListedOnceAfterAllRecords) {
  addImage("missing", "missing.k7r");
  const RunResult result = run(kDevice);
  EXPECT_EQ(result.status, 0);
  const std::string head = "Error loading k7r!\n Functions required by game but not defined in loader:\n";
  ASSERT_EQ(result.out.substr(0, head.size()), head) << result.out;
  EXPECT_EQ(countOf(result.out, "notARuntimeCall\n"), 1u) << result.out;
  EXPECT_EQ(countOf(result.out, "alsoNotThere\n"), 1u) << result.out;
  // The order of the two names is left open. As each was found exactly once, the total length
  // rules out any further text besides the heading and the closing blank line.
  EXPECT_EQ(result.out.size(), head.size() + std::string("notARuntimeCall\nalsoNotThere\n\n").size()) << result.out;
  // An image with missing names is not started, though the program still ends with status 0.
  EXPECT_EQ(result.err.find("missing: not reached"), std::string::npos);
}

TEST_P(GameImages, CensusImageLinksEveryNamedEntry) {
  addImage("census", "census.k7r");
  const RunResult result = run(kDevice);
  EXPECT_EQ(result.status, 0);
  // A name the loader could not link would be listed here, as in the test above, so the empty
  // output is what shows that all of them were found.
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("census: entries 512"), std::string::npos) << result.err;
}

TEST_P(GameImages, WithoutGlEveryGlEntryAnswersZero) {
  addImage("gl", "gl.k7r");
  const RunResult result = run(kDevice + "DisableGL=1\n");
  EXPECT_EQ(result.status, 0);
  // The last line shows that other calls still answer properly. 271360 is 0x42400, with 4, 36 and
  // 0 in successive bytes, the loader version 4.36.0 that the version test expects in its message.
  EXPECT_TRUE(appearInOrder(
      result.err, {"gl: eglGetError 0", "gl: glGetError 0", "gl: eglSwapBuffers 0", "gl: runtime version 271360"}))
      << result.err;
}

// The game's drive functions run on the game's side, called by the file
// layer for the game's own file entries, in every switch combination.
TEST_P(GameImages, GameSuppliedDriveServesTheGamesFileCalls) {
  addImage("drive", "drive.k7r");
  // A plain file in the data folder, which the game must still be able to read while its own drive
  // is installed.
  writeText(data_ + "/host.txt", "from the host");
  for (int stackSwitch = 0; stackSwitch <= 1; ++stackSwitch) {
    const std::string settings = kDevice + "SysStackSwitch=" + std::to_string(stackSwitch) + "\n";
    const RunResult result = run(settings);
    EXPECT_EQ(result.status, 0) << settings;
    EXPECT_EQ(result.out, "") << settings;
    // The first add and the three later ones fill four places, so the fifth drive is refused with
    // error 2. Four removals then succeed, one for each drive added. Opening for writing fails
    // with error 1003, and removing an unknown drive fails with error 4 without disturbing the
    // others.
    EXPECT_TRUE(appearInOrder(result.err, {"drive: add 0",
                                           "drive: opened 1",
                                           "drive: read 10",
                                           "drive: content matches 1",
                                           "drive: close 0",
                                           "drive: game opens seen 1",
                                           "drive: handles left open 0",
                                           "drive: host file matches 1",
                                           "drive: listing 1",
                                           "drive: listed 7",
                                           "drive: folder opens seen 1",
                                           "drive: writing open 0",
                                           "drive: writing open error 1003",
                                           "drive: add more 0",
                                           "drive: add more 0",
                                           "drive: add more 0",
                                           "drive: fifth drive 1",
                                           "drive: fifth drive error 2",
                                           "drive: remove unknown 1",
                                           "drive: remove unknown error 4",
                                           "drive: remove 0",
                                           "drive: remove 0",
                                           "drive: remove 0",
                                           "drive: remove 0",
                                           "drive: after removal 0"}))
        << settings << result.err;
  }
}

// Secure storage, SHA-1, a loopback datagram whose readable event reaches
// the game's callback at a yield, and the socket-option extension, all
// through the image's imports.
TEST_P(GameImages, StorageCryptoAndSocketServicesReachTheGame) {
  addImage("services", "services.k7r");
  for (int stackSwitch = 0; stackSwitch <= 1; ++stackSwitch) {
    const std::string settings = kDevice + "SysStackSwitch=" + std::to_string(stackSwitch) + "\n";
    // Both passes share the data folder. Without this the second one would start with the
    // appdata.q5k of the first, and its reads could be met by old data.
    std::system(("rm -rf '" + data_ + "/appdata.q5k'").c_str());
    const RunResult result = run(settings);
    EXPECT_EQ(result.status, 0) << settings;
    EXPECT_EQ(result.out, "") << settings;
    // The order matters around the datagram: after the send the callback has not run yet (0), and
    // only the yield delivers the event (1). Reading into a shorter block must fail with error
    // 1000 and not return part of the data.
    EXPECT_TRUE(appearInOrder(result.err, {"services: store 0",
                                           "services: read back 0",
                                           "services: same block 1",
                                           "services: read shorter 1",
                                           "services: read shorter error 1000",
                                           "services: sha1 0",
                                           "services: sha1 matches 1",
                                           "services: sockets 1",
                                           "services: bind 0",
                                           "services: local address 0",
                                           "services: port chosen 1",
                                           "services: callback 0",
                                           "services: sent 4",
                                           "services: event before a yield 0",
                                           "services: event at a yield 1",
                                           "services: event for the socket 1",
                                           "services: received 4",
                                           "services: datagram matches 1",
                                           "services: formatted 127.0.0.1:5000",
                                           "services: option extension 0",
                                           "services: set option 0",
                                           "services: get option 0",
                                           "services: option set 1",
                                           "services: close 0"}))
        << settings << result.err;
  }
}

// The host runs gated platform calls on the platform's own thread: the
// test extension's direct callback is dispatched there for the game's main
// thread and for a game thread of its own, a posted platform call runs
// before the next waited one, and an error recorded there reaches the game.
TEST_P(GameImages, PlatformCallsRunOnThePlatformsThreadForEveryGameThread) {
  addImage("platform_calls", "platform_calls.k7r");
  for (int stackSwitch = 0; stackSwitch <= 1; ++stackSwitch) {
    const std::string settings = kDevice + "SysStackSwitch=" + std::to_string(stackSwitch) + "\n";
    const RunResult result = run(settings);
    EXPECT_EQ(result.status, 0) << settings;
    EXPECT_EQ(result.out, "") << settings;
    // "calls 2" after the waited call shows that the posted one had run by then, and 7 before 9
    // shows which came first. The last two lines check the error path: slot 4 returns 1 and the
    // game reads error 5.
    EXPECT_TRUE(appearInOrder(
        result.err,
        {"platform calls: test extension 0", "platform calls: round trip 1", "platform calls: round trip again 1",
         "platform calls: thread extension 0", "platform calls: thread started 1", "platform calls: thread joined 0",
         "platform calls: round trip on a game thread 1", "platform calls: posted call 0",
         "platform calls: waited call 10", "platform calls: calls 2", "platform calls: first call 7",
         "platform calls: second call 9", "platform calls: stereo extension 0", "platform calls: stereo slot 4 1",
         "platform calls: stereo error 5"}))
        << settings << result.err;
  }
}

// The icf text is added to kDevice. The runs field tells whether the game itself must get going,
// and out is the complete standard output, so an empty text means no warning at all.
struct VersionCase {
  const char* built;
  const char* icf;
  bool extraFile;  // "ignore_version_mismatch" in the data folder
  bool runs;
  const char* out;
};

TEST_P(GameImages, ChecksVersionsAndArchitecture) {
  // Kept in a variable of its own because the case below stores only a pointer into it, so it has
  // to live as long as the cases.
  const std::string newer =
      "Game K7R version 4.38.0 is incompatible with loader K7R version 4.36.0\n(Game minor version number is "
      "greater)\nThere may be unexpected behaviour\n\n";
  // An image built for 0x1005, version 1.5, matches the loader, and the older 0x1004 is accepted
  // too; 0x1006 and 0x2005 are refused. A higher K7R minor version, 38 against 36, only warns, and
  // either the setting or the extra file silences it. An architecture mismatch also warns and lets
  // the game run.
  const VersionCase cases[] = {
      {"v0x1005", "", false, true, ""},
      {"v0x1004", "", false, true, ""},
      {"v0x1006", "", false, false,
       "Application built for K7R version 1.6, which is not compatible with current version 1.5\n"},
      {"v0x2005", "", false, false,
       "Application built for K7R version 2.5, which is not compatible with current version 1.5\n"},
      {"v4-38", "", false, true, newer.c_str()},
      {"v4-38", "SysAppVersionPermitNewer=1\n", false, true, ""},
      {"v4-38", "", true, true, ""},
      {"hello-raw", "SysOverrideArch=5\n", false, true,
       "Architecture ARM7 used by this application is not compatible with this device's architecture(ARM6). This "
       "application is likely to crash.\n"},
  };
  for (const VersionCase& version : cases) {
    // Clears what the previous case left. A remaining ignore_version_mismatch file would otherwise
    // stay in force for the cases that follow.
    std::system(("rm -f '" + data_ + "'/*.k7r '" + data_ + "/ignore_version_mismatch'").c_str());
    addImage(version.built, "hello.k7r");
    if (version.extraFile) writeText(data_ + "/ignore_version_mismatch", "");
    const RunResult result = run(kDevice + version.icf);
    // A refused image also ends with status 0, so only the output and the log tell the outcomes
    // apart.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, version.out) << version.built << " " << version.icf;
    // Compared with the flag instead of simply expected, so a refused image that runs after all
    // fails too.
    EXPECT_EQ(appearInOrder(result.err, {"hello: image checks 0"}), version.runs)
        << version.built << " " << version.icf << "\n"
        << result.err;
  }
}

// The stack switch, the fast lock and the thunks on and off: the queue
// (host calls, leaving the game from a host call, restarting the runtime)
// and the crash case behave the same in every combination.
TEST_P(GameImages, QueueAndCrashInEverySwitchCombination) {
  // All six images stay in the folder throughout, and gameExecutable picks where each run begins.
  for (const char* name : {"first", "second", "third", "fourth", "crasher", "after"}) {
    addImage(name, std::string(name) + ".k7r");
  }
  // Three switches with two values each give eight combinations, with two program runs in each, so
  // one code mode starts the program sixteen times.
  for (int stackSwitch = 0; stackSwitch <= 1; ++stackSwitch) {
    for (int fastLockDisable = 0; fastLockDisable <= 1; ++fastLockDisable) {
      for (int disableThunks = 0; disableThunks <= 1; ++disableThunks) {
        const std::string settings = kDevice + "SysStackSwitch=" + std::to_string(stackSwitch) +
                                     "\nSysFastLockDisable=" + std::to_string(fastLockDisable) +
                                     "\nDisableThunks=" + std::to_string(disableThunks) + "\n";
        RunResult result = run(settings + "gameExecutable=first\n");
        EXPECT_EQ(result.status, 0) << settings;
        // A shorter list than in the queue test above, keeping the exit codes passed from image to
        // image, since those depend on leaving a game and restarting the runtime.
        EXPECT_TRUE(
            appearInOrder(result.err, {"first: device error 2", "fourth: previous exit 7", "third: previous exit 4",
                                       "second: previous exit 3", "second: image checks 0"}))
            << settings << result.err;
        result = run(settings + "gameExecutable=crasher\n");
        EXPECT_TRUE(
            appearInOrder(result.err, {"crasher: crashing", "after: previous exit 1", "after: previous crash 11"}))
            << settings << result.err;
      }
    }
  }
}

// A crash inside a host call ends the run whichever thunk the call came
// through (the fast ones take the API lock themselves and note no current
// function): the report is written, the next queued image runs and the
// process ends with status 0.
TEST_P(GameImages, CrashInsideAHostCallEndsTheRunInEverySwitchCombination) {
  addImage("hostcrasher", "hostcrasher.k7r");
  addImage("after", "after.k7r");
  for (int stackSwitch = 0; stackSwitch <= 1; ++stackSwitch) {
    for (int fastLockDisable = 0; fastLockDisable <= 1; ++fastLockDisable) {
      for (int disableThunks = 0; disableThunks <= 1; ++disableThunks) {
        const std::string settings = kDevice + "SysStackSwitch=" + std::to_string(stackSwitch) +
                                     "\nSysFastLockDisable=" + std::to_string(fastLockDisable) +
                                     "\nDisableThunks=" + std::to_string(disableThunks) + "\n";
        // Removes the logs of the previous combination, since the check at the end accepts any
        // crash log and an old one would satisfy it.
        std::system(("rm -f '" + data_ + "'/crashlog-*.txt").c_str());
        const RunResult result = run(settings + "gameExecutable=hostcrasher\n");
        EXPECT_EQ(result.status, 0) << settings << result.err;
        EXPECT_NE(result.out.find("Memory exception (11) attempting to access"), std::string::npos)
            << settings << result.out;
        // The line before the crash shows that the game got as far as the host call, and the lines
        // of the after image show that the runtime could start again once a crash had interrupted
        // that call.
        EXPECT_TRUE(
            appearInOrder(result.err, {"hostcrasher: queue next 0", "hostcrasher: crashing in a host call",
                                       "after: previous exit 1", "after: previous crash 11", "after: image checks 0"}))
            << settings << result.err;
        EXPECT_EQ(std::system(("ls '" + data_ + "'/crashlog-*.txt >/dev/null 2>&1").c_str()), 0)
            << settings << "crash log written";
      }
    }
  }
}

// The values become the last part of the image file names, so a new mode needs every test image
// built with that suffix. The name function ends the test names in /arm and /thumb instead of a
// number.
INSTANTIATE_TEST_SUITE_P(Code, GameImages, ::testing::Values("arm", "thumb"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
