/*
 * Gives a moving point its sounds. Playing goes out through a sound service, which hands back each
 * channel's handle through addChannel and withdraws it through removeChannel. The handle list
 * links the two directions: setTransform walks it to send every followed source the new place and
 * a velocity, and stopAll walks it to end them.
 */
#include "ap_SoundEmitter.h"

#include <cmath>

#include "ap_APGameCanvas.h"
#include "ap_Midlet.h"
#include "ap_Sounds.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_AMMSAPI.h"
#include "midp/mid_String.h"

com_ClassInfo* ap_SoundEmitter::getClassInfo() {
  return com_ClassInfo::define<ap_SoundEmitter, mid_Object>("ap_SoundEmitter");
}
com_ClassInfo* ap_SoundEmitter::getClass() const { return getClassInfo(); }

ap_SoundEmitter::ap_SoundEmitter(ap_Sounds* sounds) : m_sounds(sounds) {
  mid_String::create(&m_locationName, "LocationControl");
  mid_String::create(&m_dopplerName, "DopplerControl");
  m_handles.allocate(10);
}

ap_SoundEmitter::~ap_SoundEmitter() {
  stopAll();
  m_handles.clear();
  m_handles.trimToSize();
  com_clear(&m_dopplerName);
  com_clear(&m_locationName);
}

ap_Sounds* ap_SoundEmitter::sounds() const {
  if (m_sounds != nullptr) return m_sounds;
  ap_Midlet* midlet = ap_Midlet::getInstance();
  return midlet != nullptr ? midlet->getSound() : nullptr;
}

int32_t ap_SoundEmitter::play(int32_t first, int32_t last) {
  ap_Sounds* service = sounds();
  if (service == nullptr) return -1;
  // The emitter holds a count on itself during the call, so a service that takes and drops the
  // last other count can't destroy it midway.
  com_Ref<ap_SoundEmitter> self(this);
  return service->playAt(first, last, this);
}

int32_t ap_SoundEmitter::playSound(int32_t id) {
  ap_Sounds* service = sounds();
  if (service == nullptr) return -1;
  com_Ref<ap_SoundEmitter> self(this);
  return service->playSoundAt(id, this);
}

void ap_SoundEmitter::stopAll() {
  ap_Sounds* service = sounds();
  // Stopping may call back into removeChannel and shrink the list, so the walk runs from the end
  // and checks the size again.
  for (int32_t i = m_handles.size() - 1; i >= 0; --i) {
    if (i >= m_handles.size()) continue;
    const int32_t handle = m_handles[i];
    if (service != nullptr) service->stop(handle);
    // A stale handle (its channel ended) is not withdrawn by the player.
    if (i < m_handles.size() && m_handles[i] == handle) m_handles.window(i, 1, 0);
  }
}

void ap_SoundEmitter::setTransform(const m3g_Transform* transform) {
  // The old place must be saved before the new one is written, since updateChannel takes the
  // velocity from their difference. Elements 3, 7 and 11 are the translation column of the
  // row-major matrix.
  for (int32_t i = 0; i < 4; ++i) m_previous[i] = m_current[i];
  m_current[0] = 1000.0f * *transform->get(3);
  m_current[1] = 1000.0f * *transform->get(7);
  m_current[2] = 1000.0f * *transform->get(11);
  m_current[3] = 1.0f;
  for (int32_t i = 0; i < m_handles.size(); ++i) updateChannel(m_handles[i]);
}

void ap_SoundEmitter::addChannel(int32_t handle) {
  // A new channel is placed at once instead of waiting for the next setTransform.
  m_handles.append(handle);
  updateChannel(handle);
}

void ap_SoundEmitter::removeChannel(int32_t handle) {
  for (int32_t i = 0; i < m_handles.size(); ++i) {
    if (m_handles[i] == handle) {
      m_handles.window(i, 1, 0);
      return;
    }
  }
}

void ap_SoundEmitter::updateChannel(int32_t handle) {
  ap_Sounds* service = sounds();
  if (service == nullptr) return;
  com_Ref<mid_AMMSAPISoundSource3D> source;
  service->getSoundSource(source.slot(), handle);
  if (!source) return;
  com_Ref<mid_Object> control;
  source->getControl(control.slot(), m_locationName);
  com_Ref<mid_AMMSAPILocationControl> location;
  com_guardedCast(location.slot(), control.get());
  if (location) location->setPosition(m_current);
  // The canvas never updates with a step below 1 ms; before its first
  // update the step is 0, which would make the velocity infinite.
  const int32_t step = ap_GameClock::frameDelta > 0 ? ap_GameClock::frameDelta : 1;
  // Positions are in thousandths and the step in milliseconds, so k gives thousandths per second:
  // a move of 500 in 20 ms has k = 50 and a speed of 25000.
  const float k = 1000.0f / static_cast<float>(step);
  float v[4];
  for (int32_t i = 0; i < 4; ++i) v[i] = k * (m_current[i] - m_previous[i]);
  const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Faster than 70 scene units a second counts as a jump: the place is already sent, but the
  // Doppler control keeps its former velocity.
  if (speed > 70000.0f) return;
  source->getControl(control.slot(), m_dopplerName);
  com_Ref<mid_AMMSAPIDopplerControl> doppler;
  com_guardedCast(doppler.slot(), control.get());
  if (doppler) doppler->setVelocity(v);
}
