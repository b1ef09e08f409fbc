// Pixel types and the blitters: the colour tables, the specialised copies
// against the general one on random sizes and turns, and the rectangle
// copies.
#include "runtime/display/blitters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "runtime/display/pixel_formats.h"

using namespace k7r;

namespace {

// Each layer is first pinned to literal values and then serves as the yardstick for the next.
// Hand-written tables fix packPixel, unpackPixel and rotateRect; blitGeneric, checked by corner
// pixels, then judges blitFast byte for byte, and blitWhole and rotateRect together judge
// blitRect. Buffer supplies the surfaces, with marker bytes that expose writes outside the
// expected area. Random input comes from generators with fixed seeds, and no state passes from one
// test to another, so a failure repeats when its test is run alone.
struct PackCase {
  uint32_t type;
  int32_t red, green, blue;
  uint32_t pixel;
};

// The fixture holds nothing; it exists so that each table row runs and fails as a test of its own.
class PackPixel : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackPixel, PlacesNarrowedComponentsAndFixedBits) {
  const PackCase& c = GetParam();
  EXPECT_EQ(packPixel(c.type, c.red, c.green, c.blue), c.pixel) << std::hex << c.type;
}

// The rows pin bits that do not come from the components as well as those that do: black in 0x423
// still gives 0x8000, and white in 0x426 gives 0xFFFE with the lowest bit clear. For 0x424 and
// 0x444, red 255 narrows to 63, and 63 shifted left by 12 is 0x3F000 under a top byte of 0xFF. The
// codes 0x022 and 0x420 pack to 0.
INSTANTIATE_TEST_SUITE_P(
    Table, PackPixel,
    ::testing::Values(PackCase{0x422, 255, 255, 255, 0xFFFF}, PackCase{0x445, 1, 2, 3, 0xFF010203},
                      PackCase{0x845, 1, 2, 3, 0xFF030201}, PackCase{0x423, 0, 0, 0, 0x8000},
                      PackCase{0x426, 255, 255, 255, 0xFFFE}, PackCase{0x447, 16, 32, 48, 0x102030FF},
                      PackCase{0x022, 255, 255, 255, 0}, PackCase{0x420, 255, 255, 255, 0},
                      // Layout 4 whatever the bytes-per-pixel field says.
                      PackCase{0x424, 255, 0, 0, 0xFF03F000}, PackCase{0x444, 255, 0, 0, 0xFF03F000},
                      PackCase{0x421, 0xA0, 0xB0, 0xC0, 0x0ABC}, PackCase{0x821, 0xA0, 0xB0, 0xC0, 0x0CBA},
                      PackCase{0x435, 0x12, 0x34, 0x56, 0xFF123456}, PackCase{0x835, 0x12, 0x34, 0x56, 0xFF563412},
                      PackCase{0x847, 16, 32, 48, 0x302010FF}, PackCase{0x826, 255, 0, 0, 0x003E}));

struct UnpackCase {
  uint32_t type;
  uint32_t pixel;
  int32_t red, green, blue;
};

class UnpackPixel : public ::testing::TestWithParam<UnpackCase> {};

// Widening only shifts a field up and leaves zeros below it, so full white does not come back as
// 255: in 0x422 a 5-bit 31 becomes 31 x 8 = 248 and a 6-bit 63 becomes 63 x 4 = 252.
TEST_P(UnpackPixel, WidensFieldsWithoutBitReplication) {
  const UnpackCase& c = GetParam();
  // No component can be negative, so a -1 that survives the call means it was not written, which a
  // start value of 0 would hide.
  int32_t red = -1, green = -1, blue = -1;
  unpackPixel(c.type, c.pixel, &red, &green, &blue);
  EXPECT_EQ(std::make_tuple(red, green, blue), std::make_tuple(c.red, c.green, c.blue)) << std::hex << c.type;
}

// The 0x426 row feeds a pixel with only its lowest bit set and expects black, so that bit must not
// leak into a component.
INSTANTIATE_TEST_SUITE_P(Table, UnpackPixel,
                         ::testing::Values(UnpackCase{0x422, 0xFFFF, 248, 252, 248},
                                           UnpackCase{0x421, 0x0ABC, 160, 176, 192},
                                           UnpackCase{0x445, 0x00102030, 0x10, 0x20, 0x30},
                                           UnpackCase{0x845, 0x00102030, 0x30, 0x20, 0x10},
                                           UnpackCase{0x423, 0x7FFF, 248, 248, 248}, UnpackCase{0x426, 0x0001, 0, 0, 0},
                                           UnpackCase{0x444, 0x0003FFFF, 252, 252, 252}));

