/*
 * Turns the positions of 3D sound sources and of one listener, the spectator, into left and right
 * gains for the sources' players. Controls hold pointers into their owner's vectors, so setting
 * one changes the owner directly. Moving a source recomputes its players at once, while spectator
 * changes are only heard after the manager's update. The manager lists its sources; a dying source
 * takes itself off the list, and a dying manager detaches those that remain.
 */
#include "kwtvAmmsManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "kwtvText.h"
#include "kwtv_MMAPIPlayer.h"
#include "midp/mid_String.h"
#include "midp/mid_StringBuffer.h"
#include "zelb.h"

namespace {

// Both pointers must reach four floats; the w component is copied along with x, y and z.
void ammsCopyVector(float* to, const float* from) { std::memcpy(to, from, 4 * sizeof(float)); }

// The player object behind an interface pointer, when it is one of ours.
kwtv_MMAPIPlayer* ammsPlayerOf(mid_MMAPIPlayer* player) {
  // The class test has to come first, because the static casts below check nothing. The cast goes
  // by way of the underlying object, not straight from the interface pointer.
  if (!com_isInstance<kwtv_MMAPIPlayer>(player)) return nullptr;
  return static_cast<kwtv_MMAPIPlayer*>(static_cast<mid_Object*>(com_referencedOf(player)));
}

}  // namespace

// --- controls ----------------------------------------------------------------

com_ClassInfo* kwtv_AMMSAPILocationControl::getClassInfo() {
  return com_ClassInfo::define<kwtv_AMMSAPILocationControl, mid_AMMSAPILocationControl>("kwtv_AMMSAPILocationControl");
}
com_ClassInfo* kwtv_AMMSAPILocationControl::getClass() const { return getClassInfo(); }

void kwtv_AMMSAPILocationControl::setPosition(const float position[4]) {
  if (m_position == nullptr || position == nullptr) return;
  ammsCopyVector(m_position, position);
  // Called after the copy, since the callback computes from the stored position.
  if (m_onChange != nullptr) m_onChange(m_owner);
}

void kwtv_AMMSAPILocationControl::getPosition(float position[4]) {
  if (m_position != nullptr && position != nullptr) ammsCopyVector(position, m_position);
}

com_ClassInfo* kwtv_AMMSAPIOrientationControl::getClassInfo() {
  return com_ClassInfo::define<kwtv_AMMSAPIOrientationControl, mid_AMMSAPIOrientationControl>(
      "kwtv_AMMSAPIOrientationControl");
}
com_ClassInfo* kwtv_AMMSAPIOrientationControl::getClass() const { return getClassInfo(); }

void kwtv_AMMSAPIOrientationControl::setOrientation(const float front[4], const float above[4]) {
  // Either both vectors change or neither does. They are stored as given, without normalising; the
  // gain computation scales the vector it derives from them.
  if (m_front == nullptr || front == nullptr || above == nullptr) return;
  ammsCopyVector(m_front, front);
  ammsCopyVector(m_above, above);
}

void kwtv_AMMSAPIOrientationControl::getOrientation(float front[4], float above[4]) {
  if (m_front == nullptr || front == nullptr || above == nullptr) return;
  ammsCopyVector(front, m_front);
  ammsCopyVector(above, m_above);
}

com_ClassInfo* kwtv_AMMSAPIDopplerControl::getClassInfo() {
  return com_ClassInfo::define<kwtv_AMMSAPIDopplerControl, mid_AMMSAPIDopplerControl>("kwtv_AMMSAPIDopplerControl");
}
com_ClassInfo* kwtv_AMMSAPIDopplerControl::getClass() const { return getClassInfo(); }

com_ClassInfo* kwtv_AMMSAPIReverbControl::getClassInfo() {
  return com_ClassInfo::define<kwtv_AMMSAPIReverbControl, mid_AMMSAPIReverbControl>("kwtv_AMMSAPIReverbControl");
}
com_ClassInfo* kwtv_AMMSAPIReverbControl::getClass() const { return getClassInfo(); }

