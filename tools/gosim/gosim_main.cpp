// gosim LEVEL.bin [--object NAME] [--seed N] [--dt MS] [--frames N]
//       [--path NAME:X,Y,Z:X,Y,Z:LAST]... [--player X,Y,Z] [--ground Z]
//       [--hit FRAME:AIM:DAMAGE] [--freeze FRAME] [--shatter FRAME]
//       [--save FRAME] [--record FILE] [--scene FILE:NODE,NODE...]...
//       [--flag NAME]...
// Prints one line a frame and live object: route, step, animation, track
// time, hit points, event bits, position, scale, mesh and path time, and a
// "progress N" line when the objects advanced the level's progress.
// --scene makes every load of FILE a group of named nodes (what bosses
// look up); --flag sets a script flag from the start.
// --save checks, after that frame, that a game loaded from the saved record
// dumps the same schedules; --record writes the record after the last
// frame.
#include <cstdio>

#include "GoSim.h"

int main(int argc, char** argv) {
  gosim::Options options;
  std::string error;
  if (!gosim::parseArguments(argc, argv, &options, &error)) {
    std::fprintf(stderr, "gosim: %s\n", error.c_str());
    return 2;
  }
  std::vector<std::string> lines;
  if (!gosim::run(options, &lines, &error)) {
    std::fprintf(stderr, "gosim: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}
