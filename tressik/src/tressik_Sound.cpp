/*
 * Turns a cue name into a sound on an audio channel. getQue copies the cue's files, loop flag and
 * channel from a fixed table; playQue picks one file at random, looks up its place in the name
 * list that Sounds read at construction, opens it and passes it to Audio.
 */
#include "tressik_Sound.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include "StreamDataFile.h"
#include "ozm_Error.h"
#include "ozm_Log.h"
#include "tressik_Log.h"

namespace {

struct CueEntry {
  const char* name;
  std::vector<const char*> files;
  bool loop;
  // Indexes Audio's channels, so it must stay within 0 to 7.
  int channel;
};

// Cues sharing a channel cut each other off; channels 0, 5, 6 and 7 carry
// none.
const std::vector<CueEntry>& cueTable() {
  static const std::vector<CueEntry> table = {
      {"ball_kick", {"ball_1.wav", "ball_2.wav", "ball_3.wav"}, false, 1},
      {"stadium_goal", {"maj_1.wav", "maj_2.wav", "maj_3.wav"}, false, 2},
      {"stadium_miss", {"min_1.wav", "min_2.wav", "min_3.wav"}, false, 2},
      {"stadium_ambient", {"stadium.wav"}, true, 4},
      {"ball_hit_frame", {"beam_1.wav", "beam_2.wav", "beam_3.wav"}, false, 3},
      {"ball_hit_keeper", {"keeper_1.wav", "keeper_2.wav", "keeper_3.wav"}, false, 1},
      {"ball_hit_aim", {"keeper_1.wav", "keeper_2.wav", "keeper_3.wav"}, false, 1},
      {"game_over", {"game_end.wav"}, false, 2},
      {"game_start", {"game_start.wav"}, false, 2},
      {"button", {"button.wav"}, false, 1},
      {"menu_music", {"KW_KolVirt_main_menu_theme.wav"}, true, 4},
      {"short_looped", {"button.wav"}, true, 4},
  };
  return table;
}

}  // namespace

Sounds::Sounds(const char* directory) : m_directory(directory ? directory : "") {
  StreamDataFile list("sounds_list");
  // The order of the list matters: a name's position is the index used to open it.
  for (LinesIterator line(*list.stream), end; line != end; ++line) m_names.push_back(*line);
}

boost::intrusive_ptr<qv::IDataProvider> Sounds::getSoundDataProviderReal(size_t index) const {
  // An index past the list throws std::out_of_range.
  const std::string path = m_directory + "/" + m_names.at(index);
  return qv::StorageImpl::instance()->openDataSource(path.c_str());
}

SoundLib::Que SoundLib::getQue(const char* name) {
  Que que;
  que.name = name ? name : "";
  // An unknown name matches nothing and leaves the file list empty, which playQue ignores.
  for (const CueEntry& entry : cueTable()) {
    if (que.name != entry.name) continue;
    que.files.assign(entry.files.begin(), entry.files.end());
    que.loop = entry.loop;
    que.channel = entry.channel;
    break;
  }
  return que;
}

void SoundLib::playQue(Que que) {
  if (que.files.empty()) return;
  // The check above keeps the divisor from being zero. With three files, a draw of 7 picks index
  // 1.
  const int index = std::rand() % static_cast<int>(que.files.size());
  const std::string& file = que.files[static_cast<size_t>(index)];
  ozm_log_internal(2, "index: %d, *begin: %s\n", index, file.c_str());
  const auto& names = m_sounds->names();
  const auto found = std::find(names.begin(), names.end(), file);
  // A file missing from the list is skipped without a log line.
  if (found == names.end()) return;
  try {
    boost::intrusive_ptr<qv::IDataProvider> provider =
        m_sounds->getSoundDataProviderReal(static_cast<size_t>(std::distance(names.begin(), found)));
    tressik::LogGuard guard("play");
    // Taken after the file is opened, so update waits only for _play, which needs this mutex held.
    std::lock_guard lock(m_audio->mutex());
    m_audio->_play(provider, que.loop, que.channel);
  } catch (const ozm::Exception& error) {
    // The loader logged the failed open; the cue is dropped.
    if (error.type() != KW_OZM_EXCEPTION_IO) throw;
  }
}
