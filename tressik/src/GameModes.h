// The soccer game modes. Their values are stored in save files.
#pragma once

namespace game {

enum GameModes { Arcade = 0, Bestshot = 1, Timetrial = 2 };

}  // namespace game
