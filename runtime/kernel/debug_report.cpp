/*
 * Reports runtime errors to the host or the console and turns fatal signals into a crash report.
 * An error text is formatted into a shared buffer and offered to the host's debug event first; if
 * the host leaves it to the runtime, the error stop mode decides between going on, exiting and
 * asking on the console. A fatal signal takes a separate path: the handler collects a backtrace
 * into static storage, and the crash report builds its message, writes a log and ends the process,
 * or hands the signal back to the system. The stop mode and quit time come from the configuration,
 * so the defaults must be set before the settings are applied.
 */
#include "runtime/kernel/debug_report.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <ucontext.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "runtime/kernel/config.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/format_print.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/os_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/kernel/subsystems.h"

namespace k7r {

namespace {

constexpr uint32_t kMessageBytes = 512;
constexpr uint32_t kAltStackBytes = 204800;
constexpr int kBacktraceFrames = 30;

struct DebugState {
  char message[kMessageBytes];
  uint16_t errorStopMode;
  // -1 means no quit time; from 0 up, crashes are logged without a dialog.
  int32_t quitTime;
  uint8_t quitTimeArmed;
  uint16_t textScale;
  // Glyph width and height follow textScale as 6 and 9 times its value, so setDebugOption changes
  // all three together.
  uint16_t glyphWidth;
  uint16_t glyphHeight;
};

DebugState debugState;

// Kept outside the state block: a report can come before the Debug
// subsystem starts or after it ends, and the mark must hold across both.
volatile uint8_t inDialog = 0;

// The crash path may not allocate: its backtrace text lives here.
char crashBacktrace[1024];
// Must stay apart from debugState.message: reportCrash passes this text to showRuntimeError, which
// empties that buffer before formatting into it. With one shared buffer the text would be gone
// before it was read.
char crashMessage[kMessageBytes];

// Flushes first because platformExit may end the process without flushing stdio. std::exit takes
// over if the host call returns, so callers can rely on not getting control back.
void exitProcess(int status) {
  std::fflush(stdout);
  hostServices().platformExit(status);
  std::exit(status);
}

int crashSignalKind(int signal) {
  switch (signal) {
    case SIGSEGV: return kCrashSegmentation;
    case SIGBUS: return kCrashBusError;
    case SIGFPE: return kCrashFloatingPoint;
    case SIGILL: return kCrashIllegalInstruction;
    default: return kCrashOther;
  }
}

// Register r12 (ip) of the interrupted context; x86-64 has an r12 too, so
// the desktop build prints the same register.
uintptr_t ipRegister(void* context) {
  // A result of 0 makes reportCrash leave out the "[ip=...]" part.
  if (context == nullptr) return 0;
  auto* user = static_cast<ucontext_t*>(context);
#if defined(__arm__)
  return static_cast<uintptr_t>(user->uc_mcontext.arm_ip);
#elif defined(__x86_64__)
  return static_cast<uintptr_t>(user->uc_mcontext.gregs[REG_R12]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(user->uc_mcontext.regs[12]);
#else
  (void)user;
  return 0;
#endif
}

// The symbol text of a frame, "object(symbol+0xoffset) [address]", built
// without allocating: the handler may have interrupted the allocator.
void describeFrame(void* address, char* out, uint32_t size) {
  Dl_info info{};
  // dladdr gives 0 when the address lies in no loaded object; the raw address is then all there is
  // to print.
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
    formatIntoBufferBounded(out, size, "[%p]", address);
    return;
  }
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  // The offset counts from the symbol's start when one is known, otherwise from the object's load
  // base. A frame at 0x5040 in a symbol starting at 0x5000 prints "+0x40".
  if (info.dli_sname != nullptr && info.dli_saddr != nullptr) {
    formatIntoBufferBounded(out, size, "%s(%s+%#x) [%p]", info.dli_fname, info.dli_sname,
                            static_cast<unsigned>(at - reinterpret_cast<uintptr_t>(info.dli_saddr)), address);
  } else {
    formatIntoBufferBounded(out, size, "%s(+%#x) [%p]", info.dli_fname,
                            static_cast<unsigned>(at - reinterpret_cast<uintptr_t>(info.dli_fbase)), address);
  }
}

void onCrashSignal(int signal, siginfo_t* info, void* context) {
  std::printf("sighandler: %d %p %p\n", signal, static_cast<void*>(info), context);
  std::fflush(stdout);

  void* frames[kBacktraceFrames];
  const int count = backtrace(frames, kBacktraceFrames);
  // Stays null when no frame was captured, and reportCrash then writes no backtrace section.
  const char* backtraceText = nullptr;
  if (count > 0) {
    crashBacktrace[0] = '\0';
    uint32_t used = 0;
    // Frame 0 is this handler itself, so the listing starts at index 1 and numbers it 0. The loop
    // stops when fewer than two bytes are left, the least that holds a character and its
    // terminator: used = 1022 still goes on, 1023 does not.
    for (int i = 1; i < count && used + 1 < sizeof crashBacktrace; ++i) {
      char symbol[160];
      describeFrame(frames[i], symbol, sizeof symbol);
      used += static_cast<uint32_t>(formatIntoBufferBounded(crashBacktrace + used, sizeof crashBacktrace - used,
                                                            "frame %d: %s\n", i - 1, symbol));
    }
    backtraceText = crashBacktrace;
  }

  // reportCrash works through the device state, so before the Device subsystem runs the bare facts
  // are printed and the process ends with status 1.
  if (!isSubsystemInitialised(kSubsystemDevice)) {
    std::printf("got exception %d\n", signal);
    std::printf("got info %p\n", static_cast<void*>(info));
    std::printf("got context %p\n", context);
    std::fflush(stdout);
    std::_Exit(1);
  }

  // For SIGSEGV and SIGBUS this is the address accessed; for SIGFPE and SIGILL it is the faulting
  // instruction, which lets reportCrash turn it into an offset from the game's load address.
  const void* faultAddress = info != nullptr ? info->si_addr : nullptr;
  // The system blocks a signal while its handler runs. Unblocking it lets a second fault of the
  // same kind inside reportCrash reach this handler again instead of killing the process on the
  // spot.
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  if (!reportCrash(crashSignalKind(signal), ipRegister(context), faultAddress, backtraceText)) {
    // Left to a debugger or to the system: returning re-runs the faulting
    // instruction, and with the default action back in place a second fault
    // ends the process instead of entering this handler again for ever.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signal, &defaultAction, nullptr);
  }
}

void appendText(char* buffer, uint32_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void appendText(char* buffer, uint32_t size, const char* format, ...) {
  const uint32_t used = stringLength(buffer);
  // Without room for one more character and the terminator the text is dropped whole: 511
  // characters in a 512-byte buffer stay as they are.
  if (used + 1 >= size) return;
  va_list args;
  va_start(args, format);
  formatIntoBufferBoundedV(buffer + used, size - used, format, args);
  va_end(args);
}

}  // namespace

int showRuntimeError(const char* format, ...) {
  debugState.message[0] = '\0';
  // Checked before the arguments are touched: a null or empty format still produces a dialog, with
  // a fixed text.
  if (format == nullptr || format[0] == '\0') return showErrorDialog(0, "Error");
  va_list args;
  va_start(args, format);
  formatIntoBufferBoundedV(debugState.message, kMessageBytes, format, args);
  va_end(args);
  return showErrorDialog(0, debugState.message);
}

// Returns 0 to go on, 1 for "no" and 2 for "i". An error raised while a dialog is open, for
// example from the host's own event handler, gets 0 at once instead of recursing.
int showErrorDialog(int32_t type, const char* text) {
  if (inDialog) return 0;
  inDialog = 1;
  int answer = 0;
  // A result of 0 from the host settles the matter: neither the exit mode nor the prompt is
  // reached. The host receives the text as given, even when it is null.
  if (hostServices().dispatchDebugEvent(text) == 0) {
    inDialog = 0;
    return 0;
  }
  if (debugState.errorStopMode == kStopModeContinue) {
    answer = 0;
  } else if (debugState.errorStopMode == kStopModeExit) {
    inDialog = 0;
    exitProcess(1);
  } else {
    answer = consolePrompt(type, text != nullptr ? text : "<null text pointer>");
  }
  inDialog = 0;
  return answer;
}

// While the Debug subsystem runs, the text is only printed and the answer is 0; the question is
// asked only outside that time. Input that matches no answer repeats the question.
int consolePrompt(int32_t type, const char* text) {
  std::fputs(text, stdout);
  if (isSubsystemInitialised(kSubsystemDebug)) {
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return 0;
  }
  for (;;) {
    std::fputs(type == 2 ? "\nContinue? (Y/n/i) " : "\nContinue? (Y/n) ", stdout);
    std::fflush(stdout);
    char line[64];
    if (std::fgets(line, sizeof line, stdin) == nullptr) return 0;  // nobody left to answer
    const uint32_t length = stringLength(line);
    // A missing newline means either an overlong line or the last line before end of input. The
    // latter still counts, so "n" followed directly by end of input answers 1.
    const bool whole = length > 0 && line[length - 1] == '\n';
    if (!whole && !std::feof(stdin)) {
      // A line longer than the buffer: read past it and ask again.
      int c;
      while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
      }
      continue;
    }
    if (whole) line[length - 1] = '\0';
    // An empty line takes the default, yes.
    if (line[0] == '\0' || std::strcmp(line, "Y") == 0 || std::strcmp(line, "y") == 0) return 0;
    if (std::strcmp(line, "N") == 0 || std::strcmp(line, "n") == 0) return 1;
    if (std::strcmp(line, "I") == 0 || std::strcmp(line, "i") == 0) return 2;
  }
}

// Sets its defaults after claiming the block, so they stand whatever the claim leaves there. The
// stop mode is left to configureStopModes.
int initDebug() {
  claimStateBlock(kStateBlockDebug, &debugState, sizeof debugState);
  debugState.quitTime = -1;
  debugState.textScale = 1;
  debugState.glyphWidth = 6;
  debugState.glyphHeight = 9;
  return 0;
}

void terminateDebug() { releaseStateBlock(kStateBlockDebug, &debugState, sizeof debugState); }

// Reads settings, so it has an effect only while the Config subsystem runs; otherwise the getters
// give the defaults, which mean prompting and no quit time.
void configureStopModes() {
  debugState.errorStopMode = getConfigBool("SysErrorDontStop", 0) != 0 ? kStopModeContinue : kStopModePrompt;
  const int32_t quitAfter = getConfigInt("SysQuitAfterTime", -1);
  const int32_t autoStop = getConfigInt("AutoStop", -1);
  // The larger setting wins: 10 and 60 give 60, and 30 with the other absent (-1) gives 30.
  const int32_t quitTime = quitAfter > autoStop ? quitAfter : autoStop;
  debugState.quitTime = quitTime >= 0 ? quitTime : -1;
  debugState.quitTimeArmed = 0;
  // A run with a quit time must not wait at a prompt, so errors end it instead. An explicit
  // request to continue after errors is kept.
  if (debugState.quitTime >= 0 && debugState.errorStopMode == kStopModePrompt) {
    debugState.errorStopMode = kStopModeExit;
  }
}

uint16_t getErrorStopMode() { return debugState.errorStopMode; }

int32_t getQuitTime() { return debugState.quitTime; }

// Options 0 to 3 read as 0 without an error. An unknown option records a Debug error and gives -1.
int32_t getDebugOption(int32_t option) {
  switch (option) {
    case 0:
    case 1:
    case 2:
    case 3: return 0;
    case 4: return debugState.textScale;
    case 5: return debugState.glyphWidth;
    case 6: return debugState.glyphHeight;
    default: setSubsystemError(kErrorIndexDebug, 1, 1); return -1;
  }
}

// Options 0 to 2 are accepted without effect. The glyph sizes, options 5 and 6, can be read but
// not set, since they derive from the scale in option 4.
int setDebugOption(int32_t option, int32_t value) {
  if (option >= 0 && option <= 2) return 0;
  if (option != 4) {
    setSubsystemError(kErrorIndexDebug, 1, 1);
    return 1;
  }
  // Clamped to 1..40: a request for 50 becomes 40, with glyphs of 240 by 360, and 0 becomes 1.
  const int32_t scale = value < 1 ? 1 : (value > 40 ? 40 : value);
  debugState.textScale = static_cast<uint16_t>(scale);
  debugState.glyphWidth = static_cast<uint16_t>(6 * scale);
  debugState.glyphHeight = static_cast<uint16_t>(9 * scale);
  return 0;
}

uint8_t isDebugBreakRequested() {
  int32_t value = 0;
  // The internal-use calls must stay paired around the lookup, because "db" is often absent and
  // this is the runtime's own read, not the game's.
  enterInternalUse();
  const int missing = readSectionConfigInt("commandline", "db", &value);
  leaveInternalUse();
  // Only the low byte counts, so 256 reads as not requested; an absent key does too.
  return missing == 0 ? static_cast<uint8_t>(value & 0xFF) : 0;
}

void breakIfDebugRequested() {
  // SIGTRAP is not among the signals installCrashHandlers takes over, so without a debugger its
  // default action ends the process.
  if (isDebugBreakRequested()) raise(SIGTRAP);
}

void writeDebugLine(const char* text) {
  if (text == nullptr) return;
  // Stays silent while the runtime's own internal use is in progress on this thread.
  if (ThreadState* state = getThreadState(); state != nullptr && state->internalUseDepth > 0) return;
  const uint32_t length = stringLength(text);
  if (length > 0 && text[length - 1] == '\n') {
    hostServices().platformPrintDebug(text);
    return;
  }
  // Text lacking a final newline is copied to add one, and is cut to this buffer if longer. Text
  // that already ends in one goes out whole at any length.
  char line[512];
  copyStringTruncated(line, text, 511);
  appendStringTruncated(line, "\n", sizeof line);
  hostServices().platformPrintDebug(line);
}

namespace {
void* altStackMemory = nullptr;
}  // namespace

// Returns 1 with no handler installed if the alternate stack cannot be set up. That stack belongs
// to the calling thread alone, so removeCrashHandlers must run on the same thread.
int installCrashHandlers() {
  void* memory = k7rMallocOS(kAltStackBytes, true);
  if (memory == nullptr) return 1;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kAltStackBytes;
  stack.ss_flags = 0;
  if (sigaltstack(&stack, nullptr) != 0) {
    freeOSMemory(memory);
    return 1;
  }
  altStackMemory = memory;
  // The first backtrace loads the unwinder, which allocates: do it here
  // rather than in the handler.
  void* warmUp[2];
  backtrace(warmUp, 2);
  struct sigaction action {};
  action.sa_sigaction = onCrashSignal;
  // SA_ONSTACK moves the handler to the alternate stack; after a stack overflow the normal one has
  // no room left to run it. SA_SIGINFO supplies the fault address and register context.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(signal, &action, nullptr);
  return 0;
}

void removeCrashHandlers() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0) return;
  stack_t off{};
  // The stack is switched off before its memory is freed, or the system could still run a handler
  // on freed memory.
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  // Free only the stack this module made; a stack of someone else (a
  // sanitizer's) is theirs.
  if (current.ss_sp != nullptr && current.ss_sp == altStackMemory) {
    freeOSMemory(altStackMemory);
    altStackMemory = nullptr;
  }
}

