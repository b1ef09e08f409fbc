#include "pool_Audio.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

int CachedSourceBuffer::read(void* buffer, int length) {
  const int count = std::max(0, std::min(length, size() - position));
  if (count > 0) std::memcpy(buffer, data.data() + position, static_cast<size_t>(count));
  position += count;
  return count;
}

std::atomic<AudioImpl*> AudioImpl::instance{nullptr};

AudioImpl::AudioImpl(int size) : bufferSize(std::max(0, size)) {}

AudioImpl::Staging* AudioImpl::takeStaging(int channel) {
  for (Staging& candidate : staging[static_cast<size_t>(channel)]) {
    if (!candidate.busy) {
      candidate.busy = true;
      return &candidate;
    }
  }
  return nullptr;
}

void AudioImpl::sendPiece(int channel) {
  const size_t c = static_cast<size_t>(channel);
  Staging* piece = nullptr;
  int bytes = 0;
  {
    std::lock_guard lock(mutex);
    piece = takeStaging(channel);
    if (!piece) return;
    if (playing[c] && position[c] >= length[c]) {
      if (loop[c] && length[c] > 0) {
        position[c] = 0;
      } else {
        // One block of silence closes every sound.
        playing[c] = 0;
      }
    }
    if (!playing[c]) {
      std::memset(piece->bytes.data(), 0, kPieceBytes);
      bytes = kPieceBytes;
    } else {
      bytes = std::min(kPieceBytes, length[c] - position[c]);
      const uint8_t* from = buffers[c].data() + position[c];
      if (volume[c] < 1.0f) {
        // Below 0 a sample would leave the 16-bit range: silence instead.
        const float scale = std::max(0.0f, volume[c]);
        const int samples = (bytes & ~3) / 2;
        for (int i = 0; i < samples; ++i) {
          int16_t sample;
          std::memcpy(&sample, from + 2 * i, 2);
          sample = static_cast<int16_t>(static_cast<float>(sample) * scale);
          std::memcpy(piece->bytes.data() + 2 * i, &sample, 2);
        }
        // A trailing part of a frame is sent as it is.
        std::memcpy(piece->bytes.data() + 2 * samples, from + 2 * samples, static_cast<size_t>(bytes - 2 * samples));
      } else {
        std::memcpy(piece->bytes.data(), from, static_cast<size_t>(bytes));
      }
      position[c] += bytes;
    }
  }
  // The platform copies the piece before it returns; only then may the
  // staging buffer be filled again.
  ZELB_MEDIA_PlayBuffer(channel, piece->bytes.data(), static_cast<uint32_t>(bytes));
  std::lock_guard lock(mutex);
  piece->busy = false;
}

void AudioImpl::MediaEventCallback(ZELB_CHANNEL channel, ZELB_CB_MSG message) {
  AudioImpl* self = instance.load();
  if (!self || channel < 0 || channel >= kChannels) return;
  if (message == ZELB_MEDIA_MSG_NEED_DATA) {
    // A channel once started keeps receiving pieces: its sound, or silence.
    self->sendPiece(channel);
  } else if (message == ZELB_MEDIA_MSG_STOPPED) {
    std::lock_guard lock(self->mutex);
    self->playing[static_cast<size_t>(channel)] = 0;
  }
}

Audio::Audio(int bufferSize) : impl_(std::make_unique<AudioImpl>(bufferSize)) {
  impl_->buffers.assign(AudioImpl::kChannels, std::vector<uint8_t>(static_cast<size_t>(impl_->bufferSize)));
  const ZELB_MEDIA_CONFIG_T settings{{1, 2, 2, 6}};
  // A failed start leaves the instance that runs (if any) in place.
  if (ZELB_MEDIA_Initialize(&AudioImpl::MediaEventCallback, &settings) != 0) throw std::runtime_error("!!!!!!!!!");
  // No event comes before the first piece is sent.
  AudioImpl::instance.store(impl_.get());
}

Audio::~Audio() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->playing.fill(0);
    impl_->position.fill(0);
  }
  // Returns only when no media callback runs any more.
  ZELB_MEDIA_Finalize();
  AudioImpl::instance.store(nullptr);
}

void Audio::play(audio::SourceBuffer* source, bool loop, int channel, float volume) {
  if (channel < 0 || channel >= AudioImpl::kChannels) throw std::out_of_range("Audio::play: channel");
  AudioImpl& a = *impl_;
  const size_t c = static_cast<size_t>(channel);
  {
    std::lock_guard lock(a.mutex);
    a.volume[c] = volume;
    a.loop[c] = loop;
    if (!source) throw std::runtime_error("play got empty DataProvider");
    source->rewind();
    a.length[c] = std::max(0, source->read(a.buffers[c].data(), a.bufferSize));
    a.playing[c] = 1;
    a.position[c] = 0;
  }
  a.sendPiece(channel);
}

void Audio::playMusic(const char* path, float) {
  if (impl_->musicPlaying) return;
  ZELB_MEDIA_PlayFile(0, path, 0);
  impl_->musicPlaying = true;
}

void Audio::stopMusic() {
  if (!impl_->musicPlaying) return;
  ZELB_MEDIA_Stop(0);
  impl_->musicPlaying = false;
}

void Audio::pause() {
  for (int channel = 0; channel < AudioImpl::kChannels; ++channel) ZELB_MEDIA_Pause(channel);
}

void Audio::resume() {
  for (int channel = 0; channel < AudioImpl::kChannels; ++channel) ZELB_MEDIA_Resume(channel);
}

void Audio::update() { std::lock_guard lock(impl_->mutex); }
