// Molvane's start for the program runs: one definition for every run.
#include "MolvaneRun.h"

namespace menu_run {

// Runs the program on a script with its pictures going to `dir`, then lets tests measure those
// pictures by counting pixels near a colour.
standin::ProgramRun runMolvane(const std::filesystem::path& dir, const std::string& script) {
  standin::ChildOptions options;
  options.dir = dir;
  options.command = {MOLVANE_PATH};
  options.script = script;
  options.timeoutSeconds = 150;
  options.env = {{"KWTV_SCREENSHOT_DIR", dir.string()}, {"KWTV_LOG_LINES", "1"}};
#if defined(__SANITIZE_ADDRESS__)
  // A leak report at exit would turn the exit status non-zero, and the tests expect 0.
  options.env["ASAN_OPTIONS"] = "detect_leaks=0";
#endif
  options.unset = {"KWTV_HEADLESS"};
  return standin::run(options);
}

int64_t countNear(const test_support::PngImage& image, int r, int g, int b, unsigned x0, unsigned y0, unsigned x1,
                  unsigned y1, int tolerance) {
  int64_t n = 0;
  // Clipped to the picture: a box wholly outside it, or an empty one, counts 0.
  for (unsigned y = y0; y < y1 && y < image.height; ++y)
    for (unsigned x = x0; x < x1 && x < image.width; ++x) {
      const uint8_t* p = image.at(x, y);
      // Ends included: for r = 66 and tolerance 12, reds 54 to 78 pass.
      if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance) ++n;
    }
  return n;
}

int64_t countNear(const test_support::PngImage& image, int r, int g, int b) {
  return countNear(image, r, g, b, 0, 0, image.width, image.height);
}

}  // namespace menu_run
