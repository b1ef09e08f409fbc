/*
 * Joins the game's effects, music and listener behind one sound service. Effect calls pass to the
 * effects player, while music runs on one looping MIDI player per track, with at most one marked
 * as playing. The constructor fetches the volume, reverb and listener controls from the platform's
 * managers, and any of them may stay null, so each use checks first. Volume changes reported by
 * the platform come in through onVolumeChanged and are passed on to a single listener.
 */
#include "ap_Sounds.h"

#include <cmath>

#include "ap_APGameCanvas.h"
#include "ap_RES.h"
#include "ap_Settings.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "midp/mid_AMMSAPI.h"
#include "midp/mid_MMAPI.h"
#include "midp/mid_Platform.h"
#include "midp/mid_String.h"

namespace {

// Resource name of the first music track.
constexpr int32_t FirstTrackName = 230;

mid_MediaManager* soundMedia() {
  mid_Platform* platform = mid_Platform::get();
  return platform != nullptr ? platform->getMediaManager() : nullptr;
}

mid_AmmsManager* soundAmms() {
  mid_Platform* platform = mid_Platform::get();
  return platform != nullptr ? platform->getAmmsManager() : nullptr;
}

// Fetches a control by name and casts it to the type of `out`. The slot is cleared first, so it
// stays null when there is no holder, and callers test the result instead of a status.
template <class T, class Holder>
void soundControl(T** out, Holder* holder, const char* name) {
  com_clear(out);
  if (holder == nullptr) return;
  com_Ref<mid_String> text;
  mid_String::create(text.slot(), name);
  com_Ref<mid_Object> control;
  holder->getControl(control.slot(), text.get());
  com_guardedCast(out, control.get());
}

}  // namespace

com_ClassInfo* mid_VolumeChangeListener::getClassInfo() {
  return com_ClassInfo::define<mid_VolumeChangeListener, com_Interface>("mid_VolumeChangeListener");
}

com_ClassInfo* ap_Sounds::getClassInfo() { return com_ClassInfo::define<ap_Sounds, com_Interface>("ap_Sounds"); }

com_ClassInfo* ap_SoundImpl::getClassInfo() {
  return com_ClassInfo::define<ap_SoundImpl, mid_Object, ap_Sounds, mid_VolumeChangeListener>("ap_SoundImpl");
}
com_ClassInfo* ap_SoundImpl::getClass() const { return getClassInfo(); }

// Music is set up before the 3-D part because a platform without an AMMS manager ends the
// constructor early. In that case the volume, reverb and listener controls stay null, and the
// setters only keep their own state.
ap_SoundImpl::ap_SoundImpl(ap_Settings* settings, mid_Random* random) : m_effects(settings, random) {
  com_store(&m_settings, settings);
  if (mid_MediaManager* media = soundMedia()) {
    com_Ref<mid_String> type;
    mid_String::create(type.slot(), "audio/midi");
    for (int32_t i = 0; i < ap_MusicPlayer::TrackCount; ++i) {
      com_Ref<mid_String> name;
      ap_RES::getResName(name.slot(), FirstTrackName + i);
      // A track without a resource name leaves its slot null, and playMusic then treats it as
      // silence.
      if (!name) continue;
      media->createPlayer(&m_music.tracks[i], name.get(), type.get());
      // Prefetching here does the costly preparation ahead of time, so a later start has less
      // delay.
      if (m_music.tracks[i] != nullptr) m_music.tracks[i]->prefetch();
    }
  }
  mid_String::create(&m_locationName, "LocationControl");
  mid_String::create(&m_orientationName, "OrientationControl");
  mid_String::create(&m_dopplerName, "DopplerControl");
  mid_AmmsManager* amms = soundAmms();
  if (amms == nullptr) return;
  // The manager is given this object itself, so the destructor has to withdraw it before anything
  // else is torn down.
  amms->setVolumeChangeListener(this);
  soundControl(&m_volumeControl, amms, "VolumeControl");
  if (m_volumeControl != nullptr) m_volume = m_volumeControl->getLevel();
  soundControl(&m_reverb, amms, "ReverbControl");
  mid_AMMSAPISpectator* spectator = amms->getSpectator();
  com_Ref<mid_AMMSAPIOrientationControl> orientation;
  soundControl(orientation.slot(), spectator, "OrientationControl");
  if (orientation) {
    // The listener faces along +y with +z up, and this is set only once: later updates change its
    // place and velocity, not its direction.
    const float front[4] = {0, 1000.0f, 0, 0};
    const float above[4] = {0, 0, 1000.0f, 0};
    orientation->setOrientation(front, above);
  }
  soundControl(&m_listenerLocation, spectator, "LocationControl");
  soundControl(&m_listenerDoppler, spectator, "DopplerControl");
}

