// The GL subsystem over a recording EGL/GL library loaded by path as the
// TV's would be: library sets and their fallback, the look-up with its OES
// retry, the EGL wrappers' bookkeeping, the GL_VERSION rewrite, the EGL
// configuration scoring, the GL properties, and the presentation's calls.
#include "runtime/display/gl_subsystem.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "display_test_support.h"
#include "runtime/display/gl_binding.h"
#include "runtime/display/gl_presentation.h"
#include "runtime/display/surface.h"
#include "runtime/kernel/api_table.h"
#include "runtime/kernel/thread_primitives.h"

namespace {

using display_test::DisplayRuntime;

// The recording library's controls.
struct FakeLibrary {
  // dlopen returns the same loaded library for the same path and counts the references. The
  // runtime's own load of FAKE_GL_PATH therefore shares its globals with this handle, and the
  // controls act on the library the runtime calls. The reference held here also keeps the log
  // readable after the GL stop has closed the runtime's handles.
  void* handle = dlopen(FAKE_GL_PATH, RTLD_NOW | RTLD_GLOBAL);
  // Looks up an exported symbol and casts it to whatever type the caller names. Nothing checks
  // that type, so it must match the library's definition. Tests also use it with void* to get a
  // function's bare address for comparison.
  template <typename Function>
  Function control(const char* name) {
    return reinterpret_cast<Function>(dlsym(handle, name));
  }
  void reset() { control<void (*)()>("fakeGlReset")(); }
  // Takes the vector by value so that the closing kEglNone can be appended without touching the
  // caller's list. Callers pass complete attribute and value pairs and no terminator.
  void addConfig(std::vector<int32_t> pairs) {
    pairs.push_back(kEglNone);
    control<void (*)(const int32_t*)>("fakeEglAddConfig")(pairs.data());
  }
  void setVersionText(const char* text) { control<void (*)(const char*)>("fakeGlSetVersionText")(text); }
  void setInitializeResult(unsigned result) { control<void (*)(unsigned)>("fakeEglSetInitializeResult")(result); }
  std::string log() { return control<const char* (*)()>("fakeGlLog")(); }
  // Runs when the fixture is destroyed, which GoogleTest does after TearDown, so the library stays
  // loaded throughout the runtime's shutdown.
  ~FakeLibrary() { dlclose(handle); }
};

// Counts plain substrings and moves on by one character, so overlapping matches count and longer
// names containing the part do too. Searching for "glClear" would also count glClearColor; callers
// add the argument list where that matters.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Fixture that points both library sets at the recording library, so either version setting loads
// it and every EGL and GL call it receives can be read back as text.
class GLOnFakeLibrary : public DisplayRuntime {
 protected:
  FakeLibrary fake_;

  void SetUp() override {
    DisplayRuntime::SetUp();
    ASSERT_NE(fake_.handle, nullptr) << dlerror();
    // The log, the configurations and the other settings are globals of the library, not of this
    // object. Clearing them first gives each test an empty log to count from.
    fake_.reset();
    for (const char* key : {"SimulGles1Lib1", "SimulGles1Lib2", "SimulGles2Lib1", "SimulGles2Lib2"}) {
      set(key, FAKE_GL_PATH);
    }
    // 77 is an arbitrary window id. No real window is behind it; it only has to reappear in the
    // logged calls and in getGLNativeDisplay().
    services_.set(&HostServices::platformDisplayId, [](int32_t* id) {
      *id = 77;
      return 0;
    });
  }

