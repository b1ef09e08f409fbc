// The one number that drives the pool program after loading: which screen
// is active, what the keys do, what the computer player does and what each
// simulation step does. The drawing layers read it to choose what to draw.
#pragma once

#include <cstdint>

namespace pool {

struct GameState {
  enum Value : int32_t {
    Loading = 0,
    MenuMusic = 1,
    MenuEnter = 2,
    MainMenu = 3,
    HelpEnter = 4,
    Help = 5,
    RulesEnter = 6,
    Rules = 7,
    AboutEnter = 8,
    About = 9,
    OptionsEnter = 10,
    GameStarting = 11,
    // 12 is not used.
    OptionsSetup = 13,
    Options = 14,
    BallInHandEnter = 15,
    BallInHand = 16,
    Aiming = 17,
    Stroke = 18,
    BallsRolling = 19,
    ShotVerdict = 20,
    TurnOver = 21,
    EndgameEnter = 22,
    Endgame = 23,
    RackOverEnter = 24,
    RackOver = 25,
    FoulNotice = 26,
  };
};

}  // namespace pool
