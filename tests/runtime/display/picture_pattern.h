/* The picture test: the frames the test image shows (a pixel type and a
 * rotation setting each) and the colour of each surface pixel, shared by
 * the image and the test that computes the expected screenshots. */
#ifndef PICTURE_PATTERN_H
#define PICTURE_PATTERN_H

#include <stdint.h>

#define PICTURE_FRAME_COUNT 5

/* {pixel type, rotation setting}: the display's own format (the display
 * buffer itself), 8:8:8:8 turned (the specialised turned copy), BGR 8:8:8
 * upside down, RGB 4:4:4 turned back and RGBA 5:5:5:1 (general copies). */
static const int32_t kPictureFrames[PICTURE_FRAME_COUNT][2] = {
    {0x422, 0}, {0x445, 1}, {0x835, 2}, {0x421, 3}, {0x426, 0}};

/* Red, green and blue of surface pixel (x, y) in frame f: every channel
 * runs through all its values, differently along x and y. */
static inline void picturePatternColour(int32_t x, int32_t y, int32_t frame, uint8_t* rgb) {
  rgb[0] = (uint8_t)(x * 3 + frame * 40);
  rgb[1] = (uint8_t)(y * 5 + x);
  rgb[2] = (uint8_t)((x ^ y) * 7 + frame);
}

#endif
