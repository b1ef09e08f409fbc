// The checks of the soccer program's data set: every scene loads through
// the engine's loader and holds the names the game looks up (manifest.txt)
// with the right classes, kick positions and target places are numbered
// without gaps, the net, grass, markings and flash meshes are as the field
// code uses them, the keeper's skeletons, clips and save tables agree, the
// physics world passes the layer's file check, binds its bodies to the
// field's nodes at their places and carries the goal net, every
// configuration parses with its schema and holds the keys the game reads,
// the gesture files name known parameters, the sounds of every cue are
// listed and playable, and the images and fonts load.
#pragma once

#include <string>
#include <vector>

namespace kolvirt {

// The problems found in the data folder `data` against `manifest` (the text
// of manifest.txt), each a line naming the file and the name or rule at
// fault; none when the data set is whole. Loads files relative to `data`
// only (the working directory is not changed).
std::vector<std::string> checkDataSet(const std::string& data, const std::string& manifest);

}  // namespace kolvirt