// Returns false only when the crash is left to a debugger or the system; otherwise control never
// comes back to the caller.
bool reportCrash(int32_t kind, uintptr_t ipValue, const void* faultAddress, const char* backtrace) {
  DeviceState* device = getDeviceState();
  const bool gameRunning = isGameRunning();
  const uintptr_t entry = device->entryAddress;
  ThreadState* thread = getThreadState();
  const uint32_t apiFunction = thread != nullptr ? thread->currentApiFunction : 0;

  char* message = crashMessage;
  message[0] = '\0';
  if (kind == kCrashSegmentation || kind == kCrashBusError) {
    // The crashed flag is the signal's number, as for the other kinds.
    device->crashed = kind == kCrashBusError ? 7 : 11;
    // A null name means the address belongs to no guarded region, and the plain wording is used.
    const char* region = findGuardedRegionName(faultAddress);
    if (region != nullptr) {
      formatIntoBufferBounded(message, kMessageBytes,
                              "Memory exception (%d) attempting to access %p which in or around guarded region '%s'",
                              device->crashed, faultAddress, region);
    } else {
      formatIntoBufferBounded(message, kMessageBytes, "Memory exception (%d) attempting to access: %p", device->crashed,
                              faultAddress);
    }
  } else {
    const char* what = "an exception";
    if (kind == kCrashFloatingPoint) {
      device->crashed = 8;
      what = "a floating point exception";
    } else if (kind == kCrashIllegalInstruction) {
      device->crashed = 4;
      what = "an llegal instruction exception";
    }
    if (gameRunning) {
      // The offset is the fault address less the game's entry address: 0x40001234 with an entry of
      // 0x40000000 gives 0x1234.
      formatIntoBufferBounded(
          message, kMessageBytes,
          "App caused %s (%d) at %p which is %#x bytes from its load address %p (current k7r function address is %p)",
          what, device->crashed, reinterpret_cast<void*>(ipValue),
          static_cast<unsigned>(reinterpret_cast<uintptr_t>(faultAddress) - entry), reinterpret_cast<void*>(entry),
          reinterpret_cast<void*>(static_cast<uintptr_t>(apiFunction)));
    } else {
      formatIntoBufferBounded(message, kMessageBytes, "Runtime caused %s (%d)", what, device->crashed);
    }
  }
  // The register goes before the backtrace, because the backtrace can fill the rest of the 512
  // bytes and is cut at the end.
  if (ipValue != 0) appendText(message, kMessageBytes, " [ip=%p]", reinterpret_cast<void*>(ipValue));
  if (backtrace != nullptr) appendText(message, kMessageBytes, "\nBacktrace:\n%s", backtrace);

  const bool debugBreak = isDebugBreakRequested() != 0;
  // Decided before any log or dialog, so a crash left to the debugger writes no crash log. The
  // crashed flag may already be set by then.
  if (debugBreak || device->handleCpuExceptions == 0) {
    writeDebugLine(message);
    writeDebugLine("K7R runtime is not handling this exception");
    return false;
  }

  writeDebugLine(message);
  char name[48];
  formatIntoBufferBounded(name, sizeof name, "crashlog-%lld.txt",
                          static_cast<long long>(hostServices().getElapsedMs()));
  // The version packs major in the upper 16 bits and minor in the lower: 0x00050001 prints as 5.1.
  // -1 means no value and prints as 0.0 rather than 65535.65535.
  const int32_t version = hostServices().getDeviceProperty(13);
  const int32_t major = version == -1 ? 0 : (version >> 16) & 0xFFFF;
  const int32_t minor = version == -1 ? 0 : version & 0xFFFF;
  // Static, so these 2048 bytes come neither from the heap nor from the handler's limited stack.
  static char log[2048];
  formatIntoBufferBounded(log, sizeof log,
                          "K7R runtime Crashlog\n--------------------\n\nSystem Information:\n\n"
                          "   SDK Version    : 7.1.0 [358387] (K7R ABI v4.36.0)\n"
                          "   OS             : %s (%d)\n"
                          "   OS Version     : %s (%d.%d)\n"
                          "   Device ID      : %s (%d)\n"
                          "   Device Class   : %s (%d)\n"
                          "\nCrash Information:\n\n%s\n",
                          hostServices().getDeviceStringProperty(0), hostServices().getDeviceProperty(0),
                          hostServices().getDeviceStringProperty(13), major, minor,
                          hostServices().getDeviceStringProperty(2), hostServices().getDeviceProperty(2),
                          hostServices().getDeviceStringProperty(1), hostServices().getDeviceProperty(1), message);
  hostServices().writeCrashLog(name, log);

  // With a quit time set nobody is expected to answer, so the dialog is skipped. The "%s" keeps
  // any percent sign in the backtrace from being read as a format.
  if (!debugBreak && debugState.quitTime < 0) showRuntimeError("%s", message);

  // A bus error ends with the same status as a segmentation fault; the other kinds keep their own.
  const int32_t status = kind == kCrashBusError ? kCrashSegmentation : kind;
  if (gameRunning) {
    // Stored before leaving the game, since leaveGameAfterCrash may not return. If it does, the
    // process still ends below with the same status.
    device->exitCode = static_cast<uint8_t>(status);
    hostServices().leaveGameAfterCrash();
  }
  // The crash may have left the heap or any object in pieces: the process
  // ends without running destructors or exit handlers over them.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace k7r
