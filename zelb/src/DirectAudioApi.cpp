/*
 * Gives a program one direct PCM stream through C calls that share a single DirectAudio object.
 * Each call first looks for a forced result, which is recorded and returned without touching the
 * stream; otherwise the object decides and its result is recorded. Open picks the format and makes
 * the sink, play hands it whole frames, and close destroys it. One mutex covers the stream state,
 * so calls from several threads take turns.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "DirectAudio.h"
#include "MediaSink.h"
#include "Platform.h"
#include "zelb.h"

using zelb::platform;

namespace zelb {

namespace {

using Clock = std::chrono::steady_clock;

// The rate codes of the open record, in kHz (44 is 44100 Hz).
uint32_t rateForCode(int32_t code) {
  // Code 48 gives 48000, while 44 needs its own case because 44 * 1000 would be 44000. An unlisted
  // code gives 0, which open refuses.
  switch (code) {
    case 8:
    case 12:
    case 16:
    case 24:
    case 32:
    case 48: return static_cast<uint32_t>(code) * 1000;
    case 44: return 44100;
    default: return 0;
  }
}

class DirectAudio {
 public:
  int open(const ZELB_DIRECTAUDIO_CONFIG_T& config) {
    const uint32_t rate = rateForCode(config.value[2]);
    const int32_t channels = config.value[3];
    if (rate == 0 || channels < 1 || channels > 2 || config.value[4] != 16) return ZELB_ERR_INVALID_ARG;
    std::lock_guard lock(mutex_);
    // A second open leaves the running stream and its format as they are; the program has to close
    // first.
    if (open_) return ZELB_ERR_FAILED;
    format_ = media::PcmFormat{rate, static_cast<uint16_t>(channels), 16};
    sink_ = media::makeSinkFromEnvironment("directaudio", false);
    const char* capture = std::getenv("KWTV_MEDIA_CAPTURE");
    // A process that captures into another folder (a test suite's next
    // test) starts that folder's log afresh.
    if (capture != nullptr && capture[0] != '\0' && (times_ == nullptr || timesFolder_ != capture)) {
      // The log stays open across streams, so later opens with the same folder add to one file and
      // one time base. A changed folder closes the old log and restarts the clock. If fopen fails,
      // times_ is null: playing goes on without a log, and the next open tries again.
      if (times_ != nullptr) std::fclose(times_);
      timesFolder_ = capture;
      times_ = std::fopen((timesFolder_ + "/directaudio.txt").c_str(), "w");
      start_ = Clock::now();
    }
    if (times_ != nullptr) {
      std::fprintf(times_, "open %.3f %u %d 16\n", elapsedMs(), rate, channels);
      std::fflush(times_);
    }
    open_ = true;
    return ZELB_OK;
  }

  int play(const void* data, uint32_t size) {
    std::lock_guard lock(mutex_);
    if (!open_) return ZELB_ERR_FAILED;
    // Only whole frames pass: 16-bit stereo has 4 bytes a frame, so 4096 bytes are accepted and
    // 4098 refused.
    if (data == nullptr || size == 0 || size % format_.bytesPerFrame() != 0) return ZELB_ERR_INVALID_ARG;
    if (times_ != nullptr) {
      std::fprintf(times_, "play %.3f %u\n", elapsedMs(), size);
      std::fflush(times_);
    }
    sink_->play(0, format_, static_cast<const uint8_t*>(data), size);
    return ZELB_OK;
  }

  int close() {
    std::lock_guard lock(mutex_);
    if (!open_) return ZELB_ERR_FAILED;
    open_ = false;
    sink_.reset();
    if (times_ != nullptr) {
      std::fprintf(times_, "close %.3f\n", elapsedMs());
      std::fflush(times_);
    }
    return ZELB_OK;
  }

 private:
  double elapsedMs() const { return std::chrono::duration<double, std::milli>(Clock::now() - start_).count(); }

  std::mutex mutex_;
  bool open_ = false;
  media::PcmFormat format_;
  std::unique_ptr<media::MediaSink> sink_;
  // The piece log of the process's direct audio, times counted from its
  // first open.
  std::FILE* times_ = nullptr;
  std::string timesFolder_;
  Clock::time_point start_;
};

// Built at first use and shared by the C calls and endDirectAudio.
DirectAudio& directAudio() {
  static DirectAudio instance;
  return instance;
}

bool systemStarted() {
  std::lock_guard lock(platform().mutex);
  return platform().initialized;
}

}  // namespace

// The result is dropped on purpose: with no stream open, close changes nothing and only reports
// failure.
void endDirectAudio() { directAudio().close(); }

}  // namespace zelb

extern "C" {

int ZELB_DIRECTAUDIO_Open(const ZELB_DIRECTAUDIO_CONFIG_T* config) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, config);
  if (!config) return p.record(__func__, ZELB_ERR_INVALID_ARG, config);
  // Play and Close need no such check, since the stream can only have been opened after this one
  // passed.
  if (!zelb::systemStarted()) return p.record(__func__, ZELB_ERR_FAILED, config);
  return p.record(__func__, zelb::directAudio().open(*config), config->value[2], config->value[3], config->value[4]);
}

int ZELB_DIRECTAUDIO_Play(const void* data, uint32_t size) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, data, size);
  return p.record(__func__, zelb::directAudio().play(data, size), data, size);
}

int ZELB_DIRECTAUDIO_Close(void) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f);
  return p.record(__func__, zelb::directAudio().close());
}

}  // extern "C"
