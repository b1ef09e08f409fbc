/*
 * Plays the channels in real time on one media thread. The public calls change channel state under
 * mutex_ and, where needed, wake the thread. run then calls step for each channel, which hands due
 * samples to the sink, notes in until when they will have played out, and puts events in the
 * outbox. run delivers these with mutex_ released, so the callback can call back into the engine.
 * Stopping a channel raises its generation, which voids its older events. lifecycleMutex_ is taken
 * before mutex_.
 */
#include "MediaEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform.h"

namespace zelb::media {

namespace {

constexpr uint32_t kRateCodes[] = {8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000};
// A file is played in blocks of this many bytes (whole frames).
constexpr size_t kFileBlockBytes = 4096;
// A block that follows its predecessor this closely starts where that one
// ended, so the device gets an unbroken stream.
constexpr auto kContinuityWindow = std::chrono::milliseconds(20);

MediaEngine::Clock::duration playTime(size_t bytes, uint32_t bytesPerSecond) {
  // A rate of 0 gives no time instead of a division by zero. 4096 bytes at 176400 a second give
  // about 23.2 ms.
  if (bytesPerSecond == 0) return {};
  return std::chrono::duration_cast<MediaEngine::Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / bytesPerSecond));
}

}  // namespace

PcmFormat rawFormatFor(const ZELB_MEDIA_CONFIG_T& config) {
  PcmFormat format;
  const int32_t channels = config.value[1];
  const int32_t bytesPerSample = config.value[2];
  const int32_t rateCode = config.value[3];
  // One word out of range discards them all, so no half-set format gets out. The words (1, 2, 2,
  // 6) give 2 channels, 16 bits and 44100 Hz; the first is not looked at.
  if (channels < 1 || channels > 8 || bytesPerSample < 1 || bytesPerSample > 4 || rateCode < 0 ||
      rateCode >= static_cast<int32_t>(std::size(kRateCodes)))
    return format;
  format.channels = static_cast<uint16_t>(channels);
  format.bitsPerSample = static_cast<uint16_t>(bytesPerSample * 8);
  format.rate = kRateCodes[rateCode];
  return format;
}

MediaEngine& MediaEngine::instance() {
  static MediaEngine engine;
  return engine;
}

MediaEngine::~MediaEngine() { stop(); }