com_ClassInfo* kwtv_AMMSAPIVolumeControl::getClassInfo() {
  return com_ClassInfo::define<kwtv_AMMSAPIVolumeControl, mid_MMAPIVolumeControl>("kwtv_AMMSAPIVolumeControl");
}
com_ClassInfo* kwtv_AMMSAPIVolumeControl::getClass() const { return getClassInfo(); }

int32_t kwtv_AMMSAPIVolumeControl::setLevel(int32_t level) {
  // A level of 150 becomes 100 and -5 becomes 0, which also keeps the value within the int8_t the
  // platform call takes. The clamped level is what the caller gets back.
  m_level = std::clamp(level, 0, 100);
  // Target 2 is the TV's main output, as the platform's own volume keys
  // set it.
  uint8_t result = 0;
  ZELB_SYSTEM_SetVolume(0, 2, 0, static_cast<int8_t>(m_level), &result);
  return m_level;
}

// --- spectator ---------------------------------------------------------------

com_ClassInfo* kwtv_AMMSAPISpectator::getClassInfo() {
  return com_ClassInfo::define<kwtv_AMMSAPISpectator, mid_Object, mid_AMMSAPISpectator>("kwtv_AMMSAPISpectator");
}
com_ClassInfo* kwtv_AMMSAPISpectator::getClass() const { return getClassInfo(); }

kwtv_AMMSAPISpectator::kwtv_AMMSAPISpectator() {
  // Changes of the spectator take effect at the next update.
  com_store(&m_location, new kwtv_AMMSAPILocationControl(m_position, nullptr, nullptr));
  com_store(&m_orientation, new kwtv_AMMSAPIOrientationControl(m_front, m_above));
  com_store(&m_doppler, new kwtv_AMMSAPIDopplerControl());
}

kwtv_AMMSAPISpectator::~kwtv_AMMSAPISpectator() {
  // A caller may hold a counted control longer than the spectator lives. The control points into
  // this object's vectors, so it is unbound before the reference is dropped.
  if (m_location != nullptr) m_location->unbind();
  if (m_orientation != nullptr) m_orientation->unbind();
  com_clear(&m_location);
  com_clear(&m_orientation);
  com_clear(&m_doppler);
}

// Hands out the spectator's own control objects, the same ones on each call; an unknown name
// clears the slot.
void kwtv_AMMSAPISpectator::getControl(mid_Object** out, const mid_String* name) {
  if (kwtv_textIs(name, "LocationControl"))
    com_store(out, static_cast<mid_Object*>(m_location));
  else if (kwtv_textIs(name, "OrientationControl"))
    com_store(out, static_cast<mid_Object*>(m_orientation));
  else if (kwtv_textIs(name, "DopplerControl"))
    com_store(out, static_cast<mid_Object*>(m_doppler));
  else
    com_clear(out);
}

// --- sound source ------------------------------------------------------------

com_ClassInfo* kwtv_AMMSAPISoundSource3D::getClassInfo() {
  return com_ClassInfo::define<kwtv_AMMSAPISoundSource3D, mid_Object, mid_AMMSAPISoundSource3D>(
      "kwtv_AMMSAPISoundSource3D");
}
com_ClassInfo* kwtv_AMMSAPISoundSource3D::getClass() const { return getClassInfo(); }

kwtv_AMMSAPISoundSource3D::kwtv_AMMSAPISoundSource3D(kwtvAmmsManager* manager) : m_manager(manager) {
  // The source passes itself as the callback's owner, which is how a position change reaches
  // updateGains.
  com_store(&m_location, new kwtv_AMMSAPILocationControl(m_position, &positionChanged, this));
  com_store(&m_doppler, new kwtv_AMMSAPIDopplerControl());
}

kwtv_AMMSAPISoundSource3D::~kwtv_AMMSAPISoundSource3D() {
  // Leaves the manager's list before anything is released, so that update cannot reach a
  // half-destroyed source. There is no manager to tell once it has detached this source.
  if (m_manager != nullptr) m_manager->unregisterSource(this);
  if (m_location != nullptr) m_location->unbind();
  com_clear(&m_location);
  com_clear(&m_doppler);
}