  void startGL() {
    ASSERT_EQ(initSubsystems(kSubsystemSurface), 0);
    ASSERT_EQ(initSubsystems(kSubsystemGL), 0);
    ASSERT_TRUE(isSubsystemInitialised(kSubsystemGL));
  }
  void stopGL() { terminateSubsystems(kSubsystemGL | kSubsystemSurface); }
};

// Starts on default settings and checks the state this leaves. The surface and the display share
// one pixel buffer, and taking the GL error gives 1 although nothing has failed.
TEST_F(GLOnFakeLibrary, StartInitialisesTheDisplayOnceAndGivesTheSurfaceItsBuffer) {
  startGL();
  EXPECT_EQ(count(fake_.log(), "eglInitialize"), 1u);
  EXPECT_NE(surfaceState().display.pixels, nullptr);
  EXPECT_EQ(surfaceState().surface.pixels, surfaceState().display.pixels);
  EXPECT_EQ(getSurfaceProperty(15), 0) << "the GL start clears the mark the platform set";
  EXPECT_TRUE(isGLAvailable());
  EXPECT_EQ(getGLProperty(0), kGlesVersion2);
  EXPECT_EQ(getGLProperty(1), kEglVersion);
  EXPECT_EQ(getGLProperty(2), 0);
  EXPECT_EQ(getGLProperty(3), -1);
  EXPECT_EQ(takeGLError(), 1);
  EXPECT_EQ(getGLNativeDisplay(), 77);
}

TEST_F(GLOnFakeLibrary, TheReportedVersionFollowsEachStartsSetting) {
  set("SysGlesVersion", "1");
  set("SysGlesSuspendWithApp", "1");
  startGL();
  EXPECT_EQ(getGLProperty(0), kGlesVersion1);
  EXPECT_EQ(getGLProperty(2), 1);
  // The stop between the two starts makes the second a genuine start. Version 2 afterwards shows
  // that the value from the first start is not kept.
  stopGL();
  set("SysGlesVersion", "2");
  startGL();
  EXPECT_EQ(getGLProperty(0), kGlesVersion2);
}

// No startGL() here on purpose. Property 2 answers -1 without GL, which keeps "not running" apart
// from the 0 it gives when GL runs with the suspend setting off.
TEST_F(GLOnFakeLibrary, WithoutGLThePropertiesAnswerZeroOrAnError) {
  EXPECT_EQ(getGLProperty(0), 0);
  EXPECT_EQ(getGLProperty(1), 0);
  EXPECT_EQ(getGLProperty(2), -1);
  EXPECT_EQ(takeGLError(), 1);
  EXPECT_FALSE(isGLAvailable());
}

TEST_F(GLOnFakeLibrary, FallsBackToTheOtherVersionsLibrariesAndStillReportsTheSetting) {
  set("SimulGles2Lib1", "/no/such/libGLESv2.so");
  set("SimulGles2Lib2", "/no/such/libEGL.so");
  // Both GL ES 2 paths are broken, but the GL ES 1 keys still hold the recording library from
  // SetUp, so the start succeeds through the other set.
  startGL();
  EXPECT_EQ(getGLProperty(0), kGlesVersion2);
  EXPECT_NE(glState().libraryHandles[0], nullptr);
}

// Two separate failures. First no library opens, so no EGL function may be called; then the
// libraries open but eglInitialize reports failure, and the handles must be released. initGL() is
// called directly so that its result 1 can be seen.
TEST_F(GLOnFakeLibrary, FailsWhenNoSetLoadsOrEglDoesNotComeUp) {
  for (const char* key : {"SimulGles1Lib1", "SimulGles1Lib2", "SimulGles2Lib1", "SimulGles2Lib2"}) {
    set(key, "/no/such/library.so");
  }
  ASSERT_EQ(initSubsystems(kSubsystemSurface), 0);
  EXPECT_EQ(initGL(), 1);
  EXPECT_EQ(fake_.log(), "") << "no EGL call without libraries";
  for (const char* key : {"SimulGles1Lib1", "SimulGles1Lib2", "SimulGles2Lib1", "SimulGles2Lib2"}) {
    set(key, FAKE_GL_PATH);
  }
  fake_.setInitializeResult(0);
  EXPECT_EQ(initGL(), 1);
  EXPECT_EQ(glState().libraryHandles[0], nullptr) << "the libraries close again";
}

TEST_F(GLOnFakeLibrary, ALibraryPathOfTheWrongCaseOpensTheFileThatExists) {
  std::string path = FAKE_GL_PATH;
  const size_t name = path.rfind('/') + 1;
  // Only the file name after the last slash is changed, so "/dir/libfake.so" becomes
  // "/dir/LIBFAKE.SO". The directories keep their case, and the look-up has to find the file by
  // ignoring case in the last part.
  for (size_t i = name; i < path.size(); ++i) path[i] = static_cast<char>(std::toupper(path[i]));
  set("SimulGles2Lib1", path);
  set("SimulGles2Lib2", "/no/such/libEGL.so");
  startGL();
  EXPECT_NE(glState().libraryHandles[0], nullptr);
  EXPECT_EQ(glState().libraryHandles[1], nullptr) << "a library that does not open is skipped";
}

// The recording library has glBlendEquation only under its OES name, which makes the retry
// visible. A name that already ends in OES is found directly, and one that exists in neither form
// gives the shared unavailable entry instead of null, so a caller can still call the result.
TEST_F(GLOnFakeLibrary, LookUpRetriesGlNamesWithOesOnce) {
  startGL();
  void* unavailable = reinterpret_cast<void*>(&unavailableApiEntry);
  EXPECT_EQ(getGLProcAddress("glBlendEquation"), fake_.control<void*>("glBlendEquationOES"));
  EXPECT_EQ(getGLProcAddress("glPointSizePointerOES"), fake_.control<void*>("glPointSizePointerOES"));
  EXPECT_EQ(getGLProcAddress("glCreateShader"), unavailable);
  EXPECT_EQ(getGLProcAddress("glBlendEquationOESOES"), unavailable);
  EXPECT_EQ(getGLProcAddress("eglChooseConfig"), unavailable) << "EGL names are not retried";
  // Through the forwarders: a missing function does nothing and gives 0.
  EXPECT_EQ(gl::glCreateShader(kGlVertexShader), 0u);
  gl::glClear(kGlColorBufferBit);
  gl::glBlendEquation(0x8006);
  // The two lines must follow each other directly. The missing glCreateShader leaves no trace in
  // the log, and the plain glBlendEquation call arrives at the OES function with its argument
  // unchanged.
  EXPECT_NE(fake_.log().find("glClear(0x4000)\nglBlendEquationOES(0x8006)\n"), std::string::npos) << fake_.log();
}

TEST_F(GLOnFakeLibrary, EveryGlEntryOfTheTableHoldsItsForwarder) {
  startGL();
  EXPECT_EQ(glApiEntryFunction(73), nullptr);
  EXPECT_EQ(glApiEntryFunction(174), nullptr);
  EXPECT_EQ(glApiEntryFunction(265), nullptr);
  // glGetString and eglMakeCurrent have functions of their own in the table, because the runtime
  // changes or records what passes through them. eglSwapBuffers, checked after them, is a plain
  // forwarder.
  EXPECT_EQ(glApiEntryFunction(134), reinterpret_cast<GlEntryFunction>(&k7rGlGetString));
  EXPECT_EQ(glApiEntryFunction(20), reinterpret_cast<GlEntryFunction>(&k7rEglMakeCurrent));
  EXPECT_EQ(glApiEntryFunction(28), kGlForwarders[kGlSlot_eglSwapBuffers]);
  int32_t forwarders = 0;
  for (int32_t entry = 0; entry <= 265; ++entry) {
    GlEntryFunction function = glApiEntryFunction(entry);
    if (function == nullptr) continue;
    // The slot is found by name, since table entries and binding slots are numbered differently. A
    // negative slot means the name is not in the binding table. The expected sum is 253; the
    // remaining 10 of the 263 names are glGetString and the nine EGL functions the runtime wraps.
    const int32_t slot = findGlBindingSlot(kApiEntryNames[entry]);
    if (slot >= 0 && function == kGlForwarders[slot]) ++forwarders;
  }
  EXPECT_EQ(forwarders, 228 + 25) << "every GL name but glGetString, and the 25 EGL pass-throughs";
}

struct VersionCase {
  const char* driver;
  const char* answer;
};

// Only the version digits are replaced and the text around them stays, so "OpenGL ES 3.0 build 5"
// keeps its build number. The digits are found wherever they stand, even at the very start as in
// "3.1", and a text without any comes back unchanged.
TEST_F(GLOnFakeLibrary, VersionTextNamesTwoPointZeroInGlesTwoMode) {
  startGL();
  const VersionCase cases[] = {{"OpenGL ES 3.0 build 5", "OpenGL ES 2.0 build 5"},
                               {"OpenGL ES-CM 1.1", "OpenGL ES-CM 2.0"},
                               {"OpenGL ES 3.2", "OpenGL ES 2.0"},
                               {"3.1", "2.0"},
                               {"OpenGL ES 2.0 Mesa 22", "OpenGL ES 2.0 Mesa 22"},
                               {"no version here", "no version here"}};
  for (const VersionCase& c : cases) {
    fake_.setVersionText(c.driver);
    EXPECT_STREQ(reinterpret_cast<const char*>(k7rGlGetString(kGlVersion)), c.answer) << c.driver;
  }
  EXPECT_STREQ(reinterpret_cast<const char*>(k7rGlGetString(0x1F01)), "fake") << "other names unchanged";
  set("SysGlesVersion", "1");
  // The setting was changed to version 1 without a restart, and the driver's text now passes
  // through untouched. The rewrite therefore follows the current setting, not the one GL was
  // started with.
  fake_.setVersionText("OpenGL ES-CM 1.1");
  EXPECT_STREQ(reinterpret_cast<const char*>(k7rGlGetString(kGlVersion)), "OpenGL ES-CM 1.1");
}

// The native display a game passes, 0x99 here, is ignored and the host's display comes back.
// Initialise and terminate both report success without reaching the driver, since a real
// eglTerminate would take the display away from the host as well.
TEST_F(GLOnFakeLibrary, GamesGetTheHostsDisplayAndNoSecondInitialisation) {
  startGL();
  const EGLDisplay display = k7rEglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(0x99));
  EXPECT_EQ(display, reinterpret_cast<EGLDisplay>(0xD15));
  EGLint major = 0, minor = 0;
  EXPECT_EQ(k7rEglInitialize(display, &major, &minor), 1u);
  // Packs both numbers into one comparison: version 1.4 gives 1 * 256 + 4 = 0x104.
  EXPECT_EQ(major * 256 + minor, 0x104);
  EXPECT_EQ(count(fake_.log(), "eglInitialize"), 1u);
  EXPECT_EQ(glState().currentDisplay, display);
  EXPECT_EQ(k7rEglTerminate(display), 1u);
  EXPECT_EQ(glState().currentDisplay, nullptr);
  EXPECT_EQ(count(fake_.log(), "eglTerminate"), 0u);
}

