#pragma once

#include <cstdint>

#include "ap_LevelData.h"

class m3g_Transform;
class mid_String;

// Small game helpers: routes by name, per-mille arithmetic (frames and
// milliseconds at a frame rate) and the yaw-only rotation.
class ap_UtilsGame {
 public:
  // The first route of that type whose name equals `name` ignoring ASCII
  // case; null (and a log line) when none does.
  static ap_RouteData findRoute(const ap_LevelObjectData& object, int32_t routeType, const char16_t* name);
  static ap_RouteData findRoute(const ap_LevelObjectData& object, int32_t routeType, const mid_String* name);
  // part * 1000 / total, and value * permille / 1000, in 32-bit integers;
  // a total of 0 gives 0.
  static int32_t toPermille(int32_t total, int32_t part);
  static int32_t fromPermille(int32_t value, int32_t permille);
  // The rotation about the vertical axis closest to `transform`'s, Y kept
  // up, no translation.
  static void getYawRotation(const m3g_Transform* transform, m3g_Transform* out);
};