// The parameterised tests register as Table/UnpackPixel, so this plain TEST forms a separate suite
// and does not break GoogleTest's rule of one fixture class per suite. Callers of unpackPixel have
// to preset their outputs, because such a code leaves them as they were.
TEST(UnpackPixel, WritesNothingForACodeWithoutOrderOrLayout) {
  for (uint32_t type : {0x022u, 0x420u, 0x428u}) {
    int32_t red = -1, green = -1, blue = -1;
    unpackPixel(type, 0xFFFF, &red, &green, &blue);
    EXPECT_EQ(std::make_tuple(red, green, blue), std::make_tuple(-1, -1, -1)) << std::hex << type;
  }
}

TEST(PixelTypes, EveryValidTypeRoundTripsItsOwnColours) {
  std::mt19937 random(7);
  for (uint32_t type : kPixelTypes) {
    EXPECT_TRUE(isValidPixelType(type));
    for (int i = 0; i < 200; ++i) {
      // The pixel is packed first so that it already carries the type's fixed bits and narrowed
      // fields; an arbitrary 32-bit value would not survive the round trip. The compiler may
      // evaluate the three random() arguments in any order, which the check does not depend on.
      const uint32_t pixel = packPixel(type, random() & 0xFF, random() & 0xFF, random() & 0xFF);
      int32_t red, green, blue;
      unpackPixel(type, pixel, &red, &green, &blue);
      EXPECT_EQ(packPixel(type, red, green, blue), pixel) << std::hex << type;
    }
  }
  // Validity is narrower than what packPixel accepts: the table above packs 0x424 successfully,
  // yet it is not a valid type.
  EXPECT_FALSE(isValidPixelType(0x424));
  EXPECT_EQ(bitsPerPixel(0x435), 24);
  EXPECT_EQ(bitsPerPixel(0x405), 0);
}

TEST(RotateRect, MapsSourceRectanglesByQuarterTurns) {
  // The expected rectangles are for a 320 x 480 source and the rectangle (10, 20, 30, 40). Turn 1
  // gives x = 480 - 20 - 40 = 420 and y = 10 with the sides swapped; turn 2 gives x = 320 - 10 -
  // 30 = 280 and y = 420; turn 3 gives x = 20 and y = 280.
  struct Case {
    int32_t rotation, x, y, w, h;
  } const expected[] = {{0, 10, 20, 30, 40}, {1, 420, 10, 40, 30}, {2, 280, 420, 30, 40}, {3, 20, 280, 40, 30}};
  for (const Case& c : expected) {
    int32_t x = 10, y = 20, w = 30, h = 40;
    // The size passed is that of the unturned source, and the rectangle is rewritten in place, so
    // the four variables must be set afresh for each case.
    rotateRect(c.rotation, 320, 480, &x, &y, &w, &h);
    EXPECT_EQ(std::make_tuple(x, y, w, h), std::make_tuple(c.x, c.y, c.w, c.h)) << c.rotation;
  }
}

// A buffer with room around its rows, filled with a marker the copies must
// not touch outside their rectangles.
struct Buffer {
  SurfaceInfo info;
  std::vector<uint8_t> bytes;

  // Padding counts pixels, not bytes: 8 pixels of a 2-byte type with padding 1 give a pitch of 18.
  // The 16 bytes of slack after the last row catch small overruns when whole buffers are compared.
  Buffer(uint32_t type, int32_t width, int32_t height, int32_t padding, uint8_t fill) {
    const int32_t bpp = bytesPerPixel(type);
    info = {width, height, width * bpp + padding * bpp, type, nullptr};
    bytes.assign(static_cast<size_t>(info.pitch) * (height > 0 ? height : 1) + 16, fill);
    // Taken only after assign, which allocates the storage. Buffers are used in place, since a
    // copy's info.pixels would still point into the first one's bytes.
    info.pixels = bytes.data();
  }
  void randomise(std::mt19937& random) {
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  }
  // The rows' bytes, padding included (not the slack after the last row).
  std::vector<uint8_t> rows() const {
    return {bytes.begin(), bytes.begin() + static_cast<size_t>(info.pitch) * info.height};
  }
  uint32_t pixel(int32_t x, int32_t y) const {
    // Starts at zero because memcpy fills only bytesPerPixel bytes; on a little-endian machine a
    // 16-bit pixel then reads back zero-extended, ready to compare with a literal.
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + static_cast<size_t>(y) * info.pitch + x * bytesPerPixel(info.pixelType),
                bytesPerPixel(info.pixelType));
    return value;
  }
};

