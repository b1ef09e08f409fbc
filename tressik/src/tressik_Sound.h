// Sound cues of the soccer game: gameplay and the menus ask for a sound by
// cue name; a cue names its variant files, whether it loops and its
// channel, and playing it starts one variant, chosen at random, on Audio.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstddef>
#include <string>
#include <vector>

#include "qv_Storage.h"
#include "tressik_Audio.h"

// The sound files the game knows: the lines of "sounds_list" (in the
// working directory), each a file in the sound directory. Read-only after
// construction; no sound data is read until a cue plays.
class Sounds {
 public:
  // A missing "sounds_list" raises the resource loader's exception.
  explicit Sounds(const char* directory);

  // A new provider for "<directory>/<name at index>"; the caller owns the
  // reference. A file that does not open raises the loader's input/output
  // exception (type 8).
  boost::intrusive_ptr<qv::IDataProvider> getSoundDataProviderReal(size_t index) const;

  const std::vector<std::string>& names() const { return m_names; }

 private:
  std::string m_directory;
  std::vector<std::string> m_names;
};

class SoundLib {
 public:
  struct Que {
    std::vector<std::string> files;
    std::string name;
    bool loop = false;
    int channel = 0;
  };

  // Neither is owned: the frame owns the Audio, the asset set the Sounds.
  SoundLib(tressik::Audio* audio, const Sounds* sounds) : m_audio(audio), m_sounds(sounds) {}

  // The cue of that name from the game's table; a name outside the table
  // gives a cue without files (loop off, channel 0).
  static Que getQue(const char* name);

  // Main thread: plays one variant of the cue. A cue without files, a file
  // not in the list, or one that does not open plays nothing.
  void playQue(Que que);

 private:
  tressik::Audio* m_audio;
  const Sounds* m_sounds;
};