ap_SoundImpl::~ap_SoundImpl() {
  if (mid_AmmsManager* amms = soundAmms()) amms->setVolumeChangeListener(nullptr);
  com_clear(&m_volumeListener);
  com_clear(&m_dopplerName);
  com_clear(&m_orientationName);
  com_clear(&m_locationName);
  com_clear(&m_listenerDoppler);
  com_clear(&m_listenerLocation);
  com_clear(&m_reverb);
  com_clear(&m_volumeControl);
  // The music closes here; the effects player goes with its member.
  stopMusic();
  // Every track is closed before its count is dropped, and after stopMusic, which still needs the
  // player in the slot.
  for (mid_MMAPIPlayer* track : m_music.tracks)
    if (track != nullptr) track->close();
  for (mid_MMAPIPlayer*& track : m_music.tracks) com_clear(&track);
  com_clear(&m_settings);
}

// The effect calls below return the effects player's handles unchanged, so a handle from any play
// call fits stop, getDuration, getSoundId and getSoundSource.
int32_t ap_SoundImpl::play(int32_t first, int32_t last) { return m_effects.play(first, last); }
int32_t ap_SoundImpl::playSound(int32_t id) { return m_effects.playSound(id); }
int32_t ap_SoundImpl::playAtPosition(int32_t first, int32_t last, const float position[3]) {
  return m_effects.playAtPosition(first, last, position);
}
int32_t ap_SoundImpl::playSoundAtPosition(int32_t id, const float position[3]) {
  return m_effects.playSoundAtPosition(id, position);
}
int32_t ap_SoundImpl::playAt(int32_t first, int32_t last, ap_SoundEmitter* emitter) {
  return m_effects.playAt(first, last, emitter);
}
int32_t ap_SoundImpl::playSoundAt(int32_t id, ap_SoundEmitter* emitter) { return m_effects.playSoundAt(id, emitter); }
void ap_SoundImpl::stopAll() { m_effects.stopAll(); }
void ap_SoundImpl::stop(int32_t handle) { m_effects.stop(handle); }
void ap_SoundImpl::pauseAll() { m_effects.pauseAll(); }
void ap_SoundImpl::resumeAll() { m_effects.resumeAll(); }
void ap_SoundImpl::load(int32_t id) { m_effects.load(id); }
void ap_SoundImpl::unload(int32_t id) { m_effects.unload(id); }
void ap_SoundImpl::dumpChannels(mid_StringBuffer* buffer) { m_effects.dumpChannels(buffer); }
void ap_SoundImpl::update() { m_effects.update(); }
int32_t ap_SoundImpl::getDuration(int32_t handle) { return m_effects.getDuration(handle); }
int32_t ap_SoundImpl::getSoundId(int32_t handle) { return m_effects.getSoundId(handle); }
void ap_SoundImpl::getSoundSource(mid_AMMSAPISoundSource3D** out, int32_t handle) {
  m_effects.getSoundSource(out, handle);
}

// Takes the place in scene units and sends it in thousandths, the scale the emitters use too, so
// distances between listener and sources agree. The velocity comes from the difference to the
// place of the previous call.
void ap_SoundImpl::setListenerPosition(const float position[3]) {
  const float p[4] = {1000.0f * position[0], 1000.0f * position[1], 1000.0f * position[2], 1.0f};
  if (m_listenerLocation != nullptr) m_listenerLocation->setPosition(p);
  // The canvas never updates with a step below 1 ms; before its first
  // update the step is 0, which would make the velocity infinite.
  const int32_t step = ap_GameClock::frameDelta > 0 ? ap_GameClock::frameDelta : 1;
  const float k = 1000.0f / static_cast<float>(step);
  float v[4];
  // The previous place is stored even when the velocity is dropped below, so after a jump the next
  // call measures from the new place and not across the jump again.
  for (int32_t i = 0; i < 4; ++i) {
    v[i] = k * (p[i] - m_previous[i]);
    m_previous[i] = p[i];
  }
  const float squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  // Above 70 scene units a second the move is taken as a jump, and the Doppler control keeps the
  // velocity it had.
  if (std::sqrt(squared) > 70000.0f) return;
  if (std::sqrt(squared) > 10000.0f) {
    // Speeds between 10000 and 70000 are scaled down to 10000 with their direction kept. x counts
    // towards the length though it isn't sent: for v = (12000, 16000, 0) n is 20000, and v[1]
    // becomes 8000.
    const float n = std::sqrt(squared + v[3] * v[3]);
    v[1] = 10000.0f * v[1] / n;
    v[2] = 10000.0f * v[2] / n;
  }
  const float sent[4] = {0, v[1], v[2], 0};
  if (m_listenerDoppler != nullptr) m_listenerDoppler->setVelocity(sent);
}

