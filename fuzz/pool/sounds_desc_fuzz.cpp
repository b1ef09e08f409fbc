// Any bytes as sounds.desc: the reader must end on every input and give
// each cue it names the defaults or a volume read from the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pool_Sounds.h"
#include "pool_Yaml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pool::DataSource source(data, static_cast<uint32_t>(size));
  pool::SoundQues ques;
  pool::readSoundQues(source, ques);
  for (const auto& [name, que] : ques) {
    if (!que.files.empty() || que.loop || que.channel != 0) std::abort();
  }
  return 0;
}
