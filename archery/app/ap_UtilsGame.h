#pragma once

#include <cstdint>

#include "ap_LevelData.h"
#include "common/com_Interface.h"

class m3g_Transform;
class mid_String;

// What the aim choice asks of a game object; the game objects implement
// it over their states and aim points.
class ap_ObjectAimStates : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  // -1 when the object has no current state.
  virtual int32_t getCurrentStateIndex() = 0;
  virtual int32_t getStateAimCount(int32_t state) = 0;
  // The level-data record of one of the state's aim entries.
  virtual ap_AimData getStateAim(int32_t state, int32_t entry) = 0;
  // The node index the object found for the entry's aim, -1 for none.
  virtual int32_t getAimNode(int32_t state, int32_t entry) = 0;
  virtual bool isAimNodeValid(int32_t node) = 0;
};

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
  // The aim entry of the object's current state that arrows aim at: among
  // the entries whose node is none or valid and whose record's word 20 is
  // set, the first lethal one (word 8), else the last. -1 for none.
  static int32_t findActiveAim(ap_ObjectAimStates* object);
  // Stops the application's vibration and every sound effect. The
  // vibration's stop takes no value; `value` is kept for the callers.
  static void stopEffects(int32_t value);
};
