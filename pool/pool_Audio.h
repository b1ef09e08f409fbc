// Sound effects streamed to the TV's media channels in 4096-byte pieces.
// A sound is copied whole into its channel's buffer when it starts; the
// first piece goes out at once and the platform's media-event callback asks
// for each further one on its own thread. Channel 0 plays the music file
// through the platform itself.
//
// Threads: the frame's handlers call play, playMusic, stopMusic, pause,
// resume and update, one at a time; the platform calls MediaEventCallback
// on its media thread. One mutex guards the channels' fields and is never
// held across a platform call. A piece is handed to the platform from a
// staging buffer that nobody refills until the platform has copied it: each
// channel has two, so the frame thread and the media thread may each be in
// the middle of a hand-over on the same channel.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "zelb.h"

namespace audio {

// A rewindable byte source.
class SourceBuffer {
 public:
  virtual ~SourceBuffer() = default;
  virtual int size() = 0;
  virtual void rewind() = 0;
  // Copies up to `length` bytes from the current position; the count.
  virtual int read(void* buffer, int length) = 0;
};

}  // namespace audio

// A whole sound in memory.
class CachedSourceBuffer : public audio::SourceBuffer {
 public:
  int size() override { return static_cast<int>(data.size()); }
  void rewind() override { position = 0; }
  int read(void* buffer, int length) override;

  std::vector<uint8_t> data;
  int position = 0;
};

class AudioImpl {
 public:
  static constexpr int kChannels = 8;
  static constexpr int kPieceBytes = 4096;

  explicit AudioImpl(int bufferSize);

  // The platform's media events: 3 asks for the channel's next piece,
  // 0xF000 says the channel was stopped.
  static void MediaEventCallback(ZELB_CHANNEL channel, ZELB_CB_MSG message);
  // The callback has no user pointer: it finds the one instance here.
  static std::atomic<AudioImpl*> instance;

  // Hands the channel's next piece (or a piece of silence once the sound
  // has ended) to the platform.
  void sendPiece(int channel);

  bool musicPlaying = false;
  int bufferSize;

  // One staging buffer of a channel and whether a hand-over uses it.
  struct Staging {
    std::array<uint8_t, kPieceBytes> bytes{};
    bool busy = false;
  };
  std::array<std::array<Staging, 2>, kChannels> staging{};
  std::vector<std::vector<uint8_t>> buffers;
  std::array<int, kChannels> playing{};
  std::array<int, kChannels> length{};
  std::array<int, kChannels> position{};
  std::array<bool, kChannels> loop{};
  std::array<float, kChannels> volume{};
  std::mutex mutex;

 private:
  // Under the mutex: a staging buffer no hand-over uses, marked busy; null
  // when both are (never with the two threads that send).
  Staging* takeStaging(int channel);
};

class Audio {
 public:
  // bufferSize: the largest sound any channel holds; longer ones are cut.
  // Throws std::runtime_error when the media service does not start.
  explicit Audio(int bufferSize);
  ~Audio();
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  // Starts the source on the channel (0..7) at once, replacing what it
  // played. A null source throws std::runtime_error.
  void play(audio::SourceBuffer* source, bool loop, int channel, float volume);
  // The music file on channel 0, once until stopMusic.
  void playMusic(const char* path, float volume);
  void stopMusic();
  void pause();
  void resume();
  // Waits for a media callback that is filling a piece.
  void update();

  AudioImpl& impl() { return *impl_; }

 private:
  std::unique_ptr<AudioImpl> impl_;
};
