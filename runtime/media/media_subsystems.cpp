/*
 * Plugs the sound, compressed audio and video players into the runtime's tables. The functions
 * here do no media work themselves: they hand function addresses to the kernel side, which then
 * starts and stops the players, pumps them and routes game calls to them. Only the two volume
 * helpers choose between players at run time.
 */
#include "runtime/media/media_subsystems.h"

#include "runtime/kernel/api_table.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/media/audio.h"
#include "runtime/media/media_stream.h"
#include "runtime/media/sound_mixer.h"
#include "runtime/media/video.h"

namespace k7r {

namespace {

// The device's players: 0 sound, 1 compressed audio, 2 video.
int32_t getPlayerVolume(int32_t player) {
  // A number other than 0 or 1 counts as video, here and in setPlayerVolume, so both must number
  // the players alike.
  switch (player) {
    case 0: return getSoundMasterVolume();
    case 1: return getAudioMasterVolume();
    default: return getVideoMasterVolume();
  }
}

void setPlayerVolume(int32_t player, int32_t volume) {
  switch (player) {
    case 0: setSoundMasterVolume(volume); break;
    case 1: setAudioMasterVolume(volume); break;
    default: setVideoMasterVolume(volume); break;
  }
}

}  // namespace

// Start and stop are registered as a pair, since terminateSound frees what the sound player
// gathered after initSound.
void registerMediaSubsystems() {
  setSubsystemOperations(kSubsystemSound, {initSound, terminateSound});
  setSubsystemOperations(kSubsystemAudio, {initAudio, terminateAudio});
  setSubsystemOperations(kSubsystemVideo, {initVideo, terminateVideo});
}

// Fills six entries and leaves the others of the table alone. The sound pump moves sounds on while
// no output thread runs, so without it channels would not end at master volume 0.
void addMediaServices(HostServices& table) {
  table.getMasterVolume = getPlayerVolume;
  table.setMasterVolume = setPlayerVolume;
  table.mediaEventCallback = mediaEventCallback;
  table.soundPump = mixWhenNoOutputThread;
  table.videoPump = videoPoll;
  table.audioPoll = platformAudioPoll;
}

// Each index is written out because the numbers have gaps (282, 468, 469 and 511 are not set
// here). The index, not the order of the lines, ties a function to its entry.
void installMediaApiFunctions() {
  setApiEntryFunction(276, apiEntry(&getAudioProperty));
  setApiEntryFunction(277, apiEntry(&isAudioFormatSupported));
  setApiEntryFunction(278, apiEntry(&isAudioPlaying));
  setApiEntryFunction(279, apiEntry(&pauseAudio));
  setApiEntryFunction(280, apiEntry(&playAudioFile));
  setApiEntryFunction(281, apiEntry(&playAudioFromBuffer));
  setApiEntryFunction(283, apiEntry(&unpauseAudio));
  setApiEntryFunction(284, apiEntry(&setAudioProperty));
  setApiEntryFunction(285, apiEntry(&stopAudio));
  setApiEntryFunction(460, apiEntry(&getSoundChannelProperty));
  setApiEntryFunction(461, apiEntry(&pauseSoundChannel));
  setApiEntryFunction(462, apiEntry(&playSound));
  setApiEntryFunction(463, apiEntry(&setSoundChannelCallback));
  setApiEntryFunction(464, apiEntry(&resumeSoundChannel));
  setApiEntryFunction(465, apiEntry(&setSoundChannelProperty));
  setApiEntryFunction(466, apiEntry(&stopSoundChannel));
  setApiEntryFunction(467, apiEntry(&clearSoundChannelCallbacks));
  setApiEntryFunction(470, apiEntry(&getFreeSoundChannel));
  setApiEntryFunction(471, apiEntry(&getSoundProperty));
  setApiEntryFunction(472, apiEntry(&pauseAllSounds));
  setApiEntryFunction(473, apiEntry(&resumeAllSounds));
  setApiEntryFunction(474, apiEntry(&setSoundProperty));
  setApiEntryFunction(475, apiEntry(&stopAllSounds));
  setApiEntryFunction(505, apiEntry(&getVideoProperty));
  setApiEntryFunction(506, apiEntry(&isVideoCodecSupported));
  setApiEntryFunction(507, apiEntry(&isVideoPlaying));
  setApiEntryFunction(508, apiEntry(&pauseVideo));
  setApiEntryFunction(509, apiEntry(&playVideoFile));
  setApiEntryFunction(510, apiEntry(&playVideoFromMemory));
  setApiEntryFunction(512, apiEntry(&unpauseVideo));
  setApiEntryFunction(513, apiEntry(&setVideoProperty));
  setApiEntryFunction(514, apiEntry(&stopVideo));
}

}  // namespace k7r