// Creating the second context replaces the recorded first one. Making the first current then fails
// before the driver is called, which the empty count shows, and no context becomes current. The
// second one passes and is recorded with its draw surface.
TEST_F(GLOnFakeLibrary, OnlyTheContextMadeLastThroughTheTableCanBeMadeCurrent) {
  startGL();
  const EGLDisplay display = k7rEglGetDisplay(nullptr);
  const EGLContext first = k7rEglCreateContext(display, nullptr, nullptr, nullptr);
  const EGLContext second = k7rEglCreateContext(display, nullptr, nullptr, nullptr);
  const EGLSurface window = k7rEglCreateWindowSurface(display, nullptr, 77, nullptr);
  EXPECT_EQ(k7rEglMakeCurrent(display, window, window, first), 0u);
  EXPECT_EQ(count(fake_.log(), "eglMakeCurrent"), 0u);
  EXPECT_EQ(k7rEglGetCurrentContext(), nullptr);
  EXPECT_EQ(k7rEglMakeCurrent(display, window, window, second), 1u);
  EXPECT_TRUE(glState().contextCurrent);
  EXPECT_EQ(k7rEglGetCurrentContext(), second);
  EXPECT_EQ(glState().currentDrawSurface, window);
}

TEST_F(GLOnFakeLibrary, ReleasingTheContextClearsBothWindowBuffersFirst) {
  startGL();
  const EGLDisplay display = k7rEglGetDisplay(nullptr);
  const EGLContext context = k7rEglCreateContext(display, nullptr, nullptr, nullptr);
  const EGLSurface window = k7rEglCreateWindowSurface(display, nullptr, 77, nullptr);
  ASSERT_EQ(k7rEglMakeCurrent(display, window, window, context), 1u);
  // Destroying the context clears the record, so a new one has to be created before anything can
  // be made current again.
  ASSERT_EQ(k7rEglDestroyContext(display, context), 1u) << "forgets the recorded context";
  const EGLContext again = k7rEglCreateContext(display, nullptr, nullptr, nullptr);
  ASSERT_EQ(k7rEglMakeCurrent(display, window, window, again), 1u);
  const size_t before = fake_.log().size();
  EXPECT_EQ(k7rEglMakeCurrent(display, nullptr, nullptr, nullptr), 1u);
  const std::string released = fake_.log().substr(before);
  char swap[64];
  std::snprintf(swap, sizeof swap, "eglSwapBuffers(%p)\n", window);
  // The exact text leaves no room for extra calls. The clear and swap run twice so that both
  // buffers of the window are wiped, and they must come before eglMakeCurrent, as drawing needs
  // the context that call releases. "(nil)" is how glibc prints a null pointer with %p.
  EXPECT_EQ(released, std::string("glClear(0x4000)\n") + swap + "glClear(0x4000)\n" + swap +
                          "eglWaitClient\neglMakeCurrent((nil), (nil))\n");
  EXPECT_FALSE(glState().contextCurrent);
}