// Both ends are included, so 5 to 7 loads three effects. NoSound at either end marks an empty
// range, and so does a first above last, since the loop then doesn't run.
void ap_SoundImpl::loadRange(int32_t first, int32_t last) {
  if (first == ap_SoundEffectsPlayer::NoSound || last == ap_SoundEffectsPlayer::NoSound) return;
  for (int32_t id = first; id <= last; ++id) m_effects.load(id);
}

void ap_SoundImpl::unloadRange(int32_t first, int32_t last) {
  if (first == ap_SoundEffectsPlayer::NoSound || last == ap_SoundEffectsPlayer::NoSound) return;
  for (int32_t id = first; id <= last; ++id) m_effects.unload(id);
}

// Asking for the track already playing leaves it running without a restart. Any other value stops
// the current music first, so an index out of range or a track without a player ends in silence.
void ap_SoundImpl::playMusic(int32_t track) {
  if (track == m_music.playing) return;
  stopMusic();
  if (track < 0 || track >= ap_MusicPlayer::TrackCount) return;
  mid_MMAPIPlayer* player = m_music.tracks[track];
  if (player == nullptr) return;
  // A count of -1 repeats without end. It has to be set before start, because MMAPI refuses to
  // change the loop count of a started player.
  player->setLoopCount(-1);
  player->start();
  m_music.playing = track;
}

void ap_SoundImpl::stopMusic() {
  // TrackCount stands for no music. It is one past the last track, so it must be ruled out before
  // it is used as an index.
  if (m_music.playing == ap_MusicPlayer::TrackCount) return;
  if (mid_MMAPIPlayer* player = m_music.tracks[m_music.playing]) player->stop();
  m_music.playing = ap_MusicPlayer::TrackCount;
}

void ap_SoundImpl::stopEverything() {
  stopAll();
  stopMusic();
}

// Without a volume control the level is just remembered, and getVolume gives it back.
void ap_SoundImpl::setVolume(int32_t level) {
  if (level == m_volume) return;
  if (m_volumeControl != nullptr) m_volumeControl->setLevel(level);
  m_volume = level;
}

int32_t ap_SoundImpl::getVolume() { return m_volumeControl != nullptr ? m_volumeControl->getLevel() : m_volume; }

void ap_SoundImpl::applyAudioSetting() {
  // Missing settings leave the channels unswapped, unlike the 3-D flag in setReverbPreset, which
  // counts as on without settings.
  if (mid_MediaManager* media = soundMedia())
    media->setChannelSwap(m_settings != nullptr && m_settings->channelSwap != 0);
}

// Sets the platform's reverb and the effects player's preset together, so that the two agree on
// whether an environment is active. With 5 platform presets, 0 to 4 are chosen by name, while 5, a
// negative value or NoReverb turns the reverb off.
void ap_SoundImpl::setReverbPreset(int32_t preset) {
  const bool on = m_settings == nullptr || m_settings->sound3D != 0;
  // Past the platform's presets there is no environment to choose: the
  // reverb goes off as when there are none.
  if (on && preset != ap_SoundEffectsPlayer::NoReverb && m_reverb != nullptr && preset >= 0 &&
      preset < m_reverb->getPresetCount()) {
    com_Ref<mid_String> name;
    m_reverb->getPresetName(name.slot(), preset);
    m_reverb->setPreset(name.get());
    m_reverb->setEnabled(true);
    m_effects.setReverbPreset(preset);
    return;
  }
  if (m_reverb != nullptr) m_reverb->setEnabled(false);
  m_effects.setReverbPreset(ap_SoundEffectsPlayer::NoReverb);
}

void ap_SoundImpl::setVolumeListener(mid_VolumeChangeListener* listener) { com_store(&m_volumeListener, listener); }

// Without a listener the change is neither logged nor passed on. The logged level is read from the
// control when there is one, because m_volume only follows setVolume.
void ap_SoundImpl::onVolumeChanged() {
  if (m_volumeListener == nullptr) return;
  com_LogStream::get(com_LogStream::Information)
      .write("onVolumeChanged(")
      .write(m_volumeControl != nullptr ? m_volumeControl->getLevel() : m_volume)
      .write(")\n");
  m_volumeListener->onVolumeChanged();
}
