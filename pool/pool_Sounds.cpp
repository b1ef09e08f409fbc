/*
 * Loads sound data into memory and plays cues from it. The Sounds constructor reads the name list,
 * then each named file, keeping names and buffers at matching indexes. playQue picks one of a
 * cue's file names, has find turn it into a buffer and passes that to Audio; until both of
 * SoundLib's pointers are set it does nothing. readSoundQues fills a cue table from YAML events,
 * setting names and volumes but no files.
 */
#include "pool_Sounds.h"

#include <yaml.h>

#include <algorithm>
#include <cstdlib>

#include "ozm_Error.h"
#include "ozm_Log.h"

namespace pool {

namespace {

// The engine's failure for a stream that ends before its size.
constexpr kw_ozm_tagExceptionType kStreamEndedEarly = 8;

// A size of zero or less gives an empty vector. read may deliver less than asked, so the loop
// continues from where the last piece ended.
std::vector<uint8_t> readWhole(qv::IDataProvider& source) {
  const int64_t size = source.size();
  std::vector<uint8_t> bytes;
  if (size > 0) {
    bytes.resize(static_cast<size_t>(size));
    size_t at = 0;
    while (at < bytes.size()) {
      const int32_t got = source.read(bytes.data() + at, static_cast<int32_t>(bytes.size() - at));
      // Without this stop, a source that ends before its stated size would loop forever.
      if (got <= 0) break;
      at += static_cast<size_t>(got);
    }
    // Cuts off the zero-filled tail that a short read leaves.
    bytes.resize(at);
  }
  return bytes;
}

}  // namespace

Sounds::Sounds(qv::StorageImpl& storage, const std::string& dataDirectory, const std::string& soundDirectory)
    : directory(soundDirectory) {
  boost::intrusive_ptr<qv::IDataProvider> list = storage.openDataSource((dataDirectory + "sounds_list").c_str());
  const std::vector<uint8_t> text = readWhole(*list);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != '\n') ++end;
    std::string line(text.begin() + static_cast<std::ptrdiff_t>(start),
                     text.begin() + static_cast<std::ptrdiff_t>(end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Both vectors grow together, because find uses a name's index to reach its buffer.
    if (!line.empty()) {
      names.push_back(line);
      sources.push_back(std::make_unique<CachedSourceBuffer>());
    }
    // Steps over the newline. For "a.raw\r\nb.raw" start goes 0, 7, 13; the last is past the 12
    // bytes, so the loop ends without needing a final newline.
    start = end + 1;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string path = dataDirectory + directory + "/" + names[i];
    boost::intrusive_ptr<qv::IDataProvider> file = storage.openDataSource(path.c_str());
    // The cast holds because the loop above put only CachedSourceBuffer objects into sources.
    static_cast<CachedSourceBuffer&>(*sources[i]).data = readWhole(*file);
  }
}

int Sounds::largestSize() const {
  int largest = 0;
  for (const auto& source : sources) largest = std::max(largest, source->size());
  return largest;
}

// The buffer stays owned by Sounds, so the caller must not delete it.
audio::SourceBuffer* Sounds::find(const std::string& name) const {
  const auto at = std::find(names.begin(), names.end(), name);
  return at == names.end() ? nullptr : sources[static_cast<size_t>(at - names.begin())].get();
}

void SoundLib::playQue(Que que) {
  // An empty file list must stop here, since the modulo below would divide by zero.
  if (que.files.empty() || !audio || !sounds) return;
  const int index = std::rand() % static_cast<int>(que.files.size());
  ozm_log_internal(2, "index: %d, *begin: %s\n", index, que.files[static_cast<size_t>(index)].c_str());
  audio::SourceBuffer* source = sounds->find(que.files[static_cast<size_t>(index)]);
  if (!source) return;
  try {
    // Repeated plays of a file share one buffer, so it goes back to its beginning first.
    source->rewind();
    audio->play(source, que.loop, que.channel, que.volume);
  } catch (const ozm::Exception& e) {
    // A sound that ends early is dropped quietly; other failures go on to the caller unchanged.
    if (e.type() != kStreamEndedEarly) throw;
  }
}

void readSoundQues(qv::IDataProvider& provider, SoundQues& ques) {
  const std::vector<uint8_t> text = readWhole(provider);
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return;
  // libyaml refuses a null text (an assertion), which an empty file gives.
  static const unsigned char kNothing[1] = {0};
  // libyaml keeps the pointer and does not copy, so text must outlive the parser.
  yaml_parser_set_input_string(&parser, text.empty() ? kNothing : text.data(), text.size());
  // One frame per open collection: whether it is a mapping and, for a
  // mapping, whether its next node is a key.
  struct Frame {
    bool mapping;
    bool expectKey;
  };
  std::vector<Frame> frames;
  std::string cue;
  std::string setting;
  auto depth = [&] {
    return static_cast<int>(std::count_if(frames.begin(), frames.end(), [](const Frame& f) { return f.mapping; }));
  };
  // The nesting is bounded so that a hostile file cannot grow it without end.
  constexpr size_t kMaxNesting = 64;
  for (;;) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) {
      ozm_log_internal(0, "sounds.desc: %s at line %d\n", parser.problem ? parser.problem : "malformed",
                       static_cast<int>(parser.problem_mark.line) + 1);
      break;
    }
    // Kept apart because the event is deleted before the end-of-stream test below reads its type.
    const yaml_event_type_t type = event.type;
    // Whether this node is a key of the mapping it stands in.
    const bool inMapping = !frames.empty() && frames.back().mapping;
    const bool isKey = inMapping && frames.back().expectKey;
    const bool startsNode = type == YAML_SCALAR_EVENT || type == YAML_ALIAS_EVENT || type == YAML_MAPPING_START_EVENT ||
                            type == YAML_SEQUENCE_START_EVENT;
    // Keys and values alternate, and a collection counts once, at its start. In "hit: {volume:
    // 0.8}", "hit" is a key at depth 1, the inner mapping is its value, "volume" is a key at depth
    // 2 and 0.8 its value.
    if (startsNode && inMapping) frames.back().expectKey = !frames.back().expectKey;
    // One open sequence anywhere on the path makes the scalars below it ignored.
    const bool direct = std::all_of(frames.begin(), frames.end(), [](const Frame& f) { return f.mapping; });
    if (type == YAML_SCALAR_EVENT && direct) {
      const std::string value(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length);
      if (depth() == 1 && isKey) {
        cue = value;
        SoundLib::Que& que = ques[cue];
        que = SoundLib::Que();
        que.name = cue;
      } else if (depth() == 2 && isKey) {
        setting = value;
      } else if (depth() == 2 && setting == "volume" && ques.count(cue)) {
        // The count test above keeps this lookup from creating a cue. Text that does not start
        // with a number gives volume 0.
        ques[cue].volume = static_cast<float>(std::strtod(value.c_str(), nullptr));
      }
    }
    if (type == YAML_MAPPING_START_EVENT || type == YAML_SEQUENCE_START_EVENT) {
      if (frames.size() >= kMaxNesting) {
        ozm_log_internal(0, "sounds.desc: nested too deeply\n");
        // The break skips the delete at the loop's end, so the event is released here.
        yaml_event_delete(&event);
        break;
      }
      // A collection used as a key or at the top level names no cue.
      if (depth() == 1 && isKey) cue.clear();
      if (depth() == 2 && isKey) setting.clear();
      frames.push_back({type == YAML_MAPPING_START_EVENT, true});
    } else if (type == YAML_MAPPING_END_EVENT || type == YAML_SEQUENCE_END_EVENT) {
      if (!frames.empty()) frames.pop_back();
      if (depth() <= 1) setting.clear();
      if (depth() == 0) cue.clear();
    }
    yaml_event_delete(&event);
    if (type == YAML_STREAM_END_EVENT) break;
  }
  yaml_parser_delete(&parser);
}

const char* cueHitFile(float power) {
  // The power is compared as a percentage: 0.5 becomes 50 and picks the normal file, and exactly
  // 80 already counts as hard.
  const float p = 100.0f * power;
  if (p < 20.0f) return "sounds/cue_to_ball_easy.raw";
  if (p < 80.0f) return "sounds/cue_to_ball_normal.raw";
  return "sounds/cue_to_ball_hard.raw";
}

}  // namespace pool