// Surfaces 0 to 3 fill slots 0 to 3, and surface 4 wraps round and replaces surface 0 in slot 0.
// The position is the next slot to write, so it stands at 1. Destroying surface 4 empties slot 0
// and moves the position back to 0; destroying the older surface 2 leaves it there.
TEST_F(GLOnFakeLibrary, TheRingKeepsTheLastFourWindowSurfaces) {
  startGL();
  const EGLDisplay display = k7rEglGetDisplay(nullptr);
  std::vector<EGLSurface> made;
  for (int i = 0; i < 5; ++i) made.push_back(k7rEglCreateWindowSurface(display, nullptr, 77, nullptr));
  // A reference, not a copy, so the checks after each destroy see the live state.
  const GLState& state = glState();
  EXPECT_EQ(state.windowSurfaceRing[0], made[4]);
  EXPECT_EQ(state.windowSurfaceRing[1], made[1]);
  EXPECT_EQ(state.ringPosition, 1);
  EXPECT_EQ(k7rEglDestroySurface(display, made[4]), 1u);
  EXPECT_EQ(state.windowSurfaceRing[0], nullptr);
  EXPECT_EQ(state.ringPosition, 0) << "destroying the newest steps the position back";
  EXPECT_EQ(k7rEglDestroySurface(display, made[2]), 1u);
  EXPECT_EQ(state.ringPosition, 0);
}

