// The soccer game's sound output: eight PCM channels over the TV's media
// interface. A sound is copied whole into its channel's buffer when it
// starts and handed to the platform in pieces of at most 2048 bytes: the
// first at once, each further one when the platform's media thread asks.
#pragma once

#include <atomic>
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <mutex>
#include <vector>

#include "qv_Storage.h"
#include "zelb.h"

namespace tressik {

class Audio {
 public:
  static constexpr int kChannelCount = 8;
  static constexpr int32_t kSoundBufferBytes = 12582912;
  static constexpr int32_t kPieceBytes = 2048;

  // Starts the TV's media playback; throws std::runtime_error ("!!!!!!!!!")
  // after a log line when the platform refuses. Becomes Audio::instance.
  Audio();
  // Ends media playback before the buffers go: no callback runs after it.
  ~Audio();
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  // Main thread, once a frame: starts queued sounds on idle channels.
  void update();

  // Starts the sound on the channel, or queues it there while the channel
  // is busy (cutting the playing sound off). Call with mutex() held.
  // Throws std::runtime_error for an empty provider.
  void _play(const boost::intrusive_ptr<qv::IDataProvider>& provider, bool loop, int channel);
  // Hands the channel's next piece to the platform.
  void _PlayEffect(int channel);
  // The platform's media-event callback (on its media thread, no lock).
  static void MediaEventCallback(ZELB_CHANNEL channel, ZELB_CB_MSG message);

  // The audio mutex: taken by update and around _play.
  std::mutex& mutex() { return m_mutex; }

  bool isBusy(int channel) const { return m_channels[channel].busy.load(); }

  // The most recently constructed Audio: the callback has no user pointer.
  static std::atomic<Audio*> instance;

 private:
  struct Channel {
    std::vector<uint8_t> buffer;
    // Written by the main thread only while the channel is not busy; read
    // by the callback only while it is. The busy flag hands it over.
    std::atomic<int32_t> size{0};
    std::atomic<bool> loop{false};
    // Advanced by whichever thread sends the piece: the main thread the
    // first, the media thread the rest.
    std::atomic<int32_t> position{0};
    std::atomic<int32_t> finished{0};
    std::atomic<bool> busy{false};
    // Main thread only, under the audio mutex.
    boost::intrusive_ptr<qv::IDataProvider> queued;
    bool queuedLoop = false;
  };

  // _play steps 2 to 5: the channel is idle.
  void start(const boost::intrusive_ptr<qv::IDataProvider>& provider, bool loop, int channel);

  std::mutex m_mutex;
  Channel m_channels[kChannelCount];
};

}  // namespace tressik