struct FastCase {
  uint32_t from;
  uint32_t to;
  int32_t rotation;
  bool doubled;
};

class FastBlitter : public ::testing::TestWithParam<FastCase> {};

// Byte for byte what the general blitter writes, padding included, over
// random sizes (odd widths, widths that are not multiples of 16, single
// rows and columns).
TEST_P(FastBlitter, EqualsTheGeneralBlitterByteForByte) {
  const FastCase& c = GetParam();
  // The seed depends on the case alone, so a failing case meets the same sizes and contents on
  // each run.
  std::mt19937 random(0x5eed + c.from + c.to + c.rotation);
  for (int round = 0; round < 60; ++round) {
    const int32_t width = 1 + static_cast<int32_t>(random() % 70);
    const int32_t height = 1 + static_cast<int32_t>(random() % 40);
    const int32_t padding = static_cast<int32_t>(random() % 3);
    Buffer source(c.from, width, height, padding, 0);
    source.randomise(random);
    const bool turned = c.rotation == 1 || c.rotation == 3;
    const int32_t scale = c.doubled ? 2 : 1;
    // A quarter turn swaps the sides before scaling: a 5 x 3 source needs a 3 x 5 target for turns
    // 1 and 3, and a 10 x 6 one when doubled.
    const int32_t outWidth = (turned ? height : width) * scale, outHeight = (turned ? width : height) * scale;
    const uint8_t fill = static_cast<uint8_t>(random());
    // Both targets start from the same fill byte, so a stray write by one blitter into padding or
    // slack shows up as a difference.
    Buffer fast(c.to, outWidth, outHeight, padding, fill);
    Buffer general(c.to, outWidth, outHeight, padding, fill);
    // A result of 0 means that blitFast did the copy; 1 means that it declined, and then the
    // comparison below would say nothing about it.
    ASSERT_EQ(blitFast(&source.info, &fast.info, c.rotation), 0) << width << "x" << height;
    ASSERT_EQ(blitGeneric(&source.info, &general.info, c.rotation), 0);
    ASSERT_EQ(fast.bytes, general.bytes) << width << "x" << height << " padding " << padding;
  }
}

// Doubling is paired only with turn 0, and the turned members all start from Rgb565. A new
// specialised copy needs a row here to be held against the general one.
INSTANTIATE_TEST_SUITE_P(
    EveryMember, FastBlitter,
    ::testing::Values(
        FastCase{kPixelRgb565, kPixelArgb8888, 0, false}, FastCase{kPixelRgb565, kPixelArgb8888, 0, true},
        FastCase{kPixelRgb565, kPixelAbgr8888, 0, false}, FastCase{kPixelRgb565, kPixelAbgr8888, 0, true},
        FastCase{kPixelRgb565, kPixelArgb8888, 1, false}, FastCase{kPixelRgb565, kPixelArgb8888, 2, false},
        FastCase{kPixelRgb565, kPixelArgb8888, 3, false}, FastCase{kPixelRgb565, kPixelAbgr8888, 1, false},
        FastCase{kPixelRgb565, kPixelAbgr8888, 2, false}, FastCase{kPixelRgb565, kPixelAbgr8888, 3, false},
        FastCase{kPixelArgb8888, kPixelRgb565, 0, false}, FastCase{kPixelArgb8888, kPixelRgb565, 0, true},
        FastCase{kPixelAbgr8888, kPixelRgb565, 0, false}, FastCase{kPixelAbgr8888, kPixelRgb565, 0, true},
        FastCase{kPixelArgb8888, kPixelRgba5551, 0, false}, FastCase{kPixelArgb8888, kPixelRgba5551, 0, true},
        FastCase{kPixelRgb565, kPixelRgba5551, 0, false}, FastCase{kPixelRgb565, kPixelRgba5551, 0, true}),
    [](const auto& info) {
      // GoogleTest wants unique names made of letters, digits and underscores, so all four fields
      // go in; the types appear in decimal.
      return "From" + std::to_string(info.param.from) + "To" + std::to_string(info.param.to) + "Turn" +
             std::to_string(info.param.rotation) + (info.param.doubled ? "Doubled" : "");
    });