TEST_F(GLOnFakeLibrary, StopDestroysWhatTheGameLeftAndClosesTheLibraries) {
  startGL();
  const EGLDisplay display = k7rEglGetDisplay(nullptr);
  k7rEglInitialize(display, nullptr, nullptr);
  const EGLSurface window = k7rEglCreateWindowSurface(display, nullptr, 77, nullptr);
  const EGLContext context = k7rEglCreateContext(display, nullptr, nullptr, nullptr);
  stopGL();
  const std::string log = fake_.log();
  char destroyed[64];
  std::snprintf(destroyed, sizeof destroyed, "eglDestroySurface(%p)", window);
  EXPECT_NE(log.find(destroyed), std::string::npos) << log;
  std::snprintf(destroyed, sizeof destroyed, "eglDestroyContext(%p)", context);
  EXPECT_NE(log.find(destroyed), std::string::npos) << log;
  // The game initialised the display and left without terminating it, so the stop does that for it
  // and then terminates the host's own. When a game calls k7rEglTerminate itself, no driver call
  // is made at that point.
  EXPECT_EQ(count(log, "eglTerminate"), 2u) << "the game's display and the host's";
  EXPECT_EQ(glState().libraryHandles[0], nullptr);
}

// One row of the scoring test: the wishes written to the GL settings section, the configurations
// offered in this order, and the position of the one that must win.
struct ConfigChoice {
  const char* name;
  std::vector<std::pair<const char*, int32_t>> wishes;
  std::vector<std::vector<int32_t>> configs;
  int32_t chosen;  // 1-based, 0 for none
};

