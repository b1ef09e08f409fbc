/*
 * Checks what the runtime does with error reports, debug output and crashes. A report is
 * formatted, offered to the host's debug callback and, if that declines and the stop mode allows
 * it, put to the user as a console question. The basic fixture records callback traffic in global
 * vectors and scripts standard input through a pipe, so these paths run inside the test process.
 * Cases that end the process run in a death-test child, which writes its crash log into a scratch
 * folder that the parent then reads.
 */
#include "runtime/kernel/debug_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FileContents.h"
#include "ScratchFolder.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "service_test_support.h"

using namespace k7r;

namespace {

// Filled by capture-free service lambdas, hence global. A dispatchAnswer of 0 means the callback
// dealt with the report; the default of -1 lets it go on to the stop mode and the prompt.
std::vector<std::string> debugLines;
std::vector<std::string> dispatched;
int dispatchAnswer = -1;

// Standard input replaced by a pipe holding the given text, for the
// console prompt; restored on destruction.
class ScriptedStdin {
 public:
  // The whole text is written before anyone reads, so it must fit the pipe's buffer or the write
  // would block. Closing the write end makes the reader see end of input after the text instead of
  // waiting for more.
  explicit ScriptedStdin(const std::string& text) {
    saved_ = dup(0);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    // End of file is sticky in stdio: without this, a stream that an earlier test read to its end
    // could keep reporting EOF despite the new pipe.
    clearerr(stdin);
  }
  ~ScriptedStdin() {
    dup2(saved_, 0);
    close(saved_);
    clearerr(stdin);
  }
  // What the prompt left unread.
  static std::string rest() {
    // Reads through stdin and not the descriptor, so bytes stdio has already buffered are
    // included. It drains everything up to end of input and can therefore be used once per script.
    std::string text;
    int c;
    while ((c = std::fgetc(stdin)) != EOF) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  int saved_;
};

class DebugReports : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override {
    debugLines.clear();
    dispatched.clear();
    dispatchAnswer = -1;
    services_.set(&HostServices::platformPrintDebug, [](const char* text) { debugLines.emplace_back(text); });
    services_.set(&HostServices::dispatchDebugEvent, [](const char* text) {
      dispatched.emplace_back(text);
      return dispatchAnswer;
    });
    // Both subsystems are registered but only Config is started. Debug stays stopped on purpose,
    // because a running Debug subsystem suppresses the question the prompt tests rely on; tests
    // that need it start it themselves.
    setSubsystemOperations(kSubsystemConfig, {initConfig, terminateConfig});
    setSubsystemOperations(kSubsystemDebug, {initDebug, terminateDebug});
    ASSERT_EQ(initSubsystems(kSubsystemConfig), 0);
    createThreadState();
    resumeErrorRecording();
  }

  void TearDown() override {
    destroyThreadState();
    terminateSubsystems(kAllSubsystems);
    resetStateBlocks();
  }