void kwtv_AMMSAPISoundSource3D::positionChanged(void* source) {
  static_cast<kwtv_AMMSAPISoundSource3D*>(source)->updateGains();
}

void kwtv_AMMSAPISoundSource3D::getControl(mid_Object** out, const mid_String* name) {
  if (kwtv_textIs(name, "LocationControl"))
    com_store(out, static_cast<mid_Object*>(m_location));
  else if (kwtv_textIs(name, "DopplerControl"))
    com_store(out, static_cast<mid_Object*>(m_doppler));
  else
    com_clear(out);
}

void kwtv_AMMSAPISoundSource3D::addPlayer(mid_MMAPIPlayer* player) {
  kwtv_MMAPIPlayer* object = ammsPlayerOf(player);
  // A player of another class still takes a slot, holding null, which updateGains skips.
  if (!m_players.append(PlayerSlot{object})) return;
  // Gains are set right away, so a new player does not wait for the source or the spectator to
  // move.
  if (object != nullptr) setPlayerGains(object);
}

void kwtv_AMMSAPISoundSource3D::removePlayer(mid_MMAPIPlayer* player) {
  kwtv_MMAPIPlayer* object = ammsPlayerOf(player);
  for (int32_t i = 0; i < m_players.size(); ++i) {
    if (m_players[i].player == object) {
      // Replaces one slot with none. Returning at once keeps the loop off the shifted indices and
      // removes only the first match when a player was added twice.
      m_players.window(i, 1, 0);
      return;
    }
  }
}

void kwtv_AMMSAPISoundSource3D::appendDebugText(mid_String** text) {
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer());
  if (!buffer) return;
  // The slot is both input and output: existing text is kept in front, and the result reads like
  // "name, vol = 50, pan = -25".
  if (text != nullptr && *text != nullptr) buffer->append(*text);
  buffer->append(", vol = ");
  buffer->append(m_lastVolume);
  buffer->append(", pan = ");
  buffer->append(m_lastPan);
  buffer->toString(text);
}

void kwtv_AMMSAPISoundSource3D::updateGains() {
  for (int32_t i = 0; i < m_players.size(); ++i)
    if (m_players[i].player != nullptr) setPlayerGains(m_players[i].player);
}

// Computes a distance gain and a pan from the source's and the spectator's current vectors and
// passes them on as two channel gains. After the manager is gone it returns early, so players keep
// the gains they last had.
void kwtv_AMMSAPISoundSource3D::setPlayerGains(kwtv_MMAPIPlayer* player) {
  if (m_manager == nullptr) return;
  const kwtv_AMMSAPISpectator* spectator = m_manager->spectator();
  const float* listener = spectator->position();
  const float* f = spectator->front();
  const float* u = spectator->above();

  float d[4];
  // Points from the listener to the source. The distance below uses x, y and z only.
  for (int i = 0; i < 4; ++i) d[i] = m_position[i] - listener[i];
  const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);

  const auto minimum = static_cast<float>(m_minimumDistance);
  const auto maximum = static_cast<float>(m_maximumDistance);
  // Full volume inside the minimum distance, then a falloff that stops at the maximum. With
  // minimum 10, maximum 100 and roll-off 1, distance 30 gives 10 / (20 + 10) = 0.33, and anything
  // past 100 stays at 10 / (90 + 10) = 0.1 unless muting is on.
  float gain;
  if (minimum > distance)
    gain = 1.0f;
  else if (distance > maximum)
    gain = m_muteBeyondMaximum ? 0.0f : minimum / ((maximum - minimum) * m_rollOff + minimum);
  else
    gain = minimum / ((distance - minimum) * m_rollOff + minimum);
  gain = std::clamp(gain, 0.0f, 1.0f);

  // The cross product front x above points to the listener's right: front (0, 0, -1) and above (0,
  // 1, 0) give (1, 0, 0).
  float right[4] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0], 0.0f};
  const float rightSquared = right[0] * right[0] + right[1] * right[1] + right[2] * right[2];
  // Parallel or zero vectors have no right side; the vector then stays zero, which centres the pan
  // and avoids a division by zero.
  if (rightSquared > 0.0f) {
    const double inverse = 1.0 / std::sqrt(static_cast<double>(rightSquared));
    for (float& c : right) c = static_cast<float>(c * inverse);
  }
  // The direction is normalised over all four components, w included.
  const float directionSquared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3];
  // A source exactly at the listener has no direction, so it keeps the zero vector and plays
  // centred.
  if (directionSquared > 0.0f) {
    const double inverse = 1.0 / std::sqrt(static_cast<double>(directionSquared));
    for (float& c : d) c = static_cast<float>(c * inverse);
  }
  // The dot product of the two unit vectors: 1 for a source fully to the right, 0 straight ahead
  // or behind, -1 fully to the left. The clamp takes off rounding errors that would push a channel
  // gain below zero.
  const float pan = std::clamp(right[0] * d[0] + right[1] * d[1] + right[2] * d[2] + right[3] * d[3], -1.0f, 1.0f);

  // Whole percentages, cut towards zero, kept for appendDebugText: a gain of 0.337 is stored as
  // 33.
  m_lastVolume = static_cast<int32_t>(gain * 100.0f);
  m_lastPan = static_cast<int32_t>(pan * 100.0f);
  float leftGain = gain;
  float rightGain = gain;
  // Only the channel away from the source is lowered. Gain 0.5 with pan -0.25 leaves the left at
  // 0.5 and sets the right to 0.5 * 0.75 = 0.375.
  if (pan < 0.0f) rightGain = gain * (pan + 1.0f);
  if (pan > 0.0f) leftGain = gain * (1.0f - pan);
  // Only sound players take channel gains; for other players just the debug values above change.
  if (com_isInstance<kwtv_MMAPIPlayerSound>(player))
    static_cast<kwtv_MMAPIPlayerSound*>(player)->setGains(leftGain, rightGain);
}

