// What the picture draws of the balls and the cue each frame, worked out
// from the match without GL: each ball's opacity (which also ends the fade
// of a pocketed ball), its orientation as the shader's matrix, the light's
// direction, and the rectangles of the balls, their shadows and the cue in
// ball space.
#pragma once

#include <array>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "pool_D2DFrame.h"
#include "pool_GameState.h"
#include "pool_Match.h"

namespace pool {

// A ball is drawn while it is on the table and while it fades after
// falling into a pocket.
bool isBallVisible(const Ball& ball);

// The ball's opacity this frame, `frameTime` seconds after the previous
// one. A fading ball (pocketing, not in game) fades over a third of a
// second: once its time has passed 1 it stops rendering and its fall and
// the physical pocketed flag end. The state then scales it: kept in the
// match states 15 to 21, 24 and 26, faded out over the last third of the
// rack-over animation in 25, 0 everywhere else (menus and screens draw the
// balls transparent).
float stepBallOpacity(Ball& ball, GameState::Value state, float roundOverTimer, float frameTime);

// The 3 x 3 rotation matrix of a unit quaternion, column after column.
std::array<float, 9> rotationColumns(const glm::quat& rotation);

// The unit vector from a point 20 ball units above the table centre to
// the ball, y negated for the shaders' upward y.
glm::vec3 ballLightDirection(glm::vec2 position);

// The frame in which rectangles are given in ball space: the table
// camera's clip transform times the scale (54, 54, 0, 1), axes (1, 0) and
// (0, 1).
D2DFrame ballSpaceFrame(const TableView& view);

// A ball's square, 5 % wider than the ball (the shader's soft edge fills
// the margin), and its shadow's, 20 % wider again; both centred on it.
DrawRectParams ballSquare(glm::vec2 position, float radius);
DrawRectParams shadowSquare(glm::vec2 position, float radius);

// The cue laid along the cue angle behind the cue ball: 45 radii long, as
// thick as the picture's proportions make it (`pictureSize`, pixels), its
// tip `cue_offset` short of the cue ball's surface. While the stroke
// animates it is laid behind the ball's position when the stroke began.
struct CueRect {
  D2DFrame frame;
  DrawRectParams rect;
};
CueRect cueRect(const Match& match, glm::vec2 pictureSize);

// The cue and its shadow are drawn while the stroke animates and while
// aiming.
bool isCueDrawn(const Match& match);

}  // namespace pool