// A window-capable GL ES 2 configuration with the given colour, alpha,
// depth, stencil and samples.
std::vector<int32_t> config(int32_t red, int32_t green, int32_t blue, int32_t alpha, int32_t depth, int32_t stencil,
                            int32_t samples, std::vector<int32_t> more = {}) {
  std::vector<int32_t> pairs = {
      kEglRedSize,   red,     kEglGreenSize,   green,         kEglBlueSize,       blue,
      kEglAlphaSize, alpha,   kEglDepthSize,   depth,         kEglStencilSize,    stencil,
      kEglSamples,   samples, kEglSurfaceType, kEglWindowBit, kEglRenderableType, kEglOpenGlEs2Bit | kEglOpenGlEsBit};
  // Each extra pair overwrites the value of an attribute that is already listed, or is appended if
  // it is new. {kEglSurfaceType, 1} thus replaces the window bit, while kEglConfigCaveat adds a
  // pair. The bound i + 1 keeps an odd trailing element from being read as a pair.
  for (size_t i = 0; i + 1 < more.size(); i += 2) {
    bool replaced = false;
    for (size_t j = 0; j < pairs.size(); j += 2) {
      if (pairs[j] == more[i]) {
        pairs[j + 1] = more[i + 1];
        replaced = true;
      }
    }
    if (!replaced) pairs.insert(pairs.end(), {more[i], more[i + 1]});
  }
  return pairs;
}

TEST_F(GLOnFakeLibrary, ChooseEglConfigFollowsTheScoringTable) {
  // With all of these wished, the first configuration of that case lacks the samples, the second
  // lacks the stencil, and the third has both and wins.
  const std::vector<std::pair<const char*, int32_t>> everything = {
      {"EGL_RED_SIZE", 8},     {"EGL_GREEN_SIZE", 8},     {"EGL_BLUE_SIZE", 8}, {"EGL_ALPHA_SIZE", 8},
      {"EGL_STENCIL_SIZE", 8}, {"EGL_SAMPLE_BUFFERS", 1}, {"EGL_SAMPLES", 4}};
  const ConfigChoice cases[] = {
      {"NothingWishedPrefers565WithoutAlpha", {}, {config(8, 8, 8, 8, 24, 8, 0), config(5, 6, 5, 0, 16, 0, 0)}, 2},
      {"AllWishedScoresThirty",
       everything,
       {config(8, 8, 8, 8, 24, 8, 0), config(8, 8, 8, 8, 24, 0, 4), config(8, 8, 8, 8, 24, 8, 4)},
       3},
      {"SamplesCountOnlyWithSampleBuffers",
       {{"EGL_SAMPLES", 4}},
       {config(5, 6, 5, 0, 16, 0, 0), config(5, 6, 5, 0, 16, 0, 4)},
       1},
      {"StencilOutweighsAlphaAndColour",
       {{"EGL_STENCIL_SIZE", 1}},
       {config(5, 6, 5, 0, 16, 0, 0), config(8, 8, 8, 8, 24, 8, 0)},
       2},
      {"EqualScoresKeepTheFirst", {}, {config(5, 6, 5, 0, 16, 0, 0), config(5, 6, 5, 0, 24, 0, 0)}, 1},
      {"CandidatesNeedColourDepthWindowAndNoSlowCaveat",
       {},
       {config(5, 5, 5, 0, 16, 0, 0), config(5, 6, 5, 0, 15, 0, 0),
        config(5, 6, 5, 0, 16, 0, 0, {kEglConfigCaveat, kEglSlowConfig}),
        config(5, 6, 5, 0, 16, 0, 0, {kEglSurfaceType, 1}), config(8, 8, 8, 8, 24, 0, 0)},
       5},
      {"OnlyTheWantedRenderableTypeWhenAnyHasIt",
       {},
       {config(5, 6, 5, 0, 16, 0, 0, {kEglRenderableType, kEglOpenGlEsBit}), config(8, 8, 8, 8, 24, 0, 0)},
       2},
      {"NoConfigurationQualifies", {}, {config(4, 4, 4, 0, 16, 0, 0)}, 0},
  };
  startGL();
  for (const ConfigChoice& c : cases) {
    // Drops the configurations of the previous case, so that positions count from 1 again. GL
    // itself keeps running across all cases.
    fake_.reset();
    for (const auto& configuration : c.configs) fake_.addConfig(configuration);
    // Wishes stay in the settings from one case to the next, so each is put back to 0 before this
    // case writes its own.
    for (const char* key : {"EGL_RED_SIZE", "EGL_GREEN_SIZE", "EGL_BLUE_SIZE", "EGL_ALPHA_SIZE", "EGL_STENCIL_SIZE",
                            "EGL_SAMPLE_BUFFERS", "EGL_SAMPLES"}) {
      setIn("GL", key, "0");
    }
    for (const auto& [key, value] : c.wishes) setIn("GL", key, std::to_string(value));
    EGLConfig chosen = nullptr;
    const int found = chooseEglConfig(k7rEglGetDisplay(nullptr), &chosen);
    EXPECT_EQ(found, c.chosen != 0 ? 1 : 0) << c.name;
    if (c.chosen != 0) {
      // The recording library uses a configuration's position as its handle, so the chosen handle
      // can be compared with the 1-based number directly.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(chosen), static_cast<uintptr_t>(c.chosen)) << c.name;
    }
  }
}