// --- manager -----------------------------------------------------------------

kwtvAmmsManager::kwtvAmmsManager() {
  com_store(&m_volume, new kwtv_AMMSAPIVolumeControl());
  com_store(&m_reverb, new kwtv_AMMSAPIReverbControl());
  com_store(&m_spectator, new kwtv_AMMSAPISpectator());
}

kwtvAmmsManager::~kwtvAmmsManager() {
  // Sources the game still holds compute nothing once the manager is gone.
  for (int32_t i = 0; i < m_sources.size(); ++i) m_sources[i].source->detach();
  m_sources.clear();
  com_clear(&m_volume);
  com_clear(&m_reverb);
  com_clear(&m_spectator);
}

void kwtvAmmsManager::getControl(mid_Object** out, const mid_String* name) {
  if (kwtv_textIs(name, "VolumeControl"))
    com_store(out, static_cast<mid_Object*>(m_volume));
  else if (kwtv_textIs(name, "ReverbControl"))
    com_store(out, static_cast<mid_Object*>(m_reverb));
  else
    com_clear(out);
}

void kwtvAmmsManager::createSoundSource3D(mid_AMMSAPISoundSource3D** out) {
  // Cleared first, so the caller sees null if creation or registration fails.
  com_clear(out);
  com_Ref<kwtv_AMMSAPISoundSource3D> source(new kwtv_AMMSAPISoundSource3D(this));
  // If the list cannot grow, the local reference drops the new source on return, and its
  // destructor finds no slot to remove.
  if (!source || !m_sources.append(SourceSlot{source.get()})) return;
  com_store(out, static_cast<mid_AMMSAPISoundSource3D*>(source.get()));
}

// Called from the source's destructor; a source that is not listed leaves the list unchanged.
void kwtvAmmsManager::unregisterSource(kwtv_AMMSAPISoundSource3D* source) {
  for (int32_t i = 0; i < m_sources.size(); ++i) {
    if (m_sources[i].source == source) {
      m_sources.window(i, 1, 0);
      return;
    }
  }
}

// Has to run after the spectator moves or turns, because its controls carry no change callback;
// until then players keep gains computed for the old listener.
void kwtvAmmsManager::update() {
  // Setting each source's position to itself recomputes its players' gains
  // against the spectator as it is now.
  for (int32_t i = 0; i < m_sources.size(); ++i) m_sources[i].source->updateGains();
}
