// The consistency rules of level data, checked on a written level file:
// script groups' repetition limits, placeholder groups, routes and their
// flag conditions, animations of every step type, bullets of shooting
// animations, meshes, hit points, frozen looks and behaviours. One line a
// finding, in the game's own wording; the file is not changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace levelwriter {

// False when the bytes are not a level the verifier can walk (a reference
// outside the file); the findings are the rules the level breaks.
bool verifyLevel(const std::vector<uint8_t>& bytes, std::vector<std::string>* findings, std::string* error);

}  // namespace levelwriter
