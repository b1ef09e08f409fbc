// The stand-in's media playback: eight channels, each fed piece by piece
// (ZELB_MEDIA_PlayBuffer) or playing a whole file (ZELB_MEDIA_PlayFile),
// played in real time on one media thread that also calls the program's
// media-event callback.
//
// Events of a channel (see zelb/README.md for which program uses which):
//   3      a piece was taken for playing: the channel wants the next one;
//   1      the channel ran dry (its last piece played out, or its file
//          ended): it is idle, and the next piece starts a new sound;
//   0xF000 the channel was stopped with ZELB_MEDIA_Stop.
// A piece is taken when the previous one has played out, so a program that
// answers every 3 with one piece keeps exactly one piece waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MediaDecode.h"
#include "MediaSink.h"
#include "zelb.h"

namespace zelb::media {

constexpr int kChannelCount = 8;
// A channel refuses pieces beyond this many bytes waiting (a program that
// never waits for event 3).
constexpr size_t kMaxQueuedBytes = 64u << 20;
// ZELB_MEDIA_PlayFile reads at most this much of a file.
constexpr size_t kMaxFileBytes = 256u << 20;

// The format of pieces without a container, from the four words a program
// starts the service with: (1, channels, bytes per sample, rate code).
// Rate codes 0..7: 8000, 11025, 12000, 16000, 22050, 32000, 44100 and
// 48000 Hz (the programs' 6 is 44100 Hz). Words the stand-in cannot play
// give 44100 Hz stereo 16-bit.
PcmFormat rawFormatFor(const ZELB_MEDIA_CONFIG_T& config);

class MediaEngine {
 public:
  using Clock = std::chrono::steady_clock;

  static MediaEngine& instance();
  ~MediaEngine();

  // Starts the media thread with the sink the environment asks for.
  void start(ZELB_MEDIA_EVENT_CB_T callback, const ZELB_MEDIA_CONFIG_T& config);
  // Ends playback. When it returns no callback runs any more, except when
  // it is called from the callback itself (then the callback's return ends
  // the thread).
  void stop();

  int playBuffer(int32_t channel, const void* data, uint32_t size);
  int playFile(int32_t channel, const char* path, int32_t plays);
  int stopChannel(int32_t channel);
  int pause(int32_t channel);
  int resume(int32_t channel);

 private:
  struct Channel {
    // Pieces handed over and not yet taken, copied at the call.
    std::deque<std::vector<uint8_t>> pieces;
    size_t queuedBytes = 0;
    // The decoder of the sound being streamed; null until its first piece.
    std::unique_ptr<StreamDecoder> decoder;
    // Decoded samples short of a whole frame.
    std::vector<uint8_t> partialFrame;
    bool unplayableReported = false;
    // A file played by the platform itself.
    bool playingFile = false;
    std::vector<uint8_t> filePcm;
    size_t filePosition = 0;
    PcmFormat fileFormat;
    int32_t plays = 0;  // 0: for ever
    int32_t playsDone = 0;
    // A sound began and its end was not yet reported.
    bool active = false;
    // A block is playing until `until`.
    bool sounding = false;
    Clock::time_point until{};
    bool paused = false;
    Clock::duration pausedLeft{};
    // Bumped by ZELB_MEDIA_Stop: events of the stopped sound not yet
    // delivered are dropped.
    uint64_t generation = 0;
  };
  struct Event {
    int32_t channel;
    int32_t message;
    uint64_t generation;
  };

  MediaEngine() = default;
  void run(std::unique_ptr<MediaSink> sink);
  // Plays what is due on the channel; appends its events to the outbox.
  void step(int index, Clock::time_point now, MediaSink& sink, Clock::time_point& wake);
  void finishSound(int index, int32_t message, MediaSink& sink);
  void resetChannel(Channel& channel);
  bool validChannel(int32_t channel) const { return channel >= 0 && channel < kChannelCount; }

  std::mutex lifecycleMutex_;  // serialises start and stop
  std::mutex mutex_;           // guards everything below; never held while calling out
  std::condition_variable wakeUp_;
  bool running_ = false;
  bool stopping_ = false;
  ZELB_MEDIA_EVENT_CB_T callback_ = nullptr;
  PcmFormat rawFormat_;
  Channel channels_[kChannelCount];
  std::deque<Event> outbox_;
  std::thread thread_;
};

}  // namespace zelb::media
