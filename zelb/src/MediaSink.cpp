/*
 * Gives the media engine a place to send PCM: WAV files, the sound device or nowhere.
 * makeSinkFromEnvironment picks one, and the engine's thread then calls play with whole frames for
 * a channel. The capturing and the device sink keep one output per channel and open a new one when
 * the format changes. Timing is left to the engine, so no sink waits for samples to be heard.
 */
#include "MediaSink.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#if ZELB_WITH_ALSA
#include <alsa/asoundlib.h>
#endif

namespace zelb::media {

namespace {

// play uses the channel as an index without a test, so this must cover the engine's kChannelCount.
constexpr int kSinkChannels = 8;

// Writes byte by byte, so the order in the file does not depend on the machine: 0x00010203 becomes
// 03 02 01 00.
void putLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
void putLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

std::array<uint8_t, 44> wavHeader(const PcmFormat& format, uint32_t dataBytes) {
  std::array<uint8_t, 44> h{};
  std::copy_n("RIFF", 4, h.begin());
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, so 4096 bytes of samples give
  // 4132.
  putLe32(&h[4], 36 + dataBytes);
  std::copy_n("WAVEfmt ", 8, h.begin() + 8);
  putLe32(&h[16], 16);
  // Format tag 1 is plain PCM. For 44100 Hz 16-bit stereo the fields below get 176400 bytes a
  // second and 4 bytes a frame.
  putLe16(&h[20], 1);
  putLe16(&h[22], format.channels);
  putLe32(&h[24], format.rate);
  putLe32(&h[28], format.rate * format.bytesPerFrame());
  putLe16(&h[32], static_cast<uint16_t>(format.bytesPerFrame()));
  putLe16(&h[34], format.bitsPerSample);
  std::copy_n("data", 4, h.begin() + 36);
  putLe32(&h[40], dataBytes);
  return h;
}

// Keeps a WAV file per channel. Sounds of the same format follow each other in it without the
// silence between them, since only play writes.
class CaptureSink : public MediaSink {
 public:
  CaptureSink(std::string directory, std::string name, bool numbered)
      : directory_(std::move(directory)), name_(std::move(name)), numbered_(numbered) {}
  ~CaptureSink() override {
    for (auto& file : files_)
      if (file.stream) std::fclose(file.stream);
  }
  CaptureSink(const CaptureSink&) = delete;
  CaptureSink& operator=(const CaptureSink&) = delete;

  void play(int channel, const PcmFormat& format, const uint8_t* pcm, size_t size) override {
    File& file = files_[static_cast<size_t>(channel)];
    if (!file.stream || file.format != format) {
      if (file.stream) std::fclose(file.stream);
      ++file.count;
      std::string path = directory_ + "/" + name_ + (numbered_ ? std::to_string(channel) : "");
      // The first file has no suffix; with the name media and channel 0, numbered, the files are
      // media0.wav, media0-2.wav and so on.
      if (file.count > 1) path += "-" + std::to_string(file.count);
      path += ".wav";
      file.stream = std::fopen(path.c_str(), "wb");
      file.format = format;
      file.dataBytes = 0;
      if (!file.stream) {
        std::fprintf(stderr, "zelb: media capture cannot write %s\n", path.c_str());
        return;
      }
      auto header = wavHeader(format, 0);
      std::fwrite(header.data(), 1, header.size(), file.stream);
    }
    if (!file.stream) return;
    // The last call left the position behind the rewritten header, so without this the samples
    // would overwrite earlier ones.
    std::fseek(file.stream, 0, SEEK_END);
    std::fwrite(pcm, 1, size, file.stream);
    file.dataBytes += static_cast<uint32_t>(size);
    // The header is rewritten with the new size after each block, so the file can be read while it
    // grows and the destructor has only to close it.
    auto header = wavHeader(format, file.dataBytes);
    std::fseek(file.stream, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), file.stream);
    std::fflush(file.stream);
  }