TEST_F(GLOnFakeLibrary, TheFirstPresentSetsUpTheHostsEglAndTheSecondDrawsTheTiles) {
  fake_.addConfig(config(5, 6, 5, 0, 16, 0, 0));
  startGL();
  fake_.reset();
  // The reset before this also removed the configuration, and the first present needs one to
  // create its context. The later resets need no replacement, because the context exists by then.
  fake_.addConfig(config(5, 6, 5, 0, 16, 0, 0));
  EXPECT_EQ(presentSurface(), 0);
  std::string log = fake_.log();
  EXPECT_NE(log.find("eglCreateContext(config 1, version 2)"), std::string::npos) << log;
  EXPECT_NE(log.find("eglCreateWindowSurface(config 1, window 77)"), std::string::npos) << log;
  EXPECT_EQ(count(log, "eglMakeCurrent"), 1u);
  EXPECT_EQ(count(log, "glGenTextures"), 0u) << "nothing is shown the first time";
  EXPECT_EQ(count(log, "eglSwapBuffers"), 0u);
  fake_.reset();
  EXPECT_EQ(presentSurface(), 0);
  log = fake_.log();
  EXPECT_EQ(count(log, "glGenTextures(1)"), 244u) << "20 x 12 tiles of a 1280 x 720 display, and 4 more names";
  // 20 * 12 = 240 tiles with two attribute arrays each make 480 calls. The 4 additional texture
  // names checked above are not drawn as tiles.
  EXPECT_EQ(count(log, "glVertexAttribPointer"), 2u * 240u) << "two arrays per tile";
  EXPECT_EQ(count(log, "eglSwapBuffers"), 1u);
  fake_.reset();
  EXPECT_EQ(presentSurface(), 0);
  EXPECT_EQ(count(fake_.log(), "glGenTextures"), 0u) << "textures are made once";
  // A game that initialises EGL takes it over: the host's presentation goes.
  fake_.reset();
  // Initialising EGL through the game's entry removes the host's textures, context and surface at
  // once. All 244 texture names go in a single glDeleteTextures call.
  k7rEglInitialize(k7rEglGetDisplay(nullptr), nullptr, nullptr);
  log = fake_.log();
  EXPECT_NE(log.find("glDeleteTextures(244)"), std::string::npos) << log;
  EXPECT_EQ(count(log, "eglDestroyContext"), 1u) << log;
  EXPECT_EQ(count(log, "eglDestroySurface"), 1u) << log;
  EXPECT_EQ(getSurfaceProperty(15), 0);
}