  // The stop modes are worked out from the stored settings, so configureStopModes follows the
  // read. Calling this twice in a test applies the newer values.
  static void configure(const std::string& icf) {
    const IcfDevice device{"KWTV_OB40", "LINUX_EMBED", 40};
    ASSERT_EQ(readIcfText(icf.data(), static_cast<uint32_t>(icf.size()), device, "test"), 0);
    configureStopModes();
  }
};

// The waiting "n" would stop the run if it were read, so an answer of 0 with the input intact
// shows that no question was asked. The callback still gets the formatted message.
TEST_F(DebugReports, DontStopContinuesWithoutAsking) {
  configure("[k7r]\nSysErrorDontStop=1\n");
  ScriptedStdin input("n\n");
  EXPECT_EQ(showRuntimeError("value %d", 5), 0);
  EXPECT_EQ(ScriptedStdin::rest(), "n\n") << "nothing was read";
  ASSERT_EQ(dispatched.size(), 1u);
  EXPECT_EQ(dispatched[0], "value 5");
}

struct PromptCase {
  const char* name;
  int32_t type;
  const char* input;
  // 0 continues, 1 stops and 2 ignores.
  int answer;
  const char* question;  // the prompt text as printed once
  int questions;         // how often it was asked
};

class ConsolePrompt : public DebugReports, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(ConsolePrompt, AnswersFromStandardInput) {
  const PromptCase& c = GetParam();
  ScriptedStdin input(c.input);
  testing::internal::CaptureStdout();
  EXPECT_EQ(showErrorDialog(c.type, "Something failed"), c.answer);
  const std::string out = testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // message precedes the question.
  EXPECT_EQ(out.rfind("Something failed", 0), 0u) << out;
  int asked = 0;
  for (size_t at = out.find(c.question); at != std::string::npos; at = out.find(c.question, at + 1)) ++asked;
  EXPECT_EQ(asked, c.questions) << out;
}

// Each rejected line costs one more question: "maybe", "x", "Y" makes three. "what" has no line
// end, so it is rejected first and the second question meets end of input, which continues. Type 2
// changes only the wording, since i is accepted for type 0 as well.
INSTANTIATE_TEST_SUITE_P(
    Table, ConsolePrompt,
    ::testing::Values(PromptCase{"No", 0, "n\n", 1, "\nContinue? (Y/n) ", 1},
                      PromptCase{"NoUpper", 0, "N\n", 1, "\nContinue? (Y/n) ", 1},
                      PromptCase{"Yes", 0, "y\n", 0, "\nContinue? (Y/n) ", 1},
                      PromptCase{"EmptyLineIsYes", 0, "\n", 0, "\nContinue? (Y/n) ", 1},
                      PromptCase{"AsksAgainUntilValid", 0, "maybe\nx\nY\n", 0, "\nContinue? (Y/n) ", 3},
                      PromptCase{"IgnoreOfferedForType2", 2, "i\n", 2, "\nContinue? (Y/n/i) ", 1},
                      PromptCase{"IgnoreAcceptedForOtherTypes", 0, "I\n", 2, "\nContinue? (Y/n) ", 1},
                      PromptCase{"EndOfInputContinues", 0, "", 0, "\nContinue? (Y/n) ", 1},
                      PromptCase{"EndAfterInvalidContinues", 0, "what", 0, "\nContinue? (Y/n) ", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The scripted "n" would give 1, so the 0 shows it was not consulted. The text gets a line end and
// no question follows it.
TEST_F(DebugReports, RunningDebugSubsystemPrintsWithoutAsking) {
  ASSERT_EQ(initSubsystems(kSubsystemDebug), 0);
  ScriptedStdin input("n\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(showErrorDialog(0, "text"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "text\n");
}

TEST_F(DebugReports, CallbackAnsweringZeroHandlesTheReport) {
  dispatchAnswer = 0;
  ScriptedStdin input("n\n");
  EXPECT_EQ(showRuntimeError("%s", "handled"), 0);
  EXPECT_EQ(ScriptedStdin::rest(), "n\n");
}

// Only a null format is replaced by "Error"; a format that expands to nothing is passed on as an
// empty string.
TEST_F(DebugReports, EmptyFormatShowsError) {
  dispatchAnswer = 0;
  showRuntimeError(nullptr);
  showRuntimeError("%s", "");
  ASSERT_EQ(dispatched.size(), 2u);
  EXPECT_EQ(dispatched[0], "Error");
  EXPECT_EQ(dispatched[1], "");
}

// The text goes in through "%s", so the limit applies to the formatted result, not to the format.
TEST_F(DebugReports, MessageIsCutAt511Characters) {
  dispatchAnswer = 0;
  const std::string longText(700, 'x');
  showRuntimeError("%s", longText.c_str());
  EXPECT_EQ(dispatched.at(0).size(), 511u);
}

TEST_F(DebugReports, ReportDuringADialogReturnsAtOnce) {
  // Static so that the capture-free lambda can reach it; it starts at -1 so that the 0 checked
  // below proves the inner call returned.
  static int nested = -1;
  services_.set(&HostServices::dispatchDebugEvent, [](const char* text) {
    dispatched.emplace_back(text);
    // The outer text has already been pushed, so size 1 identifies the outer report. Had the inner
    // one been dispatched too, the vector would hold two entries.
    if (dispatched.size() == 1) nested = showRuntimeError("inner");
    return 0;
  });
  EXPECT_EQ(showRuntimeError("outer"), 0);
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(dispatched.size(), 1u);
}

// A positive AutoStop sets both the quit time and the exit mode. The report runs in a child
// process, as it would otherwise end the test program.
TEST_F(DebugReports, AutoStopMakesAReportEndTheProcess) {
  configure("[k7r]\nAutoStop=60000\n");
  EXPECT_EQ(getErrorStopMode(), kStopModeExit);
  EXPECT_EQ(getQuitTime(), 60000);
  EXPECT_EXIT(showRuntimeError("fatal"), ::testing::ExitedWithCode(1), "");
}

// The larger of 5000 and 3000 wins for the time, but SysErrorDontStop takes precedence over
// AutoStop for the mode. With both times at -1 there is no quit time, and the negative AutoStop
// does not select the exit mode, leaving the prompt.
TEST_F(DebugReports, QuitTimeIsTheGreaterSetting) {
  configure("[k7r]\nSysQuitAfterTime=5000\nAutoStop=3000\nSysErrorDontStop=1\n");
  EXPECT_EQ(getQuitTime(), 5000);
  EXPECT_EQ(getErrorStopMode(), kStopModeContinue);
  configure("[k7r]\nSysQuitAfterTime=-1\nAutoStop=-1\nSysErrorDontStop=0\n");
  EXPECT_EQ(getQuitTime(), -1);
  EXPECT_EQ(getErrorStopMode(), kStopModePrompt);
}

// Option 4 is clamped to 1 through 40 without an error: 100 is stored as 40 and 0 as 1. Setting
// option 3 or reading option 7 is refused and records error 1.
TEST_F(DebugReports, DebugOptions) {
  ASSERT_EQ(initSubsystems(kSubsystemDebug), 0);
  EXPECT_EQ(getDebugOption(4), 1);
  EXPECT_EQ(setDebugOption(4, 100), 0);
  EXPECT_EQ(getDebugOption(4), 40);
  EXPECT_EQ(getDebugOption(5), 240);
  EXPECT_EQ(getDebugOption(6), 360);
  EXPECT_EQ(setDebugOption(4, 0), 0);
  EXPECT_EQ(getDebugOption(4), 1);
  EXPECT_EQ(setDebugOption(1, 5), 0);
  EXPECT_EQ(getDebugOption(2), 0);
  EXPECT_EQ(setDebugOption(3, 1), 1);
  EXPECT_EQ(takeDebugError(), 1);
  EXPECT_EQ(getDebugOption(7), -1);
  EXPECT_EQ(takeDebugError(), 1);
}

// A line end is added only where it is missing, so "done" does not get a second one. Null prints
// nothing, and neither does a line written between entering and leaving internal use.
TEST_F(DebugReports, DebugLinesEndWithANewline) {
  writeDebugLine("abc");
  writeDebugLine("");
  writeDebugLine("done\n");
  writeDebugLine(nullptr);
  enterInternalUse();
  writeDebugLine("internal");
  leaveInternalUse();
  EXPECT_EQ(debugLines, (std::vector<std::string>{"abc\n", "\n", "done\n"}));
}

// 257 is 0x101, whose low byte is 1; the caller gets that 1 and not the raw number.
TEST_F(DebugReports, DebugBreakIsTheCommandLineSetting) {
  EXPECT_EQ(isDebugBreakRequested(), 0);
  configure("[commandline]\ndb=257\n");
  EXPECT_EQ(isDebugBreakRequested(), 1);
}

class CrashReports : public DebugReports {
 protected:
  // Runs in the death-test child: a started Device and Debug, the crash
  // handlers, a fixed clock and the platform's identity.
  void prepareChild(const std::string& icf) {
    // The recording lambdas would store the output in the child's own memory, which the parent
    // cannot see. The default services let it leave the process, where the death test can match
    // it.
    services_.set(&HostServices::dispatchDebugEvent, defaultHostServices().dispatchDebugEvent);
    services_.set(&HostServices::platformPrintDebug, defaultHostServices().platformPrintDebug);
    // The log's file name contains this time, so fixing it lets readLog know the name in advance.
    services_.set(&HostServices::getElapsedMs, [] { return uint64_t{123456}; });
    // These numbers appear in parentheses in the crash log, beside the strings returned under the
    // same indexes below.
    services_.set(&HostServices::getDeviceProperty, [](int32_t index) -> int32_t {
      switch (index) {
        case 0: return 5;
        case 1: return 5002;
        case 2: return 40;
        case 13: return (3 << 16) | 10;
        default: return -1;
      }
    });
    services_.set(&HostServices::getDeviceStringProperty, [](int32_t index) -> const char* {
      switch (index) {
        case 0: return "KWTV_OB40";
        case 1: return "LINUX_EMBED";
        case 2: return "KW TV Ombrast 4.0 MTK";
        case 13: return "Linux 3.10";
        default: return "";
      }
    });
    // The log is written relative to the working directory. Setup failures abort because SIGABRT
    // matches none of the exit statuses or signals the tests expect, so a broken setup cannot pass
    // as the awaited crash.
    if (chdir(folder_.c_str()) != 0) std::abort();
    configure(icf);
    // Applied after the texts are read, so the crash settings of this child are in the store by
    // then.
    applyCpuSettings();
    initSubsystems(kSubsystemDebug);
    if (installCrashHandlers() != 0) std::abort();
  }

  std::string readLog() const { return test_support::readFile(folder_ + "/crashlog-123456.txt"); }

  // Declared before folder_, whose initializer uses it; members are initialized in declaration
  // order. The parent owns the folder, so it outlives the child and the log can still be read.
  const test_scratch::Folder scratch_{"k7r_crash"};
  const std::string folder_ = scratch_.path().string();
};

TEST_F(CrashReports, InjectedSegmentationFaultWritesTheCrashLog) {
  EXPECT_EXIT(
      {
        prepareChild("[k7r]\nSysErrorDontStop=1\n");
        raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(1), "Memory exception \\(11\\) attempting to access: ");
  const std::string log = readLog();
  // The comparison stops just before the address, which is not predictable. The version shown as
  // 3.10 is unpacked from (3 << 16) | 10.
  EXPECT_EQ(log.rfind("K7R runtime Crashlog\n--------------------\n\nSystem Information:\n\n"
                      "   SDK Version    : 7.1.0 [358387] (K7R ABI v4.36.0)\n"
                      "   OS             : KWTV_OB40 (5)\n"
                      "   OS Version     : Linux 3.10 (3.10)\n"
                      "   Device ID      : KW TV Ombrast 4.0 MTK (40)\n"
                      "   Device Class   : LINUX_EMBED (5002)\n"
                      "\nCrash Information:\n\nMemory exception (11) attempting to access: ",
                      0),
            0u)
      << log;
  EXPECT_EQ(log.back(), '\n');
}

// This kind ends with status 2, where memory exceptions end with 1, so a calling script can tell
// them apart.
TEST_F(CrashReports, FloatingPointCrashOutsideTheGameEndsWithItsKind) {
  EXPECT_EXIT(
      {
        prepareChild("[k7r]\nSysErrorDontStop=1\n");
        raise(SIGFPE);
      },
      ::testing::ExitedWithCode(2), "Runtime caused a floating point exception \\(8\\)");
  EXPECT_NE(readLog().find("Runtime caused a floating point exception (8)"), std::string::npos);
}

// A bus error (here a read past the end of a mapped empty file, as a bad
// mapping gives) is a memory exception like a segmentation fault: reported,
// logged, and the end of the run.
TEST_F(CrashReports, BusErrorIsReportedAsAMemoryException) {
  // The file has no bytes, so the mapping succeeds but its first page has nothing behind it and
  // touching it raises SIGBUS. The volatile pointer keeps the compiler from dropping a read whose
  // result is unused.
  EXPECT_EXIT(
      {
        prepareChild("[k7r]\nSysErrorDontStop=1\n");
        const int fd = open("empty.bin", O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) std::abort();
        auto* page = static_cast<volatile uint8_t*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
        if (page == MAP_FAILED) std::abort();
        (void)page[0];
      },
      ::testing::ExitedWithCode(1), "Memory exception \\(7\\) attempting to access: ");
  EXPECT_NE(readLog().find("Memory exception (7) attempting to access: "), std::string::npos) << readLog();
}

// Skips prepareChild and stops everything the fixture started, so the handler has to cope without
// any running subsystem and still end the process with a plain status.
TEST_F(CrashReports, CrashBeforeTheDeviceStartsEndsWithStatusOne) {
  EXPECT_EXIT(
      {
        terminateSubsystems(kAllSubsystems);
        if (installCrashHandlers() != 0) std::abort();
        raise(SIGILL);
      },
      ::testing::ExitedWithCode(1), "");
}

// With the crash left unhandled the handler puts the default action back,
// so the fault that follows ends the process instead of looping through
// the handler.
struct UnhandledCase {
  const char* name;
  const char* icf;
};

class UnhandledCrash : public CrashReports, public ::testing::WithParamInterface<UnhandledCase> {};

TEST_P(UnhandledCrash, SecondFaultEndsTheProcess) {
  // A real fault is needed here: the write is retried when the handler returns and faults again,
  // whereas a raised signal would not recur. The block is 4096 bytes long, so index 4096 is the
  // first byte beyond it.
  EXPECT_EXIT(
      {
        prepareChild(GetParam().icf);
        auto* page = static_cast<volatile uint8_t*>(k7rMallocOSGuarded(4096, "probe", false));
        page[4096] = 1;  // the upper guard page: faults again after the handler returns
      },
      ::testing::KilledBySignal(SIGSEGV), "K7R runtime is not handling this exception");
  EXPECT_EQ(readLog(), "") << "no crash log for an unhandled crash";
}

// Two independent settings lead to the same outcome: switching exception handling off, and asking
// for a debug break, where the fault has to stay visible to a debugger.
INSTANTIATE_TEST_SUITE_P(Table, UnhandledCrash,
                         ::testing::Values(UnhandledCase{"HandlingOff", "[k7r]\nSysHandleCpuExceptions=0\n"},
                                           UnhandledCase{"DebugBreak", "[commandline]\ndb=1\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