TEST(FastBlitter, DeclinesOtherCombinationsAndSizes) {
  Buffer source(kPixelRgb565, 8, 4, 0, 0);
  Buffer same(kPixelRgb565, 8, 4, 0, 0);
  Buffer wide(kPixelArgb8888, 9, 4, 0, 0);
  // The 8 x 4 source turned is 4 x 8, so 8 x 16 is exactly its double: the size fits and only the
  // combination of turn and scale is refused.
  Buffer turnedDouble(kPixelArgb8888, 8, 16, 0, 0);
  Buffer other(kPixelBgr888, 8, 4, 0, 0);
  EXPECT_EQ(blitFast(&source.info, &same.info, 0), 1) << "same type: a block copy of the general blitter";
  EXPECT_EQ(blitFast(&source.info, &wide.info, 0), 1) << "size neither 1:1 nor 2x";
  EXPECT_EQ(blitFast(&source.info, &turnedDouble.info, 1), 1) << "turned copies are 1:1 only";
  EXPECT_EQ(blitFast(&source.info, &other.info, 0), 1);
}

TEST(GeneralBlitter, TurnsTheTopLeftPixelByEachRotation) {
  const int32_t width = 5, height = 3;
  Buffer source(kPixelRgb565, width, height, 0, 0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // The column goes into the red field and the row into the green one, so all 15 pixels differ
      // and a misplaced one cannot pass for another; the pixel at (0, 0) is 0x0820.
      const uint16_t value = static_cast<uint16_t>(0x0800 * (x + 1) + 0x20 * (y + 1));
      std::memcpy(source.bytes.data() + y * source.info.pitch + x * 2, &value, 2);
    }
  }
  Buffer turned(kPixelRgb565, height, width, 0, 0);
  blitGeneric(&source.info, &turned.info, 1);
  EXPECT_EQ(turned.pixel(height - 1, 0), source.pixel(0, 0));
  // The opposite corner is checked too, as the first check alone would also pass for a mirrored or
  // transposed copy that got only one corner right.
  EXPECT_EQ(turned.pixel(0, width - 1), source.pixel(width - 1, height - 1));
  Buffer upsideDown(kPixelRgb565, width, height, 0, 0);
  blitGeneric(&source.info, &upsideDown.info, 2);
  EXPECT_EQ(upsideDown.pixel(width - 1, height - 1), source.pixel(0, 0));
  Buffer back(kPixelRgb565, height, width, 0, 0);
  blitGeneric(&source.info, &back.info, 3);
  EXPECT_EQ(back.pixel(0, width - 1), source.pixel(0, 0));
}

TEST(GeneralBlitter, DoublesEveryPixelIntoATwoByTwoBlockLikeTheFastMember) {
  std::mt19937 random(3);
  Buffer source(kPixelRgb565, 640, 360, 0, 0);
  source.randomise(random);
  Buffer doubled(kPixelRgb565, 1280, 720, 0, 0);
  blitWhole(&source.info, &doubled.info, 0);
  // Odd strides make the samples fall on both even and odd coordinates, so all four positions
  // within the 2 x 2 blocks are visited without comparing every pixel.
  for (int32_t y = 0; y < 720; y += 37) {
    for (int32_t x = 0; x < 1280; x += 41) EXPECT_EQ(doubled.pixel(x, y), source.pixel(x / 2, y / 2));
  }
  Buffer fast(kPixelArgb8888, 1280, 720, 0, 0);
  Buffer general(kPixelArgb8888, 1280, 720, 0, 0);
  ASSERT_EQ(blitFast(&source.info, &fast.info, 0), 0);
  blitGeneric(&source.info, &general.info, 0);
  EXPECT_EQ(fast.bytes, general.bytes);
}

TEST(GeneralBlitter, ALargeUpscaleNeverReadsPastTheSource) {
  // Rounded-up 16.16 steps would walk past a one-pixel source after a few
  // hundred destination pixels; under AddressSanitizer a read there fails.
  std::vector<uint16_t> one = {0x1234};
  // Uses a bare one-element vector, because the slack in a Buffer would hide a short read past the
  // end. With 1000 columns the exact step is 65.536; rounded up to 66 it reaches 66 x 993 = 65538,
  // beyond the single pixel's 65536.
  const SurfaceInfo source{1, 1, 2, kPixelRgb565, one.data()};
  Buffer wide(kPixelRgb565, 1000, 3, 0, 0);
  blitGeneric(&source, &wide.info, 0);
  for (int32_t x = 0; x < 1000; ++x) ASSERT_EQ(wide.pixel(x, 2), 0x1234u) << x;
}

