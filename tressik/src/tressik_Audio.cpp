#include "tressik_Audio.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "tressik_Log.h"

namespace tressik {

std::atomic<Audio*> Audio::instance{nullptr};

namespace {

// The platform's channel number for each channel index.
constexpr ZELB_CHANNEL kPlatformChannel[Audio::kChannelCount] = {0, 1, 2, 3, 4, 5, 6, 7};

}  // namespace

Audio::Audio() {
  instance.store(this);
  ZELB_MEDIA_CONFIG_T config{{1, 2, 2, 6}};
  int result = ZELB_MEDIA_Initialize(&Audio::MediaEventCallback, &config);
  if (result != 0) {
    log_i("[ERROR] NDK SYSTEM Initialization FAILED! [%d]", result);
    // No callback can reach this object: it was never made.
    Audio* self = this;
    instance.compare_exchange_strong(self, nullptr);
    throw std::runtime_error("!!!!!!!!!");
  }
  for (auto& channel : m_channels) {
    channel.buffer.assign(kSoundBufferBytes, 0);
    channel.finished.store(0);
    channel.busy.store(false);
  }
}

Audio::~Audio() {
  ZELB_MEDIA_Finalize();
  Audio* self = this;
  instance.compare_exchange_strong(self, nullptr);
  for (auto& channel : m_channels) channel.queued.reset();
}

void Audio::_play(const boost::intrusive_ptr<qv::IDataProvider>& provider, bool loop, int channel) {
  LogGuard guard("_play");
  Channel& c = m_channels[channel];
  if (c.busy.load()) {
    c.queued = provider;
    c.queuedLoop = loop;
    c.finished.store(1);
    return;
  }
  start(provider, loop, channel);
}

void Audio::start(const boost::intrusive_ptr<qv::IDataProvider>& provider, bool loop, int channel) {
  Channel& c = m_channels[channel];
  c.loop.store(loop);
  if (!provider) throw std::runtime_error("play got empty DataProvider");
  int32_t got = provider->read(c.buffer.data(), kSoundBufferBytes);
  if (got <= 0) {
    // An empty sound ends at once: a looping one would restart for ever
    // and a one-shot one would keep the channel busy with nothing to play.
    c.size.store(0);
    c.position.store(0);
    c.finished.store(1);
    return;
  }
  c.size.store(got);
  c.finished.store(0);
  c.position.store(0);
  c.busy.store(true);
  _PlayEffect(channel);
}

void Audio::_PlayEffect(int channel) {
  LogGuard guard("_PlayEffect");
  Channel& c = m_channels[channel];
  const int32_t size = c.size.load();
  int32_t position = c.position.load();
  if (position >= size) {
    // The guard on size keeps an empty looping sound from restarting for
    // ever (start refuses those anyway).
    if (c.loop.load() && size > 0) {
      c.position.store(0);
      position = 0;
    } else {
      c.finished.store(1);
      return;
    }
  }
  const int32_t length = std::min(kPieceBytes, size - position);
  std::unique_ptr<uint8_t[]> piece(new uint8_t[static_cast<size_t>(length)]);
  std::copy_n(c.buffer.data() + position, length, piece.get());
  c.position.store(position + length);
  ZELB_MEDIA_PlayBuffer(kPlatformChannel[channel], piece.get(), static_cast<uint32_t>(length));
}

void Audio::update() {
  std::lock_guard lock(m_mutex);
  for (int channel = 0; channel < kChannelCount; ++channel) {
    Channel& c = m_channels[channel];
    if (!c.busy.load() && c.queued) {
      boost::intrusive_ptr<qv::IDataProvider> sound = std::move(c.queued);
      c.queued.reset();
      start(sound, c.queuedLoop, channel);
    }
  }
}

void Audio::MediaEventCallback(ZELB_CHANNEL channel, ZELB_CB_MSG message) {
  LogGuard outer("MediaEventCallback");
  LogGuard inner("theMediaEventCallback");
  // The channel number indexes the channels: anything else is not ours.
  if (channel < 0 || channel >= kChannelCount) return;
  Audio* audio = instance.load();
  if (!audio) return;
  Channel& c = audio->m_channels[channel];
  if (message == ZELB_MEDIA_MSG_DONE) {
    c.busy.store(false);
  } else if (message == ZELB_MEDIA_MSG_NEED_DATA) {
    // Only a busy channel is fed: an idle one may be being loaded by the
    // main thread.
    if (c.busy.load() && c.finished.load() == 0) audio->_PlayEffect(channel);
  }
}

}  // namespace tressik
