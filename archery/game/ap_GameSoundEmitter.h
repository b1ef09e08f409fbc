#pragma once

#include <cstdint>

#include "ap_LevelData.h"
#include "midp/mid_Object.h"

class ap_GamePlaceholder;
class ap_GameSession;
class ap_IGame;

// An ambient sound the level places in its scene: kind 0 starts its sound
// once (again only after a level restart), kind 1 plays a sound of its
// range, waits for it to end and a random pause, and plays again. It sounds
// where its placeholder stands at animation time 0. The level scene makes
// one per sound-emitter record, in record order, steps them at the end of
// its update and resets them when the level restarts; they are not saved.
class ap_GameSoundEmitter : public mid_Object {
 public:
  enum : int32_t { Once = 0, Repeated = 1 };

  // The record and the game are not counted (the canvas owns the level,
  // the game owns the level scene); the placeholder is counted and may be
  // null (the level logged the missing node: the emitter then sounds at
  // the origin). A null session is the running program's.
  ap_GameSoundEmitter(const ap_SoundEmitterData& record, ap_IGame* game, ap_GamePlaceholder* placeholder,
                      ap_GameSession* session = nullptr);
  ~ap_GameSoundEmitter() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void update(int32_t dt);
  // Kind 0 starts its sound again at the next update. Returns the kind.
  int32_t reset();
  void getPosition(float out[4]);

  int32_t getKind() const { return m_record.getType(); }
  int32_t getTimer() const { return m_timer; }
  // Sound ids, pause range {minimum, maximum} of a kind-1 emitter.
  int32_t getFirst() const { return m_record.word(24); }
  int32_t getLast() const { return m_record.word(28); }
  int32_t getPauseMin() const { return m_record.word(32); }
  int32_t getPauseMax() const { return m_record.word(36); }

 private:
  int32_t startDelay() const;

  ap_SoundEmitterData m_record;
  ap_IGame* m_game;
  ap_GameSession* m_session;
  ap_GamePlaceholder* m_placeholder = nullptr;
  int32_t m_timer = 0;
};
