#pragma once

#include <cstdint>

#include "ap_LevelData.h"
#include "midp/mid_Object.h"

class ap_GameObject;
class ap_GameObjectStates;
class ap_IGame;
class mid_DataInputStream;
class mid_DataOutputStream;

// How a game object leaves play: its dying blink, the end its TERMINAL
// animation asks for, an attack that reaches the player, and a destroy
// request, each turned into a release through the game.
class ap_GameObjectDestroyer : public mid_Object {
 public:
  // Modes: alive; blinking, then released; released at the next update;
  // staying where it is, no longer updated.
  enum : int32_t { Alive = 0, Blink = 1, Release = 2, Stay = 3 };
  // How long a dying object blinks, and the length of one blink phase.
  static constexpr int32_t BlinkTime = 600, BlinkPhase = 100;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // Neither the object nor its states are counted: the object owns both.
  ap_GameObjectDestroyer(ap_IGame* game, ap_GameObject* object, ap_GameObjectStates* states);

  // The first step of the object's update; false stops the update (the
  // object is released or stays frozen).
  bool countdownStep(int32_t dt);
  // The last step; false when the object was just released.
  bool stateStep(int32_t dt);
  // Drawn in the even 100 ms phases of the blink; always otherwise.
  bool isBlinkOn() const;
  // Tests the path the object made since the last test against the
  // animation's attack point; true (and the player hit) when it came
  // within the attack radius.
  bool attackTest(const ap_AnimData& anim);
  // The animation's three parameters as a point in the player's space,
  // carried into the world.
  void getAttackPoint(const ap_AnimData& anim, float out[4]);
  void requestDestroy() { m_destroyPending = true; }
  bool isDestroyPending() const { return m_destroyPending; }
  // The object's release: the game hears that it leaves play unless it
  // heard it already; then back to alive.
  void reset();
  bool canRestart() const { return true; }
  void saveState(mid_DataOutputStream* out);
  void loadState(mid_DataInputStream* in);

  int32_t getMode() const { return m_mode; }
  int32_t getCountdown() const { return m_countdown; }

 private:
  void release();
  // An arrow reports a hit on the owner within this frame.
  bool waitsForArrow(int32_t dt) const;
  template <typename LastWords>
  bool leavesPlay(int32_t dt, LastWords lastWords);
  // Whether the path from the recorded position to the object's present
  // one, given in `position`, comes within the attack radius; it records
  // nothing, so a frame held for an arrow leaves the path as it was.
  bool reachesPlayer(const ap_AnimData& anim, float position[4]);
  void recordPosition(const float position[4]);

  // Not counted: the game outlives its objects.
  ap_IGame* m_game;
  ap_GameObject* m_object;
  ap_GameObjectStates* m_states;
  float m_lastPosition[4] = {0, 0, 0, 1.0f};
  bool m_lastPositionSet = false;
  int32_t m_countdown = 0;
  int32_t m_mode = Alive;
  bool m_destroyPending = false;
};