TEST(BlitRect, CopiesOnlyTheTurnedRectangle) {
  std::mt19937 random(11);
  Buffer source(kPixelRgb565, 32, 24, 1, 0);
  source.randomise(random);
  for (int32_t rotation = 0; rotation < 4; ++rotation) {
    const bool turned = rotation & 1;
    Buffer whole(kPixelArgb8888, turned ? 24 : 32, turned ? 32 : 24, 0, 0xAA);
    blitWhole(&source.info, &whole.info, rotation);
    Buffer part(kPixelArgb8888, turned ? 24 : 32, turned ? 32 : 24, 0, 0xAA);
    // The rectangle is given in source coordinates, before the turn. For turn 1 it lands at x = 24
    // - 7 - 9 = 8, y = 5, 9 wide and 11 high, which is what rotateRect works out below.
    blitRect(&source.info, &part.info, rotation, 5, 7, 11, 9);
    int32_t x = 5, y = 7, w = 11, h = 9;
    rotateRect(rotation, 32, 24, &x, &y, &w, &h);
    for (int32_t py = 0; py < part.info.height; ++py) {
      for (int32_t px = 0; px < part.info.width; ++px) {
        const bool inside = px >= x && px < x + w && py >= y && py < y + h;
        // Inside, the partial copy must match the whole copy at the same place, so blitRect may
        // not shift its result to the target's origin; outside, the 0xAA fill must survive.
        ASSERT_EQ(part.pixel(px, py), inside ? whole.pixel(px, py) : 0xAAAAAAAAu)
            << rotation << " at " << px << "," << py;
      }
    }
  }
}

TEST(BlitRect, ZeroSizeAndWholeSurfaceMarkers) {
  Buffer source(kPixelRgb565, 8, 8, 0, 0x11);
  Buffer target(kPixelRgb565, 8, 8, 0, 0x22);
  blitRect(&source.info, &target.info, 0, 2, 2, 0, 5);
  blitRect(&source.info, &target.info, 0, 2, 2, 5, 0);
  EXPECT_EQ(target.pixel(2, 2), 0x2222u) << "w or h 0 copies nothing";
  // Width and height are 0 here as well, so the -1 marker has to win over the rule that an empty
  // rectangle copies nothing.
  blitRect(&source.info, &target.info, 0, -1, 0, 0, 0);
  EXPECT_EQ(target.rows(), source.rows()) << "x = -1 copies the whole source";
}

TEST(BlitRect, CutsARectangleReachingOutsideTheSource) {
  Buffer source(kPixelRgb565, 8, 8, 0, 0x11);
  Buffer target(kPixelRgb565, 8, 8, 0, 0x22);
  // Columns 6 to 16 are cut at 8, leaving 2, and rows -3 to 3 are cut at 0, leaving 3. The
  // negative y is an ordinary coordinate to cut, not a marker.
  blitRect(&source.info, &target.info, 1, 6, -3, 10, 6);
  // (6, 0)..(8, 3) of the source, turned: three rows become columns 5..7.
  int32_t x = 6, y = 0, w = 2, h = 3;
  // On the 8 x 8 source this gives x = 8 - 0 - 3 = 5, y = 6, w = 3 and h = 2.
  rotateRect(1, 8, 8, &x, &y, &w, &h);
  for (int32_t py = 0; py < 8; ++py) {
    for (int32_t px = 0; px < 8; ++px) {
      const bool inside = px >= x && px < x + w && py >= y && py < y + h;
      EXPECT_EQ(target.pixel(px, py), inside ? 0x1111u : 0x2222u) << px << "," << py;
    }
  }
}

TEST(BlitAroundRect, CopiesEverythingButTheRectangle) {
  Buffer source(kPixelRgb565, 10, 6, 0, 0x11);
  Buffer target(kPixelRgb565, 10, 6, 0, 0x22);
  blitAroundRect(&source.info, &target.info, 0, 0, 0, 10, 6);
  EXPECT_EQ(target.pixel(5, 3), 0x2222u) << "the rectangle covers the source: nothing copied";
  // The target can be reused because the call before must have left it untouched. Columns 3 to 6
  // of rows 1 and 2 keep the marker.
  blitAroundRect(&source.info, &target.info, 0, 3, 1, 4, 2);
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 10; ++x) {
      const bool inside = x >= 3 && x < 7 && y >= 1 && y < 3;
      EXPECT_EQ(target.pixel(x, y), inside ? 0x2222u : 0x1111u) << x << "," << y;
    }
  }
  Buffer split(kPixelRgb565, 10, 6, 0, 0x22);
  // An empty rectangle excludes nothing: columns 0 to 3 and 4 to 9 meet at x = 4 without a gap.
  // For blitRect, by contrast, a width of 0 copies nothing.
  blitAroundRect(&source.info, &split.info, 0, 4, 0, 0, 6);
  EXPECT_EQ(split.rows(), source.rows()) << "with w = 0 the left and right parts are the whole source";
}

}  // namespace
