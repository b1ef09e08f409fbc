// The surface: configurations (types, pitches, rotations, own and saved
// buffers, double buffering, pixel doubling), the changed area, the
// properties, and presents that copy into the display buffer without GL.
#include "runtime/display/surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "display_test_support.h"
#include "runtime/display/blitters.h"
#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/debug_report.h"

namespace {

using display_test::DisplayRuntime;

// Runs on one of two displays: start() gives the platform's own, 1280 by 720 in RGB 5:6:5 unless a
// test replaces it, with no display buffer in memory, while startHeadless() gives a 320 by 480 one
// that does have a buffer. Tests that look at presented pixels therefore need the headless start.
class Surface : public DisplayRuntime {
 protected:
  void start() { ASSERT_EQ(initSubsystems(kSubsystemSurface), 0); }
  // The variable has to be in the environment before the subsystem starts, so it is set first.
  void startHeadless() {
    setenv("K7R_HEADLESS", "1", 1);
    start();
  }
  // A reference to the live state, not a snapshot: a test that compares before and after has to
  // copy what it wants to keep.
  static const SurfaceState& surface() { return surfaceState(); }
};

// One pitch in bytes, what configureSurface returns for it and the error it leaves behind.
struct PitchCase {
  int32_t pitch;
  int result;
  int32_t error;
};

TEST_F(Surface, AcceptsOnlyPitchesThatHoldARowOfWholePixels) {
  start();
  // A row of 1280 two-byte pixels takes 2560 bytes. 2558 is too short, 2561 is long enough but not
  // a whole number of pixels, 4096 leaves padding, and 0 asks for the packed pitch, 2560.
  const PitchCase cases[] = {{2558, 1, 1}, {2561, 1, 1}, {2560, 0, 0}, {4096, 0, 0}, {0, 0, 0}};
  for (const PitchCase& c : cases) {
    EXPECT_EQ(configureSurface(kPixelRgb565, c.pitch, nullptr, 0), c.result) << c.pitch;
    // Read after every case, so the 1 left by the pitch 2561 does not show up as the error of the
    // good pitch after it.
    EXPECT_EQ(takeSurfaceError(), c.error) << c.pitch;
    if (c.result == 0) {
      EXPECT_EQ(getSurfaceProperty(2), c.pitch == 0 ? 2560 : c.pitch);
      EXPECT_EQ(std::make_tuple(getSurfaceProperty(0), getSurfaceProperty(1)), std::make_tuple(1280, 720));
    }
  }
}

TEST_F(Surface, RefusesUnknownTypesAndRotationsLeavingTheSurfaceAlone) {
  start();
  ASSERT_EQ(configureSurface(kPixelArgb8888, 0, nullptr, 1), 0);
  // Copied by value; a reference would compare the surface with itself below.
  const SurfaceInfo before = surface().surface;
  // One unknown pixel type, then a known one with rotations just outside the accepted 0 to 4.
  for (auto [type, rotation] : {std::pair{0x424u, 0}, std::pair{0x422u, 5}, std::pair{0x422u, -1}}) {
    EXPECT_EQ(configureSurface(type, 0, nullptr, rotation), 1);
    EXPECT_EQ(takeSurfaceError(), 1);
  }
  // Compares every byte, so a refused call may not even have changed a field that no property
  // reports.
  EXPECT_EQ(std::memcmp(&surface().surface, &before, sizeof before), 0);
  EXPECT_EQ(getSurfaceProperty(8), 1);
}

TEST_F(Surface, TheDisplaysOwnFormatIsTheDisplayBufferItself) {
  startHeadless();
  ASSERT_EQ(configureSurface(kPixelRgb565, 0, nullptr, 0), 0);
  // With the display's type, no rotation and the default pitch there is nothing to convert, so
  // drawing goes straight to the display buffer. The headless start matters here: without it
  // display.pixels is null.
  EXPECT_EQ(getSurfacePointer(), surface().display.pixels);
  EXPECT_FALSE(surface().surfaceSeparate);
  EXPECT_EQ(presentSurface(), 0);
}

TEST_F(Surface, RotationOneTurnsTheSurfaceIntoANewZeroedBuffer) {
  start();
  ASSERT_EQ(configureSurface(kPixelRgb565, 0, nullptr, 1), 0);
  // A quarter turn swaps 1280 by 720 into 720 by 1280, and the packed pitch follows the new width:
  // 720 * 2 = 1440.
  EXPECT_EQ(std::make_tuple(getSurfaceProperty(0), getSurfaceProperty(1), getSurfaceProperty(2)),
            std::make_tuple(720, 1280, 1440));
  EXPECT_EQ(getSurfaceProperty(8), 1);
  const auto* pixels = static_cast<const uint8_t*>(getSurfacePointer());
  ASSERT_NE(pixels, nullptr);
  EXPECT_TRUE(surface().ownsSurfaceBuffer);
  // A step of 997 samples about 1850 of the 1843200 bytes and, as it shares no factor with the
  // pitch, falls on different columns from row to row.
  for (int32_t i = 0; i < 1440 * 1280; i += 997) ASSERT_EQ(pixels[i], 0) << i;
}

TEST_F(Surface, RotationFourFollowsTheDisplayWhileItIsNotTurned) {
  start();
  ASSERT_EQ(configureSurface(kPixelRgb565, 0, nullptr, 4), 0);
  EXPECT_EQ(std::make_tuple(getSurfaceProperty(0), getSurfaceProperty(1)), std::make_tuple(1280, 720));
  // The property answers the setting as it was asked for, 4, and not the rotation it currently
  // comes to, which is the display's 0.
  EXPECT_EQ(getSurfaceProperty(8), 4);
  EXPECT_EQ(getSurfaceDisplayRotation(), 0);
}

TEST_F(Surface, ChangingTheTypeAndBackGivesBackTheFirstBufferWithItsPixels) {
  start();
  ASSERT_EQ(configureSurface(kPixelRgb565, 4096, nullptr, 0), 0);
  auto* first = static_cast<uint8_t*>(getSurfacePointer());
  ASSERT_NE(first, nullptr);
  // Since 7 is odd, i * 7 runs through all 256 byte values, so a cleared or shifted buffer would
  // not match when it is read back.
  for (int32_t i = 0; i < 4096 * 720; ++i) first[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(configureSurface(kPixelArgb8888, 0, nullptr, 0), 0);
  void* second = getSurfacePointer();
  // The first buffer is set aside rather than released, so the two addresses must differ.
  EXPECT_NE(second, first);
  EXPECT_EQ(getSurfaceProperty(2), 5120);
  // Asks for the same type, pitch and rotation as the first time, which is what brings the first
  // buffer back.
  ASSERT_EQ(configureSurface(kPixelRgb565, 4096, nullptr, 0), 0);
  EXPECT_EQ(getSurfacePointer(), first);
  for (int32_t i = 0; i < 4096 * 720; i += 13) ASSERT_EQ(first[i], static_cast<uint8_t>(i * 7)) << i;
  // And the other way round: the 8:8:8:8 buffer was set aside in its turn.
  ASSERT_EQ(configureSurface(kPixelArgb8888, 0, nullptr, 0), 0);
  EXPECT_EQ(getSurfacePointer(), second);
}

TEST_F(Surface, AGameBufferIsUsedAsGivenWithAPackedPitch) {
  start();
  // Sized for the turned surface, 720 pixels by 1280 rows. The vector keeps ownership and has to
  // outlive the surface's use of it.
  std::vector<uint32_t> pixels(720 * 1280);
  // Pitch 0 means packed here too: 720 pixels of 4 bytes give 2880.
  ASSERT_EQ(configureSurface(kPixelArgb8888, 0, pixels.data(), 3), 0);
  EXPECT_EQ(getSurfacePointer(), pixels.data());
  EXPECT_EQ(std::make_tuple(getSurfaceProperty(0), getSurfaceProperty(1), getSurfaceProperty(2)),
            std::make_tuple(720, 1280, 2880));
  EXPECT_FALSE(surface().ownsSurfaceBuffer);
}

TEST_F(Surface, ChangedAreaGrowsAndClampsToTheSurfaceUntilThePresent) {
  startHeadless();
  // The rectangle spans -10 to 10 on both axes and is cut to 0 to 10. The second corner is
  // exclusive, as the 320 and 480 below show.
  addDirtyRect(-10, -10, 20, 20);
  EXPECT_EQ(std::make_tuple(surface().dirtyX0, surface().dirtyY0, surface().dirtyX1, surface().dirtyY1),
            std::make_tuple(0, 0, 10, 10));
  // Reaches to 400 and 570, cut to the surface's 320 and 480; joined with the first rectangle this
  // covers the whole surface.
  addDirtyRect(300, 470, 100, 100);
  EXPECT_EQ(std::make_tuple(surface().dirtyX0, surface().dirtyY0, surface().dirtyX1, surface().dirtyY1),
            std::make_tuple(0, 0, 320, 480));
  EXPECT_EQ(presentSurface(), 0);
  // -1 in all four fields means that no area is marked.
  EXPECT_EQ(std::make_tuple(surface().dirtyX0, surface().dirtyY0, surface().dirtyX1, surface().dirtyY1),
            std::make_tuple(-1, -1, -1, -1));
  // A negative size extends to the left and up: 50 - 20 = 30 and 60 - 30 = 30. The result also
  // shows that the present dropped the old area, which would have kept the corner at 0, 0.
  addDirtyRect(50, 60, -20, -30);
  EXPECT_EQ(std::make_tuple(surface().dirtyX0, surface().dirtyY0, surface().dirtyX1, surface().dirtyY1),
            std::make_tuple(30, 30, 50, 60))
      << "corners swapped into order";
}

TEST_F(Surface, PropertiesAnswerTheTable) {
  start();
  EXPECT_EQ(getSurfaceProperty(4), 1280);
  EXPECT_EQ(getSurfaceProperty(5), 720);
  EXPECT_EQ(getSurfaceProperty(6), 0x422);
  EXPECT_EQ(getSurfaceProperty(7), 2560);
  EXPECT_EQ(getSurfaceProperty(9), 0);
  EXPECT_EQ(getSurfaceProperty(10), 1);
  EXPECT_EQ(getSurfaceProperty(11), 0);
  EXPECT_EQ(getSurfaceProperty(12), 1280);
  EXPECT_EQ(getSurfaceProperty(13), 768) << "the first standard size not below 720";
  EXPECT_EQ(getSurfaceProperty(15), 1) << "ready without GL";
  // 16 and -1 both answer 1280 instead of a failure value.
  EXPECT_EQ(getSurfaceProperty(16), 1280);
  EXPECT_EQ(getSurfaceProperty(-1), 1280);
  // White sets all 5, 6 and 5 bits.
  EXPECT_EQ(rgbToPixel(255, 255, 255), 0xFFFFu);
}

TEST_F(Surface, ScreenSizesRoundUpToStandardOnes) {
  // The replacement has to be in place before start(), which asks it for the display. 1281 is one
  // more than the standard 1280 and so goes up to 1600; 500 goes up to 512.
  services_.set(&HostServices::initPlatformSurface, [](PlatformDisplay* display) {
    *display = PlatformDisplay{1281, 500, 2562, 0x422, true};
    return 0;
  });
  start();
  EXPECT_EQ(getSurfaceProperty(12), 1600);
  EXPECT_EQ(getSurfaceProperty(13), 512);
}

TEST_F(Surface, FixedRotationRequestsGoToThePlatform) {
  start();
  // Both this call and the one with 5 return 1, so only the error tells them apart: 2 is a valid
  // setting and records none, while 5 is out of range and records 1. The property stays 0 after
  // the first.
  EXPECT_EQ(setSurfaceProperty(14, 2), 1);
  EXPECT_EQ(takeSurfaceError(), 0);
  EXPECT_EQ(getSurfaceProperty(14), 0);
  EXPECT_EQ(setSurfaceProperty(14, 5), 1);
  EXPECT_EQ(takeSurfaceError(), 1);
  EXPECT_EQ(setSurfaceProperty(3, 0), 1);
  EXPECT_EQ(takeSurfaceError(), 1);
}

struct DispFixRotCase {
  const char* text;
  int32_t value;
};

TEST_F(Surface, DispFixRotReadsNamesAndSmallNumbers) {
  start();
  // Names match in any letter case and numbers may be decimal or hexadecimal. The number 3 gives 0
  // although fixedportrait has that value, and an unknown word gives 0 as well. Both follow a case
  // or a value that was not 0 earlier in the table, so settings do not simply stay as they were.
  const DispFixRotCase cases[] = {{"free", 0},           {"Portrait", 1}, {"LANDSCAPE", 2}, {"fixedportrait", 3},
                                  {"FixedLandscape", 4}, {"2", 2},        {"0x1", 1},       {"3", 0},
                                  {"sideways", 0}};
  for (const DispFixRotCase& c : cases) {
    set("DispFixRot", c.text);
    // The setting is read when the settings are applied, so each case applies them again.
    ASSERT_EQ(applySurfaceSettings(), 0);
    EXPECT_EQ(getSurfaceProperty(14), c.value) << c.text;
  }
}

TEST_F(Surface, TheLockHookRunsOncePerFrame) {
  // Static because the hook is a plain function pointer, so its lambda cannot capture; set to zero
  // apart from the declaration so that a repeated run starts afresh.
  static int locks = 0;
  locks = 0;
  services_.set(&HostServices::platformSurfaceLock, [] { ++locks; });
  start();
  getSurfacePointer();
  getSurfacePointer();
  // Clearing touches the pixels too, but in a frame that is already locked it does not run the
  // hook again.
  clearSurface(0);
  EXPECT_EQ(locks, 1);
  // The present ends the frame, so the next request for the pointer locks once more.
  presentSurface();
  getSurfacePointer();
  EXPECT_EQ(locks, 2);
}

// Pixel (x, y) of an RGB 5:6:5 buffer.
uint16_t pixel565(const SurfaceInfo& info, int32_t x, int32_t y) {
  // The pitch counts bytes, so the offset is worked out on a byte pointer: at pitch 640, pixel
  // (12, 22) lies at 22 * 640 + 24 = 14104. Copying the two bytes avoids an aliased read.
  uint16_t value;
  std::memcpy(&value, static_cast<const uint8_t*>(info.pixels) + y * info.pitch + x * 2, 2);
  return value;
}

TEST_F(Surface, PresentConvertsAndTurnsTheSurfaceIntoTheDisplayBuffer) {
  startHeadless();
  ASSERT_EQ(configureSurface(kPixelArgb8888, 0, nullptr, 1), 0);
  ASSERT_EQ(std::make_tuple(getSurfaceProperty(0), getSurfaceProperty(1)), std::make_tuple(480, 320));
  auto* pixels = static_cast<uint32_t*>(getSurfacePointer());
  // The red channel 0xF8 keeps its top five bits, all set, which gives 0xF800 in 5:6:5; the blue
  // 0xF8 below becomes 0x001F in the same way.
  pixels[0] = 0xFFF80000;                // red, top left of the surface
  // Index 479 + 319 * 480 = 153599 is the last pixel of the packed 480 by 320 surface.
  pixels[479 + 319 * 480] = 0xFF0000F8;  // blue, bottom right
  EXPECT_EQ(presentSurface(), 0);
  const SurfaceInfo& display = surface().display;
  EXPECT_EQ(pixel565(display, 319, 0), 0xF800) << "the top-left pixel turns to the top-right corner";
  EXPECT_EQ(pixel565(display, 0, 479), 0x001F);
}

TEST_F(Surface, PresentCopiesOnlyTheChangedArea) {
  startHeadless();
  ASSERT_EQ(configureSurface(kPixelArgb8888, 0, nullptr, 0), 0);
  auto* pixels = static_cast<uint32_t*>(getSurfacePointer());
  // The whole surface is white, so any display pixel still black was left out by the copy and not
  // by the drawing.
  for (int32_t i = 0; i < 320 * 480; ++i) pixels[i] = 0xFFFFFFFF;
  addDirtyRect(10, 20, 5, 5);
  EXPECT_EQ(presentSurface(), 0);
  const SurfaceInfo& display = surface().display;
  // The area covers columns 10 to 14 and rows 20 to 24. The two checks after this one look just
  // outside it, at column 9 and at row 25.
  EXPECT_EQ(pixel565(display, 12, 22), 0xFFFF);
  EXPECT_EQ(pixel565(display, 9, 22), 0x0000);
  EXPECT_EQ(pixel565(display, 12, 25), 0x0000);
  // The first present used up the area, so this one has none and copies everything.
  EXPECT_EQ(presentSurface(), 0);
  EXPECT_EQ(pixel565(display, 100, 200), 0xFFFF) << "no area: the whole surface";
}

int32_t blitEvents = 0;
SurfaceBlitInfo lastBlit;
// Keeps a copy of the blit's description for the test to read after the present. Answering 1 says
// that the callback has shown the frame, and the copy is then skipped if the surface is not
// turned.
uint64_t onBlit(uintptr_t data, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  ++blitEvents;
  std::memcpy(&lastBlit, reinterpret_cast<const void*>(data), sizeof lastBlit);
  return 1;
}

TEST_F(Surface, ABlitCallbackThatShowsTheFrameItselfReplacesTheCopy) {
  startHeadless();
  blitEvents = 0;
  ASSERT_EQ(addSurfaceCallback(kSurfaceEventBlit, reinterpret_cast<void*>(&onBlit), nullptr), 0);
  ASSERT_EQ(configureSurface(kPixelArgb8888, 0, nullptr, 0), 0);
  static_cast<uint32_t*>(getSurfacePointer())[0] = 0xFFFFFFFF;
  EXPECT_EQ(presentSurface(), 0);
  EXPECT_EQ(blitEvents, 1);
  EXPECT_EQ(lastBlit.source.pixelType, kPixelArgb8888);
  EXPECT_EQ(lastBlit.destination.pixels, surface().display.pixels);
  EXPECT_EQ(std::make_tuple(lastBlit.width, lastBlit.height), std::make_tuple(320, 480));
  // The surface pixel is white, so a copy would have made this 0xFFFF.
  EXPECT_EQ(pixel565(surface().display, 0, 0), 0) << "the callback showed the frame";
  // Turned, the copy is made whatever the callback answered.
  ASSERT_EQ(configureSurface(kPixelArgb8888, 0, nullptr, 2), 0);
  static_cast<uint32_t*>(getSurfacePointer())[0] = 0xFFFFFFFF;
  EXPECT_EQ(presentSurface(), 0);
  EXPECT_EQ(blitEvents, 2);
  // In the turned case the description names the surface itself as destination, not the display
  // buffer.
  EXPECT_EQ(lastBlit.destination.pixels, surface().surface.pixels);
  // Upside down, pixel (0, 0) lands in the opposite corner, (319, 479).
  EXPECT_EQ(pixel565(surface().display, 319, 479), 0xFFFF);
  removeSurfaceCallback(-1, nullptr);
}

int32_t changeEvents = 0;
SurfaceChangeInfo lastChange;
// Records the change for the test to read once the call has returned.
uint64_t onChange(uintptr_t data, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  ++changeEvents;
  std::memcpy(&lastChange, reinterpret_cast<const void*>(data), sizeof lastChange);
  return 0;
}

TEST_F(Surface, AReportedDisplayChangeIsAppliedByThePresentInsteadOfAFrame) {
  start();
  changeEvents = 0;
  ASSERT_EQ(addSurfaceCallback(kSurfaceEventDisplayChanged, reinterpret_cast<void*>(&onChange), nullptr), 0);
  // With no change reported there is nothing to process, and the callback is not called.
  EXPECT_EQ(processSurfaceChanges(), 0);
  // Zero width, height and pitch leave the size as it is, so only the rotation changes: 1280 by
  // 720 is reported as 720 by 1280 with pitch 1440.
  reportDisplayChange(1, 0, 0, 0);
  // The 1 says that a change was applied in place of a frame.
  EXPECT_EQ(presentSurface(), 1);
  EXPECT_EQ(changeEvents, 1);
  EXPECT_EQ(lastChange.rotationChanged, 1);
  EXPECT_EQ(std::make_tuple(lastChange.width, lastChange.height, lastChange.deviceRotation, lastChange.pitch),
            std::make_tuple(720, 1280, 1, 1440));
  EXPECT_EQ(getSurfaceProperty(11), 1);
  // The size is given for the unturned display, so under rotation 1 the 640 by 480 reaches the
  // callback as 480 by 640.
  reportDisplayChange(1, 640, 480, 1280);
  EXPECT_EQ(processSurfaceChanges(), 1);
  EXPECT_EQ(lastChange.rotationChanged, 0) << "a size change with the same rotation";
  EXPECT_EQ(std::make_tuple(lastChange.width, lastChange.height), std::make_tuple(480, 640));
  // The change has been used up, and presents show frames again.
  EXPECT_EQ(presentSurface(), 0);
  removeSurfaceCallback(-1, nullptr);
}

TEST_F(Surface, ClearFillsEveryRowButNotItsPadding) {
  startHeadless();
  // A row holds 320 * 2 = 640 bytes of pixels, so pitch 1000 leaves 360 bytes of padding after
  // each.
  ASSERT_EQ(configureSurface(kPixelRgb565, 1000, nullptr, 0), 0);
  auto* bytes = static_cast<uint8_t*>(getSurfacePointer());
  clearSurface(0xAB);
  EXPECT_EQ(bytes[0], 0xAB);
  EXPECT_EQ(bytes[639], 0xAB);
  EXPECT_EQ(bytes[640], 0x00) << "past the row's pixels";
  // The last pixel byte of the last row, which shows that the rows are stepped by the pitch.
  EXPECT_EQ(bytes[479 * 1000 + 639], 0xAB);
}

TEST_F(Surface, DoubleBufferDrawsIntoABackBufferOfTheDisplaysGeometry) {
  set("DoubleBuffer", "1");
  startHeadless();
  ASSERT_EQ(applySurfaceSettings(), 0);
  EXPECT_TRUE(surface().doubleBuffer);
  EXPECT_TRUE(surface().surfaceSeparate);
  // Drawing must not reach the display buffer before the present, even though type and size are
  // the same.
  EXPECT_NE(getSurfacePointer(), surface().display.pixels);
  static_cast<uint16_t*>(getSurfacePointer())[5] = 0x1234;
  EXPECT_EQ(presentSurface(), 0);
  EXPECT_EQ(pixel565(surface().display, 5, 0), 0x1234);
}

TEST_F(Surface, PixelDoublingHalvesTheDisplayAndDoublesEveryPresentedPixel) {
  set("SurfPixelDouble", "1");
  startHeadless();
  ASSERT_EQ(applySurfaceSettings(), 0);
  EXPECT_EQ(std::make_tuple(getSurfaceProperty(4), getSurfaceProperty(5)), std::make_tuple(160, 240));
  EXPECT_EQ(std::make_tuple(getSurfaceProperty(0), getSurfaceProperty(1)), std::make_tuple(160, 240));
  auto* pixels = static_cast<uint16_t*>(getSurfacePointer());
  // Surface pixel (2, 1), which becomes the display block from (4, 2) to (5, 3).
  pixels[1 * 160 + 2] = 0xF800;
  addDirtyRect(0, 0, 4, 4);
  EXPECT_EQ(presentSurface(), 0);
  // The display is described at half size over the same memory. Doubling width, height and pitch
  // in this copy gives back the real 320 by 480 layout, so that single display pixels can be read.
  SurfaceInfo full = surface().display;
  full.width *= 2;
  full.height *= 2;
  full.pitch *= 2;
  for (auto [x, y] : {std::pair{4, 2}, std::pair{5, 2}, std::pair{4, 3}, std::pair{5, 3}}) {
    EXPECT_EQ(pixel565(full, x, y), 0xF800) << x << "," << y;
  }
  // Comes from surface pixel (3, 1), which was not drawn.
  EXPECT_EQ(pixel565(full, 6, 2), 0);
}

TEST_F(Surface, HeadlessItIsAPortraitBufferInMemory) {
  startHeadless();
  // The pitch is packed: 320 * 2 = 640.
  EXPECT_EQ(std::make_tuple(getSurfaceProperty(4), getSurfaceProperty(5), getSurfaceProperty(7)),
            std::make_tuple(320, 480, 640));
  EXPECT_NE(surface().display.pixels, nullptr);
  EXPECT_EQ(getSurfaceProperty(15), 0) << "no platform marked it ready";
  EXPECT_EQ(getDebugOption(4), 1);
  EXPECT_EQ(presentSurface(), 0);
  EXPECT_EQ(presentSurface(), 0);
}

TEST_F(Surface, WithoutADisplayBufferAPresentCopiesNothing) {
  start();
  ASSERT_EQ(surface().display.pixels, nullptr) << "the GL start gives the TV display its buffer";
  // Another pixel type gives the surface a buffer of its own, so there is something to present and
  // nowhere to put it; the present still returns 0.
  ASSERT_EQ(configureSurface(kPixelArgb8888, 0, nullptr, 0), 0);
  EXPECT_EQ(presentSurface(), 0);
}

}  // namespace
