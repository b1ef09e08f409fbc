// The platform's device facts against fixture files (present CPUs,
// /proc/meminfo, uname and the host name as a TV would give them), the
// device start's processor and locale, the pump's order and the errors of
// unknown indices.
#include "runtime/platform/platform_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "../kernel/service_test_support.h"
#include "FileContents.h"
#include "runtime/kernel/device_services.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"

namespace {

const std::string kFixtures = FIXTURES_DIR;

// The fixture uname.txt: system name, release and machine, a line each.
int fixtureNames(struct utsname* names) {
  const std::string text = test_support::readFile(kFixtures + "/uname.txt");
  // Clears the fields the fixture doesn't fill, so they read as empty strings.
  std::memset(names, 0, sizeof *names);
  char sysname[64] = {}, release[64] = {}, machine[64] = {};
  // Each width of 63 leaves room for the terminating zero in a 64 byte array. Fewer than three
  // words count as a failed uname.
  if (std::sscanf(text.c_str(), "%63s %63s %63s", sysname, release, machine) != 3) return -1;
  std::strcpy(names->sysname, sysname);
  std::strcpy(names->release, release);
  std::strcpy(names->machine, machine);
  return 0;
}

int failingNames(struct utsname*) { return -1; }

int fixtureHostName(char* name, size_t size) {
  std::string text = test_support::readFile(kFixtures + "/hostname.txt");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // snprintf cuts a long name to size and still ends it with a zero, which gethostname itself
  // doesn't promise.
  std::snprintf(name, size, "%s", text.c_str());
  return 0;
}

class PlatformInfo : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;

  // A thread state must exist before errors are recorded, because the tests read the codes back.
  // TearDown goes the other way and suspends recording before it destroys that state.
  void SetUp() override {
    ASSERT_EQ(initSubsystems(0), 0);
    createThreadState();
    resumeErrorRecording();
    use("meminfo.txt", "cpu-present-four.txt");
  }
  void TearDown() override {
    // The sources in use are the fixtures' paths and functions, so the system's own are put back
    // before anything else ends.
    setPlatformInfoSources(systemPlatformInfoSources());
    suspendErrorRecording();
    destroyThreadState();
    terminateSubsystems(kAllSubsystems);
    resetStateBlocks();
  }
  // Points the platform at other fixtures in mid-test. Handing over sources also drops a CPU count
  // already known, which is why the count can change from one use to the next.
  static void use(const std::string& memInfo, const std::string& cpuPresent,
                  int (*names)(struct utsname*) = fixtureNames) {
    // Static because the sources hold plain character pointers, which must stay valid after this
    // function returns.
    static std::string memPath, cpuPath;
    memPath = kFixtures + "/" + memInfo;
    cpuPath = kFixtures + "/" + cpuPresent;
    setPlatformInfoSources({cpuPath.c_str(), memPath.c_str(), names, fixtureHostName});
  }
};

TEST_F(PlatformInfo, AnswersIdentityAndFixedIntegers) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 5}, {1, 5002}, {2, 40}, {10, 100}, {12, 1}, {34, 0}};
  for (auto [index, value] : cases) EXPECT_EQ(platformGetDeviceInt(index), value) << index;
  EXPECT_EQ(takeDeviceError(), 0);
}

TEST_F(PlatformInfo, ReadsMemoryFiguresFromMemInfo) {
  EXPECT_EQ(platformGetDeviceInt(29), 1011234);
  EXPECT_EQ(platformGetDeviceInt(30), 123456);
  use("meminfo-no-total.txt", "cpu-present-four.txt");
  // Without a total the two figures fall back differently: the total to 0, the other to 2048.
  EXPECT_EQ(platformGetDeviceInt(29), 0);
  EXPECT_EQ(platformGetDeviceInt(30), 2048);
  // Through the device layer: bytes.
  services_.set(&HostServices::platformProperty, platformGetDeviceInt);
  // The platform answers in kilobytes and the device layer multiplies: 2048 * 1024 is 2097152
  // bytes.
  EXPECT_EQ(getDeviceProperty(6), 2048 * 1024);
}

TEST_F(PlatformInfo, CountsPresentCpusAndKeepsTheCountOnceKnown) {
  use("meminfo.txt", "cpu-present-one.txt");
  EXPECT_EQ(platformGetDeviceInt(28), 1);
  use("meminfo.txt", "cpu-present-four.txt");
  EXPECT_EQ(platformGetDeviceInt(28), 4);
  use("meminfo.txt", "cpu-present-offset.txt");
  // A list the platform can't turn into a count gives -1, the same as a file that isn't there.
  EXPECT_EQ(platformGetDeviceInt(28), -1);
  use("meminfo.txt", "no-such-file.txt");
  EXPECT_EQ(platformGetDeviceInt(28), -1);
  EXPECT_EQ(platformGetDeviceInt(28), -1) << "asked again, read again";
  // Once known, a later change of the file is not seen.
  static std::string path, memInfo;
  path = kFixtures + "/cpu-present-four.txt";
  memInfo = kFixtures + "/meminfo.txt";
  PlatformInfoSources sources{path.c_str(), memInfo.c_str(), fixtureNames, fixtureHostName};
  // The last sources handed over in this test. The two reads below have no such call between them,
  // so the second must answer from the count the first one kept.
  setPlatformInfoSources(sources);
  EXPECT_EQ(platformGetDeviceInt(28), 4);
  path = kFixtures + "/cpu-present-one.txt";
  EXPECT_EQ(platformGetDeviceInt(28), 4);
  services_.set(&HostServices::platformProperty, [](int32_t) { return int32_t{-1}; });
  EXPECT_EQ(getDeviceProperty(28), 1) << "the device layer takes an unknown count as one";
}