// Expects a stopped engine: joining a thread that was not told to stop would wait for ever.
void MediaEngine::start(ZELB_MEDIA_EVENT_CB_T callback, const ZELB_MEDIA_CONFIG_T& config) {
  std::lock_guard lifecycle(lifecycleMutex_);
  if (thread_.joinable()) {
    // A stop from inside the callback left the thread to end by itself.
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  {
    std::lock_guard lock(mutex_);
    for (auto& channel : channels_) {
      resetChannel(channel);
      // Generations can restart at 0 because the outbox is emptied under the same lock; an old
      // event could otherwise match again.
      channel.generation = 0;
    }
    outbox_.clear();
    callback_ = callback;
    rawFormat_ = rawFormatFor(config);
    stopping_ = false;
    running_ = true;
  }
  // The sink is built here in the caller's thread, then owned by the media thread and destroyed
  // when that ends.
  thread_ = std::thread([this, sink = makeSinkFromEnvironment()]() mutable { run(std::move(sink)); });
}

void MediaEngine::stop() {
  std::lock_guard lifecycle(lifecycleMutex_);
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
    stopping_ = true;
    callback_ = nullptr;
  }
  wakeUp_.notify_all();
  // mutex_ is free again here, because run must take it after a callback before it can see
  // stopping_. A thread cannot join itself, hence the test.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// Needs mutex_ held. generation is left alone: stopChannel raises it itself, and playFile lets
// events already queued go out.
void MediaEngine::resetChannel(Channel& channel) {
  channel.pieces.clear();
  channel.queuedBytes = 0;
  channel.decoder.reset();
  channel.partialFrame.clear();
  channel.unplayableReported = false;
  channel.playingFile = false;
  channel.filePcm.clear();
  channel.filePcm.shrink_to_fit();
  channel.filePosition = 0;
  channel.plays = channel.playsDone = 0;
  channel.active = false;
  channel.sounding = false;
  channel.paused = false;
  channel.pausedLeft = {};
}

int MediaEngine::playBuffer(int32_t channel, const void* data, uint32_t size) {
  if (!validChannel(channel) || !data || size == 0) return ZELB_ERR_INVALID_ARG;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return ZELB_ERR_FAILED;
    Channel& c = channels_[channel];
    // Tested before the file is dropped, so a refused piece leaves a playing file alone.
    if (c.queuedBytes + size > kMaxQueuedBytes) return ZELB_ERR_FAILED;
    if (c.playingFile) {
      // A program's own pieces replace the file the platform was playing.
      c.playingFile = false;
      c.filePcm.clear();
      c.sounding = false;
      c.active = false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    c.pieces.emplace_back(bytes, bytes + size);
    c.queuedBytes += size;
  }
  wakeUp_.notify_all();
  return ZELB_OK;
}

int MediaEngine::playFile(int32_t channel, const char* path, int32_t plays) {
  if (!validChannel(channel) || !path) return ZELB_ERR_INVALID_ARG;
  PcmFormat raw;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return ZELB_ERR_FAILED;
    raw = rawFormat_;
  }
  // Read and decode outside the lock: the media thread goes on meanwhile.
  std::vector<uint8_t> bytes;
  if (std::FILE* file = std::fopen(path, "rb")) {
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0 && bytes.size() < kMaxFileBytes)
      bytes.insert(bytes.end(), block, block + std::min(got, kMaxFileBytes - bytes.size()));
    std::fclose(file);
  } else {
    std::fprintf(stderr, "zelb: media file %s does not open\n", path);
    return ZELB_ERR_INVALID_ARG;
  }
  PcmFormat format;
  std::vector<uint8_t> pcm;
  std::string reason;
  if (!decodeWholeFile(bytes, raw, format, pcm, reason)) {
    std::fprintf(stderr, "zelb: media file %s: %s\n", path, reason.c_str());
    return ZELB_ERR_INVALID_ARG;
  }
  // Cuts to whole frames: 10 bytes of 16-bit stereo, 4 a frame, become 8.
  pcm.resize(pcm.size() / format.bytesPerFrame() * format.bytesPerFrame());
  {
    std::lock_guard lock(mutex_);
    // Asked again, since the engine may have been stopped while the file was decoded.
    if (!running_) return ZELB_ERR_FAILED;
    Channel& c = channels_[channel];
    // A paused channel stays paused across the reset, and the file then starts with resume.
    const bool paused = c.paused;
    resetChannel(c);
    c.paused = paused;
    c.playingFile = true;
    c.filePcm = std::move(pcm);
    c.fileFormat = format;
    c.plays = plays > 0 ? plays : 0;
    c.active = true;
  }
  wakeUp_.notify_all();
  return ZELB_OK;
}

int MediaEngine::stopChannel(int32_t channel) {
  if (!validChannel(channel)) return ZELB_ERR_INVALID_ARG;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return ZELB_ERR_FAILED;
    Channel& c = channels_[channel];
    const bool hadSound = c.active || !c.pieces.empty();
    resetChannel(c);
    // Raised before the event is queued: waiting events of the stopped sound no longer match,
    // while the STOPPED event carries the new number and gets through.
    ++c.generation;
    if (hadSound) outbox_.push_back({channel, ZELB_MEDIA_MSG_STOPPED, c.generation});
  }
  wakeUp_.notify_all();
  return ZELB_OK;
}

int MediaEngine::pause(int32_t channel) {
  if (!validChannel(channel)) return ZELB_ERR_INVALID_ARG;
  std::lock_guard lock(mutex_);
  if (!running_) return ZELB_ERR_FAILED;
  Channel& c = channels_[channel];
  if (c.paused) return ZELB_OK;
  c.paused = true;
  // Keeps what is left of the block, at least 0. With 30 ms left, resume sets until to its own
  // time plus 30 ms.
  if (c.sounding) c.pausedLeft = std::max(Clock::duration::zero(), c.until - Clock::now());
  return ZELB_OK;
}

int MediaEngine::resume(int32_t channel) {
  if (!validChannel(channel)) return ZELB_ERR_INVALID_ARG;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return ZELB_ERR_FAILED;
    Channel& c = channels_[channel];
    if (!c.paused) return ZELB_OK;
    c.paused = false;
    if (c.sounding) c.until = Clock::now() + c.pausedLeft;
  }
  // A paused channel gives run no wake time, so without this the thread could sleep on.
  wakeUp_.notify_all();
  return ZELB_OK;
}

void MediaEngine::finishSound(int index, int32_t message, MediaSink& sink) {
  Channel& c = channels_[index];
  c.active = false;
  c.decoder.reset();
  c.partialFrame.clear();
  c.unplayableReported = false;
  c.playingFile = false;
  c.filePcm.clear();
  outbox_.push_back({index, message, c.generation});
  sink.endOfSound(index);
}

