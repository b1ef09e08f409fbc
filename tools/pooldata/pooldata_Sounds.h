// The pool program's sounds, made here: short tones and noise bursts as raw
// 16-bit stereo PCM at 44100 Hz (the format the program opens the media
// channels with), the menu music raw and, where LAME is built in, as MP3;
// and the sound list and cue settings that name them. Deterministic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pooldata {

struct SoundFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// Every sound file, the list "sounds_list" and "sounds.desc".
std::vector<SoundFile> allSounds();

}  // namespace pooldata
