// The window picture as a raw file, when a developer asked for one: the
// frame offers every finished window pass. The file "screenshot_<n>.raw"
// holds the width and the height (signed 32-bit, little-endian) and then
// the RGBA pixels, rows from the bottom up.
//
// Threads: the frame loop thread only, with the GL context current.
#pragma once

#include <cstdint>
#include <string>

namespace pool {

class ScreenshotMaker {
 public:
  void needScreenshot() { requested = true; }
  void setResolution(int32_t w, int32_t h) {
    width = w;
    height = h;
  }
  // Makes the file when one was asked for. A file that does not open
  // leaves the request standing for the next pass (and the next number).
  void checkScreenshotAndMakeIfNeeded();

  bool requested = false;
  int32_t counter = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::string fileName;
  // Where the files go; empty: the working directory.
  std::string directory;
};

}  // namespace pool
