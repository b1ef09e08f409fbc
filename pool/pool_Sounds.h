// The program's sound effects: the raw PCM files the list "sounds_list"
// names, loaded whole at start-up; sound cues (a choice of files, a
// channel, a loop flag and a volume) played through Audio; and the per-cue
// settings of "sounds.desc".
//
// Threads: the frame loop thread only; Audio guards its channels itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pool_Audio.h"
#include "qv_Storage.h"

namespace pool {

class Sounds {
 public:
  // Reads `dataDirectory` + "sounds_list" (one file name a line, a
  // trailing carriage return removed, blank lines skipped) and each file
  // from `dataDirectory` + `directory` + "/" + the name. A file that does
  // not open raises the storage's failure.
  Sounds(qv::StorageImpl& storage, const std::string& dataDirectory, const std::string& directory = ".");

  // The largest sound in bytes: the capacity every channel needs.
  int largestSize() const;
  // The source of the first sound of that name; null when none.
  audio::SourceBuffer* find(const std::string& name) const;

  std::vector<std::string> names;
  std::vector<std::unique_ptr<audio::SourceBuffer>> sources;
  std::string directory;
};

class SoundLib {
 public:
  struct Que {
    std::vector<std::string> files;
    std::string name;
    bool loop = false;
    int channel = 0;
    float volume = 1.0f;
  };

  // Plays one of the cue's files, chosen by rand(), on its channel; a file
  // not in the list plays nothing, nor does a cue without files.
  void playQue(Que que);

  Audio* audio = nullptr;
  Sounds* sounds = nullptr;
};

using SoundQues = std::map<std::string, SoundLib::Que>;

// Reads sounds.desc: a mapping of cue names to mappings of settings. Each
// top-level key makes (or resets) that cue; its "volume" setting, read with
// strtod, becomes the cue's volume. Other keys and deeper levels are
// ignored; malformed text ends the read there (one log line).
void readSoundQues(qv::IDataProvider& provider, SoundQues& ques);

// The cue hit's file for a shot of power p (0..1): easy under 0.2, normal
// under 0.8, else hard.
const char* cueHitFile(float power);

}  // namespace pool
