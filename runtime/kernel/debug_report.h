// The Debug subsystem: the one report function through which every runtime
// message goes, the error dialog behind it with its stop modes, the debug
// options and line output, and the crash handlers that turn SIGSEGV,
// SIGBUS, SIGFPE and SIGILL into a crash report and a crash-log file.
#pragma once

#include <cstdint>

namespace k7r {

// Error stop modes, from the configuration at each runtime start.
enum ErrorStopMode : uint16_t {
  kStopModePrompt = 0,
  kStopModeContinue = 1,
  kStopModeExit = 2,
};

// Crash kinds (also the exit code a crashed game leaves behind). A bus
// error (a misaligned access, a mapping without backing) is a memory
// exception: reported as one, with its own crashed flag (7), and it leaves
// the memory exception's exit code 1.
enum CrashKind : int32_t {
  kCrashOther = -1,
  kCrashSegmentation = 1,
  kCrashFloatingPoint = 2,
  kCrashIllegalInstruction = 3,
  kCrashBusError = 4,
};

// Formats (at most 511 characters) and shows the message through the
// dialog; a null or empty format shows "Error". Returns the dialog's answer.
int showRuntimeError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// 0 continue, 1 no, 2 ignore. A report made while one is shown returns 0.
int showErrorDialog(int32_t type, const char* text);
// Prints the text; asks "Continue?" on the console unless the Debug
// subsystem runs. At the end of standard input it answers 0 (continue).
int consolePrompt(int32_t type, const char* text);

int initDebug();
void terminateDebug();
// Reads SysErrorDontStop, SysQuitAfterTime and AutoStop.
void configureStopModes();
uint16_t getErrorStopMode();
// The quit time from the configuration (ms, -1 none); the run loop turns it
// into a deadline.
int32_t getQuitTime();

int32_t getDebugOption(int32_t option);
int setDebugOption(int32_t option, int32_t value);
// The low byte of setting db of section [commandline].
uint8_t isDebugBreakRequested();
// After a report: when the debug-break setting is on, stops in an attached
// debugger (a trap that the platform otherwise ignores).
void breakIfDebugRequested();
// One line to the platform's debug log; a newline is added when missing.
void writeDebugLine(const char* text);

// Alternate signal stack and handlers for SIGSEGV, SIGBUS, SIGFPE and
// SIGILL; 0 when installed.
int installCrashHandlers();
void removeCrashHandlers();
// Builds the report of a crash, writes the crash log and ends the run or
// the process. Returns false when the crash is left unhandled (debug-break
// setting on, or SysHandleCpuExceptions off); the caller then returns from
// the signal.
bool reportCrash(int32_t kind, uintptr_t ipValue, const void* faultAddress, const char* backtrace);

}  // namespace k7r
