/*
 * Works out opacity, orientation, light direction and rectangles for the balls and the cue from
 * the match's state. stepBallOpacity is the one function here that changes a ball: it advances the
 * fade by the frame time, so it must run once per ball and frame. Rectangles are given in the axes
 * of a D2DFrame, which ballSpaceFrame sets up and cueRect then turns along the cue.
 */
#include "pool_BallDrawing.h"

#include <algorithm>
#include <cmath>

namespace pool {

namespace {

// The light hangs this many ball units above the table centre.
constexpr float kLightHeight = 20.0f;

// Does not clamp, so k must already lie in 0 to 1; 0.5 gives 0.25 * 2 = 0.5.
float smoothstep01(float k) { return k * k * (3.0f - 2.0f * k); }

}  // namespace

bool isBallVisible(const Ball& ball) { return ball.in_game || (ball.pocketing && ball.pocketing_time < 1.0f); }

float stepBallOpacity(Ball& ball, GameState::Value state, float roundOverTimer, float frameTime) {
  float alpha = 1.0f;
  if (!ball.in_game && ball.pocketing) {
    // Tested before the time advances, so the flags fall one call after the time has passed 1;
    // isBallVisible already refuses the ball by then.
    if (ball.pocketing_time > 1.0f) {
      ball.rendered = false;
      ball.pocketing = false;
      ball.physical->pocketed = 0;
    }
    alpha = 1.0f - ball.pocketing_time;
    ball.pocketing_time += 3.0f * frameTime;
  }
  switch (state) {
    case GameState::BallInHandEnter:
    case GameState::BallInHand:
    case GameState::Aiming:
    case GameState::Stroke:
    case GameState::BallsRolling:
    case GameState::ShotVerdict:
    case GameState::TurnOver:
    case GameState::RackOverEnter:
    case GameState::FoulNotice: break;
    // The factor stays 1 until the timer reaches 2/3; at 5/6 the argument is 3 * 1/6 = 0.5 and the
    // factor 0.5.
    case GameState::RackOver: alpha *= smoothstep01(std::clamp(3.0f * (1.0f - roundOverTimer), 0.0f, 1.0f)); break;
    default: alpha = 0.0f; break;
  }
  return alpha;
}

std::array<float, 9> rotationColumns(const glm::quat& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  return {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z),        2.0f * (x * z - w * y),
          2.0f * (x * y - w * z),        1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x),
          2.0f * (x * z + w * y),        2.0f * (y * z - w * x),        1.0f - 2.0f * (x * x + y * y)};
}

glm::vec3 ballLightDirection(glm::vec2 position) {
  // The height keeps the root at 20 or more, so a ball at the centre divides by 20, not zero, and
  // gets (0, 0, -1).
  const float f = 1.0f / std::sqrt(position.x * position.x + position.y * position.y + kLightHeight * kLightHeight);
  return {position.x * f, -position.y * f, -kLightHeight * f};
}

D2DFrame ballSpaceFrame(const TableView& view) {
  D2DFrame frame;
  glm::mat4 scale(1.0f);
  scale[0][0] = TableView::kWorldPerBall;
  scale[1][1] = TableView::kWorldPerBall;
  scale[2][2] = 0.0f;
  frame.projection = view.getBallWorldSpaceToClipSpaceTransform() * scale;
  frame.lengthAxis = glm::vec2(1.0f, 0.0f);
  frame.thicknessAxis = glm::vec2(0.0f, 1.0f);
  return frame;
}

namespace {

DrawRectParams centredSquare(glm::vec2 position, float side) {
  DrawRectParams params;
  params.length = side;
  params.thickness = side;
  // The anchor is the middle of the edge where the length starts, so only x moves back by half a
  // side.
  params.anchorX = position.x - side / 2.0f;
  params.anchorY = position.y;
  return params;
}

}  // namespace

DrawRectParams ballSquare(glm::vec2 position, float radius) { return centredSquare(position, 2.0f * radius * 1.05f); }

DrawRectParams shadowSquare(glm::vec2 position, float radius) {
  return centredSquare(position, 2.0f * radius * 1.05f * 1.2f);
}

CueRect cueRect(const Match& match, glm::vec2 pictureSize) {
  const ShotControl& shot = match.shot;
  const float c = std::cos(shot.cue_angle);
  const float s = std::sin(shot.cue_angle);
  CueRect cue;
  cue.frame = ballSpaceFrame(match.view);
  cue.frame.lengthAxis = glm::vec2(c, s);
  cue.frame.thicknessAxis = glm::vec2(-s, c);
  const float radius = match.physics.ballRadius;
  const float length = 45.0f * radius;
  const glm::vec2 base = shot.cue_animating ? shot.cue_animation_ball_position : match.physical(0).position;
  // With angle 0, radius 1 and offset 0 the cue starts 46 units behind the ball's centre and ends
  // 1 unit behind it, at the surface.
  const glm::vec2 start = base - (radius + length + shot.cue_offset) * glm::vec2(c, s);
  cue.rect.length = length;
  // A 900 by 20 pixel picture gives 45 * 20 / 900 = 1 radius; the width must not be zero.
  cue.rect.thickness = length * pictureSize.y / pictureSize.x;
  cue.rect.anchorX = start.x;
  cue.rect.anchorY = start.y;
  return cue;
}

bool isCueDrawn(const Match& match) { return match.shot.cue_animating || match.state == GameState::Aiming; }

}  // namespace pool
