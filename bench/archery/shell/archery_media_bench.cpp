// A 30 s mono effect at 22050 Hz, made with libvorbisenc at start-up.
// Engine: the sound-effect player opens it through the file system and its
// refill decodes it piece by piece into stereo frames scaled by the gains.
// Peer: libvorbisfile alone over the same bytes in memory, read with
// ov_read into a 4 KiB buffer as its users do. Both decode the same stream
// to its end with the same library's decoder; the peer leaves out what the
// player adds on top (the file system, the mono samples widened to stereo
// and scaled by the gains), so the ratio is that overhead.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "MediaEncode.h"
#include "common/com_Ref.h"
#include "io/io_FileSystem.h"
#include "kwtv_MMAPIPlayer.h"
#include "midp/mid_String.h"
#include "support/MemoryFiles.h"

namespace {

constexpr uint32_t Rate = 22050;
constexpr uint32_t Seconds = 30;

const std::string& effectBytes() {
  static const std::string bytes = [] {
    std::vector<int16_t> mono(Rate * Seconds);
    for (std::size_t i = 0; i < mono.size(); ++i)
      mono[i] = static_cast<int16_t>(std::lround(9000.0 * std::sin(2.0 * M_PI * 440.0 * i / Rate) +
                                                 4000.0 * std::sin(2.0 * M_PI * 1375.0 * i / Rate)));
    const std::vector<uint8_t> ogg = zelb_test::encodeOggVorbis(mono, Rate, 1);
    return std::string(ogg.begin(), ogg.end());
  }();
  return bytes;
}

void BM_Engine_OggDecode(benchmark::State& state) {
  io_FileSystem::create();
  io_FileSystem* fileSystem = io_FileSystem::get();
  fileSystem->setBaseDirectory(io_Path("/data"));
  com_Ref<archery_test::MemorySource> source(new archery_test::MemorySource());
  source->put("/data/effect.ogg", effectBytes());
  fileSystem->mount(source.get());
  com_Ref<mid_String> locator;
  mid_String::create(locator.slot(), "/effect.wav");
  std::vector<int16_t> piece(4096);
  const int64_t pieces =
      (int64_t{Rate} * Seconds + kwtv_MMAPIPlayerSound::SamplesPerPiece - 1) / kwtv_MMAPIPlayerSound::SamplesPerPiece;
  for (auto _ : state) {
    com_Ref<kwtv_MMAPIPlayerSound> player(new kwtv_MMAPIPlayerSound(nullptr, locator.get()));
    player->setGains(0.8f, 0.6f);
    for (int64_t i = 0; i < pieces; ++i) {
      kwtv_MMAPIPlayerSound::fill(piece.data(), 4096, player.get());
      benchmark::DoNotOptimize(piece.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * pieces * kwtv_MMAPIPlayerSound::SamplesPerPiece);
  fileSystem->unmount();
  source.reset();
  io_FileSystem::destroy();
}
BENCHMARK(BM_Engine_OggDecode)->Unit(benchmark::kMillisecond);

struct PeerMemory {
  const std::string* bytes;
  std::size_t position;
};

std::size_t peerRead(void* target, std::size_t size, std::size_t count, void* source) {
  auto* memory = static_cast<PeerMemory*>(source);
  const std::size_t left = memory->bytes->size() - memory->position;
  const std::size_t items = std::min(count, left / size);
  std::memcpy(target, memory->bytes->data() + memory->position, items * size);
  memory->position += items * size;
  return items;
}

int peerSeek(void* source, ogg_int64_t offset, int whence) {
  auto* memory = static_cast<PeerMemory*>(source);
  const auto size = static_cast<ogg_int64_t>(memory->bytes->size());
  ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(memory->position) : size;
  memory->position = static_cast<std::size_t>(std::clamp<ogg_int64_t>(base + offset, 0, size));
  return 0;
}

long peerTell(void* source) { return static_cast<long>(static_cast<PeerMemory*>(source)->position); }

void BM_Peer_OggDecode(benchmark::State& state) {
  const std::string& bytes = effectBytes();
  const ov_callbacks callbacks = {&peerRead, &peerSeek, nullptr, &peerTell};
  char buffer[4096];
  int64_t samples = 0;
  for (auto _ : state) {
    PeerMemory memory{&bytes, 0};
    OggVorbis_File file;
    if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) != 0) {
      state.SkipWithError("ov_open_callbacks");
      return;
    }
    int section = 0;
    samples = 0;
    for (;;) {
      const long n = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section);
      if (n <= 0) break;
      samples += n / 2;
      benchmark::DoNotOptimize(buffer);
    }
    ov_clear(&file);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * samples);
}
BENCHMARK(BM_Peer_OggDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