 private:
  struct File {
    std::FILE* stream = nullptr;
    PcmFormat format;
    uint32_t dataBytes = 0;
    int count = 0;
  };
  std::string directory_;
  std::string name_;
  bool numbered_;
  std::array<File, kSinkChannels> files_{};
};

// Drops the samples; the engine's clock still paces the channels, so their events arrive as with a
// real output.
class SilentSink : public MediaSink {
 public:
  void play(int, const PcmFormat&, const uint8_t*, size_t) override {}
};

#if ZELB_WITH_ALSA
// One playback handle per channel; the sound server (or dmix) mixes them.
// Writes never block: the engine already paces the channel in real time,
// and a device that falls behind drops samples rather than holding up the
// events of every channel.
class AlsaSink : public MediaSink {
 public:
  ~AlsaSink() override {
    for (auto& out : outputs_)
      if (out.handle) snd_pcm_close(out.handle);
  }
  AlsaSink() = default;
  AlsaSink(const AlsaSink&) = delete;
  AlsaSink& operator=(const AlsaSink&) = delete;

  // Opens and closes the device once to see whether it can be used. In non-blocking mode a busy
  // device gives an error here instead of a wait.
  bool probe() {
    snd_pcm_t* handle = nullptr;
    if (snd_pcm_open(&handle, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) != 0) return false;
    snd_pcm_close(handle);
    return true;
  }

  void play(int channel, const PcmFormat& format, const uint8_t* pcm, size_t size) override {
    Output& out = outputs_[static_cast<size_t>(channel)];
    // A handle is set up for one format, so a change closes and reopens it. After a failed open
    // the handle is null and the next block tries again.
    if (!out.handle || out.format != format) {
      if (out.handle) snd_pcm_close(out.handle);
      out.handle = nullptr;
      out.format = format;
      snd_pcm_format_t sampleFormat = format.bitsPerSample == 8    ? SND_PCM_FORMAT_U8
                                      : format.bitsPerSample == 16 ? SND_PCM_FORMAT_S16_LE
                                      : format.bitsPerSample == 24 ? SND_PCM_FORMAT_S24_3LE
                                                                   : SND_PCM_FORMAT_S32_LE;
      if (snd_pcm_open(&out.handle, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) != 0) {
        out.handle = nullptr;
        return;
      }
      // The 1 lets ALSA resample if the device lacks the rate; 200000 is the wanted latency in
      // microseconds, 0.2 s.
      if (snd_pcm_set_params(out.handle, sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels, format.rate, 1,
                             200000) != 0) {
        snd_pcm_close(out.handle);
        out.handle = nullptr;
        return;
      }
    }
    if (!out.handle) return;
    auto frames = static_cast<snd_pcm_uframes_t>(size / format.bytesPerFrame());
    snd_pcm_sframes_t written = snd_pcm_writei(out.handle, pcm, frames);
    // After an underrun this makes the handle ready for the next block; the block that failed is
    // not written again.
    if (written < 0) snd_pcm_recover(out.handle, static_cast<int>(written), 1);
  }

 private:
  struct Output {
    snd_pcm_t* handle = nullptr;
    PcmFormat format;
  };
  std::array<Output, kSinkChannels> outputs_{};
};
#endif

}  // namespace

std::unique_ptr<MediaSink> makeCaptureSink(const std::string& directory, const std::string& name, bool numbered) {
  return std::make_unique<CaptureSink>(directory, name, numbered);
}

std::unique_ptr<MediaSink> makeSilentSink() { return std::make_unique<SilentSink>(); }

// Null when built without ALSA or when the device does not open; the caller then falls back to
// silence.
std::unique_ptr<MediaSink> makeDeviceSink() {
#if ZELB_WITH_ALSA
  auto sink = std::make_unique<AlsaSink>();
  if (sink->probe()) return sink;
#endif
  return nullptr;
}

std::unique_ptr<MediaSink> makeSinkFromEnvironment(const std::string& captureName, bool numbered) {
  auto text = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    return value ? value : "";
  };
  // Capture wins over the other settings, so no device is opened while capturing.
  const std::string capture = text("KWTV_MEDIA_CAPTURE");
  if (!capture.empty()) return makeCaptureSink(capture, captureName, numbered);
  const std::string output = text("KWTV_MEDIA_OUTPUT");
  // The value device asks for sound even when KWTV_HEADLESS is 1. Unset or empty, the output is
  // the device unless headless; another value means silence.
  const bool wantDevice = output == "device" || (output.empty() && text("KWTV_HEADLESS") != "1");
  if (wantDevice) {
    if (auto device = makeDeviceSink()) return device;
  }
  return makeSilentSink();
}

}  // namespace zelb::media
