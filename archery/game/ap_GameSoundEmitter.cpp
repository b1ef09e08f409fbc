/*
 * Plays the sounds a level places in its scene. Construction loads the sounds the record names and
 * the destructor unloads the same ones, so the two must choose by kind in the same way. Between
 * them, update() runs on one timer: a value below 1 means a sound is due. A one-shot emitter then
 * parks the timer at a positive value, while a repeating one sets it to the sound's length plus a
 * pause. The sound service and the random generator come from the session and may each be null.
 */
#include "ap_GameSoundEmitter.h"

#include <cstdint>

#include "ap_GameObject.h"
#include "ap_GameSession.h"
#include "ap_IGame.h"
#include "ap_Sounds.h"
#include "ap_Types.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_Random.h"

com_ClassInfo* ap_GameSoundEmitter::getClassInfo() {
  return com_ClassInfo::define<ap_GameSoundEmitter, mid_Object>("ap_GameSoundEmitter");
}
com_ClassInfo* ap_GameSoundEmitter::getClass() const { return getClassInfo(); }

// The initializer list sets the record and the session first because getKind(), startDelay() and
// the sound lookup in the body read them. A kind other than the two known ones loads nothing, and
// update() ignores it.
ap_GameSoundEmitter::ap_GameSoundEmitter(const ap_SoundEmitterData& record, ap_IGame* game,
                                         ap_GamePlaceholder* placeholder, ap_GameSession* session)
    : m_record(record), m_game(game), m_session(session != nullptr ? session : ap_GameSession::program()) {
  com_store(&m_placeholder, placeholder);
  ap_Sounds* sound = m_session->getSound();
  if (getKind() == Repeated) {
    m_timer = startDelay();
    if (sound != nullptr) sound->loadRange(getFirst(), getLast());
  } else if (getKind() == Once) {
    if (sound != nullptr) sound->load(getFirst());
  }
}

// The session is used here too, so it must outlive the emitter.
ap_GameSoundEmitter::~ap_GameSoundEmitter() {
  ap_Sounds* sound = m_session->getSound();
  if (sound != nullptr) {
    if (getKind() == Repeated)
      sound->unloadRange(getFirst(), getLast());
    else if (getKind() == Once)
      sound->unload(getFirst());
  }
  com_clear(&m_placeholder);
}

// Two draws below the maximum, the second a fifth taken off the first: a
// short, uneven start so that emitters of one level do not sound together.
// The minimum only decides whether there is a delay at all.
int32_t ap_GameSoundEmitter::startDelay() const {
  const int32_t minimum = getPauseMin();
  const int32_t maximum = getPauseMax();
  if (minimum > maximum || maximum < 1) return 0;
  mid_Random* random = m_session->getRandom();
  if (random == nullptr) return 0;
  const int32_t a = random->nextInt(maximum);
  const int32_t b = random->nextInt(maximum);
  // With a maximum of 1000, draws of 400 and 500 give 400 - 100 = 300. Draws of 0 and 999 give
  // -199, which update() treats as due at once.
  return a + b / -5;
}

int32_t ap_GameSoundEmitter::reset() {
  // Zero is below the threshold update() tests, so the sound starts again. A repeating emitter
  // keeps its running timer.
  if (getKind() == Once) m_timer = 0;
  return getKind();
}

// Starts from the point (0, 0, 0, 1) and moves it by the placeholder's transform; the 1 in the
// last place lets the translation take effect.
void ap_GameSoundEmitter::getPosition(float out[4]) {
  out[0] = out[1] = out[2] = 0.0f;
  out[3] = 1.0f;
  if (m_placeholder == nullptr || m_game == nullptr) return;
  m3g_Transform where;
  m_game->getPlaceholderTransform(m_placeholder, 0, &where);
  where.transform(out);
}

void ap_GameSoundEmitter::update(int32_t dt) {
  const int32_t kind = getKind();
  if (kind != Once && kind != Repeated) return;
  ap_Sounds* sound = m_session->getSound();
  if (kind == Once) {
    // Never counted down: a kind-0 sound starts once per (re)start.
    if (m_timer < 1) {
      float at[4];
      getPosition(at);
      if (sound != nullptr) sound->playSoundAtPosition(getFirst(), at);
      m_timer = 100;
    }
    return;
  }
  // The step that runs the timer out does not play: with 10 left and a dt of 16 it becomes -6, and
  // the next update starts the sound.
  if (m_timer >= 1) {
    m_timer -= dt;
    return;
  }
  float at[4];
  getPosition(at);
  const int32_t handle = sound != nullptr ? sound->playAtPosition(getFirst(), getLast(), at) : -1;
  const int32_t length = sound != nullptr ? sound->getDuration(handle) : 0;
  int32_t pause = 0;
  mid_Random* random = m_session->getRandom();
  // Counts the pauses in the range, both ends included, in 64 bits: 200 to 500 gives 301. A
  // reversed range gives zero or less and leaves the pause at 0.
  const int64_t span = static_cast<int64_t>(getPauseMax()) - getPauseMin() + 1;
  // A range wider than an int (a damaged level) would overflow the draw.
  if (span >= 1 && span <= INT32_MAX) {
    ap_IntRange range;
    range.min = getPauseMin();
    range.max = getPauseMax();
    pause = random != nullptr ? range.getRandom(random) : range.min;
  }
  // A sound of 1500 with a pause of 500 sets the timer to 2000. The sum is made in 64 bits and
  // clamped, so a huge pause cannot wrap round to a negative timer.
  const int64_t next = static_cast<int64_t>(length) + pause;
  m_timer = static_cast<int32_t>(next > INT32_MAX ? INT32_MAX : next < INT32_MIN ? INT32_MIN : next);
}