TEST_F(PlatformInfo, OsVersionAndNamesComeFromUname) {
  // The major number goes into the upper 16 bits and the minor into the lower, so 3.0.13 gives
  // 0x30000 and the 13 is dropped.
  EXPECT_EQ(platformGetDeviceInt(13), 0x30000);
  EXPECT_STREQ(platformGetDeviceString(13), "Linux 3.0.13-kw40");
  EXPECT_STREQ(platformGetDeviceString(14), "armv7l");
  use("meminfo.txt", "cpu-present-four.txt", failingNames);
  EXPECT_EQ(platformGetDeviceInt(13), -1);
  // A failed uname gives an empty string, not a null pointer, while the version gives -1.
  EXPECT_STREQ(platformGetDeviceString(13), "");
  // Two numbers are enough: 6 << 16 | 1 is 0x60001. Text without a leading number gives -1.
  EXPECT_EQ(osVersionFromRelease("6.1"), 0x60001);
  EXPECT_EQ(osVersionFromRelease("six"), -1);
}

TEST_F(PlatformInfo, IdentityStringsHostNameAndTimeZone) {
  EXPECT_STREQ(platformGetDeviceString(0), "KWTV_OB40");
  EXPECT_STREQ(platformGetDeviceString(1), "LINUX_EMBED");
  EXPECT_STREQ(platformGetDeviceString(2), "KW TV Ombrast 4.0 MTK");
  EXPECT_STREQ(platformGetDeviceString(21), "kwtv-living-room");
  const char* saved = std::getenv("TZ");
  // Copied, because the setenv calls below may invalidate the pointer getenv returned.
  const std::string previous = saved != nullptr ? saved : "";
  setenv("TZ", "KWT-3", 1);
  EXPECT_STREQ(platformGetDeviceString(31), "KWT");
  // Daylight saving all year round.
  setenv("TZ", "KST-2KDT,0/0,J365/25", 1);
  EXPECT_STREQ(platformGetDeviceString(31), "KDT");
  // An unset TZ and an empty one mean different things to the C library, so an unset one is
  // removed again.
  if (saved != nullptr) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // Makes the C library take up the restored zone; otherwise it could keep the test's zone for
  // later tests.
  tzset();
}

TEST_F(PlatformInfo, TheLanguageComesFromTheTvsMenu) {
  setenv("KWTV_LANGUAGE", "rus", 1);
  EXPECT_STREQ(platformGetDeviceString(4), "rus");
  // One setting feeds both answers: the string passes the code through, the integer gives its
  // number.
  EXPECT_EQ(platformGetDeviceInt(4), 16);
  unsetenv("KWTV_LANGUAGE");
  EXPECT_EQ(platformGetDeviceInt(4), 1) << "English by default";
}

TEST_F(PlatformInfo, UnknownAndUnanswerableIndicesRecordTheirErrors) {
  // Two refusals with the same result, told apart only by the code: 7 for index 25 and 1 for index
  // 8.
  EXPECT_EQ(platformGetDeviceInt(25), -1);
  EXPECT_EQ(takeDeviceError(), 7);
  EXPECT_EQ(platformGetDeviceInt(8), -1);
  EXPECT_EQ(takeDeviceError(), 1);
  for (int32_t index : {3, 25, 26}) {
    EXPECT_STREQ(platformGetDeviceString(index), "") << index;
    EXPECT_EQ(takeDeviceError(), 7) << index;
  }
  EXPECT_STREQ(platformGetDeviceString(5), "");
  EXPECT_EQ(takeDeviceError(), 1);
}

TEST_F(PlatformInfo, TheDeviceStartMakesTheDeviceAnArm7WithFpuThree) {
  services_.set(&HostServices::platformProperty, platformGetDeviceInt);
  const char* saved = std::getenv("LC_ALL");
  // Fixes the locale, so that the name checked below doesn't depend on the machine running the
  // test.
  setenv("LC_ALL", "C", 1);
  ASSERT_EQ(initPlatformLocale(), 0);
  if (saved == nullptr) unsetenv("LC_ALL");
  EXPECT_EQ(getDeviceProperty(8), 12);
  EXPECT_EQ(getDeviceProperty(16), 3);
  EXPECT_STREQ(platformGetDeviceString(20), "C");
  // The configuration may name another processor afterwards.
  getDeviceState()->architectureOverride = 5;
  EXPECT_EQ(getDeviceProperty(8), 5);
}

// At namespace scope because the hooks below are lambdas without captures, which can't reach a
// local of the test.
std::vector<std::string> pumped;

TEST_F(PlatformInfo, ThePumpRunsSoundVideoAndAudioInThisOrderWithTheTime) {
  pumped.clear();
  services_.set(&HostServices::soundPump, [](uint64_t now) { pumped.push_back("sound " + std::to_string(now)); });
  services_.set(&HostServices::videoPump, [] { pumped.push_back("video"); });
  services_.set(&HostServices::audioPoll, [] { pumped.push_back("audio"); });
  // The time is above 32 bits (4294967295 at most), so a narrowing on the way to the sound pump
  // would show in the text.
  platformPump(123456789012ull);
  EXPECT_EQ(pumped, (std::vector<std::string>{"sound 123456789012", "video", "audio"}));
}

}  // namespace