TEST_F(GLOnFakeLibrary, GlesOneDrawsEachTileWithFixedPointArrays) {
  set("SysGlesVersion", "1");
  fake_.addConfig(config(5, 6, 5, 0, 16, 0, 0));
  startGL();
  // This present only sets up the host's EGL. The log is cleared after it, so the counts below
  // cover the one present that draws.
  EXPECT_EQ(presentSurface(), 0);
  fake_.reset();
  EXPECT_EQ(presentSurface(), 0);
  const std::string log = fake_.log();
  EXPECT_EQ(count(log, "glVertexPointer(3, 0x1402, 6)"), 240u) << log.substr(0, 400);
  EXPECT_EQ(count(log, "glVertexAttribPointer"), 0u);
  EXPECT_EQ(count(log, "eglSwapBuffers"), 1u);
}

TEST_F(GLOnFakeLibrary, SurfUseGlesSetsUpThePresentationAtTheStart) {
  set("SurfUseGles", "1");
  fake_.addConfig(config(5, 6, 5, 0, 16, 0, 0));
  startGL();
  // With this setting the textures already exist when the start returns, with no present made, and
  // property 15 reads 1 instead of the 0 an ordinary start leaves.
  EXPECT_EQ(count(fake_.log(), "glGenTextures(1)"), 244u);
  EXPECT_EQ(getSurfaceProperty(15), 1);
}

TEST_F(GLOnFakeLibrary, AGameContextCarriesTheTilesAndItsSurfaceIsSwapped) {
  startGL();
  const EGLDisplay display = k7rEglGetDisplay(nullptr);
  k7rEglInitialize(display, nullptr, nullptr);
  const EGLContext context = k7rEglCreateContext(display, nullptr, nullptr, nullptr);
  const EGLSurface window = k7rEglCreateWindowSurface(display, nullptr, getGLNativeDisplay(), nullptr);
  ASSERT_EQ(k7rEglMakeCurrent(display, window, window, context), 1u);
  // Marks the end of the game's own EGL calls. Only what the present adds is examined, so the
  // game's eglCreateContext is not counted against the host.
  const size_t before = fake_.log().size();
  // One present is enough here, unlike on the host's own path. The game's context is already
  // current, so the tile textures are made in it and its window is swapped in the same call.
  EXPECT_EQ(presentSurface(), 0);
  const std::string log = fake_.log().substr(before);
  EXPECT_EQ(count(log, "eglCreateContext"), 0u) << "the host makes no context of its own";
  EXPECT_EQ(count(log, "glGenTextures(1)"), 244u);
  char swap[64];
  std::snprintf(swap, sizeof swap, "eglSwapBuffers(%p)", window);
  // The failure message shows only the last 300 characters. The size check keeps the subtraction
  // from wrapping round when the log is shorter.
  EXPECT_EQ(count(log, swap), 1u) << log.substr(log.size() > 300 ? log.size() - 300 : 0);
}

TEST_F(GLOnFakeLibrary, EachRuntimeThreadKeepsItsLastBinding) {
  startGL();
  const EGLDisplay display = k7rEglGetDisplay(nullptr);
  const EGLContext context = k7rEglCreateContext(display, nullptr, nullptr, nullptr);
  const EGLSurface window = k7rEglCreateWindowSurface(display, nullptr, 77, nullptr);
  ASSERT_EQ(k7rEglMakeCurrent(display, window, window, context), 1u);
  // The record is looked up by the key in the GL state and belongs to the calling thread, so it
  // has to be read on the same thread that made the context current.
  const auto* binding = static_cast<const GLThreadBinding*>(getThreadLocal(glState().threadKey));
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->context, context);
  EXPECT_EQ(binding->draw, window);
}

}  // namespace