void MediaEngine::step(int index, Clock::time_point now, MediaSink& sink, Clock::time_point& wake) {
  Channel& c = channels_[index];
  if (c.paused) return;
  if (c.sounding && now < c.until) {
    wake = std::min(wake, c.until);
    return;
  }
  // If a block ended at 100 ms and the thread wakes at 103, the next one counts from 100, so
  // lateness does not add up. From 20 ms on it counts from now.
  const Clock::time_point start = c.sounding && now - c.until < kContinuityWindow ? c.until : now;
  c.sounding = false;

  if (c.playingFile) {
    const uint32_t frameBytes = c.fileFormat.bytesPerFrame();
    if (c.filePosition >= c.filePcm.size()) {
      ++c.playsDone;
      // With plays at 2, the first end makes playsDone 1 and rewinds, the second makes it 2 and
      // finishes. Empty PCM finishes even when plays is 0, as there is nothing to repeat.
      if (c.filePcm.empty() || (c.plays != 0 && c.playsDone >= c.plays)) {
        finishSound(index, ZELB_MEDIA_MSG_DONE, sink);
        wake = now;
        return;
      }
      c.filePosition = 0;
    }
    // With 6-byte frames a block is 682 * 6 = 4092 bytes; the last one may be shorter.
    const size_t block = std::min(kFileBlockBytes / frameBytes * frameBytes, c.filePcm.size() - c.filePosition);
    sink.play(index, c.fileFormat, c.filePcm.data() + c.filePosition, block);
    c.filePosition += block;
    c.sounding = true;
    c.until = start + playTime(block, c.fileFormat.rate * frameBytes);
    wake = std::min(wake, c.until);
    return;
  }

  if (!c.pieces.empty()) {
    std::vector<uint8_t> piece = std::move(c.pieces.front());
    c.pieces.pop_front();
    c.queuedBytes -= piece.size();
    if (!c.decoder) c.decoder = makeStreamDecoder(piece.data(), piece.size(), rawFormat_);
    // pcm is the channel's partialFrame itself, so the leftover of the last piece stands before
    // the new samples: of 10 bytes at 4 a frame, 8 play and 2 wait.
    std::vector<uint8_t>& pcm = c.partialFrame;
    c.decoder->feed(piece.data(), piece.size(), pcm);
    Clock::duration length{};
    if (c.decoder->playable()) {
      const PcmFormat format = c.decoder->format();
      const uint32_t frameBytes = format.bytesPerFrame();
      const size_t whole = pcm.size() / frameBytes * frameBytes;
      if (whole > 0) {
        sink.play(index, format, pcm.data(), whole);
        pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(whole));
        length = playTime(whole, format.rate * frameBytes);
      }
    } else {
      if (!c.unplayableReported) {
        std::fprintf(stderr, "zelb: media channel %d: sound not decodable, played silent\n", index);
        c.unplayableReported = true;
      }
      pcm.clear();
      length = playTime(piece.size(), kOpaqueByteRate);
    }
    c.active = true;
    c.sounding = true;
    c.until = start + length;
    wake = std::min(wake, c.until);
    // Queued as the piece starts, which gives the program the piece's length to deliver the next.
    // A piece that yielded no whole frame has length 0, so the next is due at once.
    outbox_.push_back({index, ZELB_MEDIA_MSG_NEED_DATA, c.generation});
    return;
  }

  // Reached when the last piece has played out and none waits; finishSound clears active, so DONE
  // comes once per sound.
  if (c.active) finishSound(index, ZELB_MEDIA_MSG_DONE, sink);
}

void MediaEngine::run(std::unique_ptr<MediaSink> sink) {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!outbox_.empty()) {
      const Event event = outbox_.front();
      outbox_.pop_front();
      if (event.generation != channels_[event.channel].generation) continue;
      // Copied while the lock is held, since stop clears callback_.
      ZELB_MEDIA_EVENT_CB_T callback = callback_;
      lock.unlock();
      auto& p = platform();
      if (p.journalOpen()) p.journalWrite("=> " + formatCall("media", event.channel, event.message));
      if (callback) callback(event.channel, event.message);
      lock.lock();
      continue;
    }
    const Clock::time_point now = Clock::now();
    Clock::time_point wake = Clock::time_point::max();
    for (int index = 0; index < kChannelCount; ++index) step(index, now, *sink, wake);
    if (!outbox_.empty()) continue;
    // Nothing is timed, so sleep until a call changes something. Calls change state under mutex_,
    // so their wake-up cannot fall between the steps above and the wait.
    if (wake == Clock::time_point::max())
      wakeUp_.wait(lock);
    else if (wake > now)
      wakeUp_.wait_until(lock, wake);
  }
}

}  // namespace zelb::media
