#pragma once

// Molvane started on its sample data under the stand-in's X window with a
// script of timed events, its log lines on standard error (for `log=`
// milestones) and its screenshots in `dir`.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PngPixels.h"
#include "StandInProcess.h"

namespace menu_run {

standin::ProgramRun runMolvane(const std::filesystem::path& dir, const std::string& script);

// Pixels of a screenshot at least as bright as the texts' white (200 or
// more in each channel) in the box from (x0, y0) to (x1, y1), ends out.
inline int64_t white(const test_support::PngImage& image, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
  int64_t n = 0;
  for (unsigned y = y0; y < y1 && y < image.height; ++y)
    for (unsigned x = x0; x < x1 && x < image.width; ++x) {
      const uint8_t* p = image.at(x, y);
      if (p[0] >= 200 && p[1] >= 200 && p[2] >= 200) ++n;
    }
  return n;
}

// Pixels within `tolerance` of a colour in each channel in the box from
// (x0, y0) to (x1, y1), ends out, or on the whole screenshot.
int64_t countNear(const test_support::PngImage& image, int r, int g, int b, unsigned x0, unsigned y0, unsigned x1,
                  unsigned y1, int tolerance = 12);
int64_t countNear(const test_support::PngImage& image, int r, int g, int b);

// A script's milestone: the first frame of the n-th rest of menu `id` is
// on the screen ("Menu - menu-<id>-at-rest-<n>-shown"): its transition
// has ended, and whatever else the menu moves stands still. Menu ids:
// 0 main, 2 game, 3 level map, 4 question, 6 keyboard, 7 options, 8
// records, 9 help, 10 game modes.
inline std::string atRest(int id, int n = 1) {
  return "log=menu-" + std::to_string(id) + "-at-rest-" + std::to_string(n) + "-shown";
}

// A script's milestone: the first frame drawn after the program took the
// run's first n input events is on the screen (each key, mouse or move
// line of the script is one event, a wheel line two).
inline std::string inputShown(int n) { return "log=input-" + std::to_string(n) + "-shown"; }

// A script's milestone: the first frame on the screen, after the program
// took the run's first n input events, that shows menu `id` at rest with
// none of its buttons moving ("Menu - menu-<id>-still-after-<n>-inputs-
// shown"): whatever press or toggle those inputs animated has played to
// its end, and a saved menu record holds the buttons' final poses.
inline std::string stillAfter(int id, int n) {
  return "log=menu-" + std::to_string(id) + "-still-after-" + std::to_string(n) + "-inputs-shown";
}

// The menus shown through the manager, in order ("Menu - show N").
inline std::vector<int> shownMenus(const std::string& log) {
  std::vector<int> ids;
  const std::string mark = "Menu - show ";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
    ids.push_back(std::atoi(log.c_str() + at + mark.size()));
  return ids;
}

}  // namespace menu_run
