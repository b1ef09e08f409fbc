// Each specialised blitter on a frame of the TV's display (1280 x 720
// written), beside the general blitter doing the same copy and beside
// memcpy moving as many bytes as the copy writes: the floor no converting
// copy can beat. That peer does less than the engine (it converts and
// turns nothing), so its ratio says how far a blitter is from the speed of
// the memory, not which side does the same work better; the pairs have no
// target.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/display/blitters.h"

using namespace k7r;

namespace {

struct Path {
  const char* name;
  uint32_t from;
  uint32_t to;
  int32_t rotation;
  bool doubled;
};

constexpr Path kPaths[] = {
    {"Rgb565ToArgb8888", kPixelRgb565, kPixelArgb8888, 0, false},
    {"Rgb565ToAbgr8888", kPixelRgb565, kPixelAbgr8888, 0, false},
    {"Argb8888ToRgb565", kPixelArgb8888, kPixelRgb565, 0, false},
    {"Abgr8888ToRgb565", kPixelAbgr8888, kPixelRgb565, 0, false},
    {"Argb8888ToRgba5551", kPixelArgb8888, kPixelRgba5551, 0, false},
    {"Rgb565ToRgba5551", kPixelRgb565, kPixelRgba5551, 0, false},
    {"Rgb565ToArgb8888Turned", kPixelRgb565, kPixelArgb8888, 1, false},
    {"Rgb565ToAbgr8888Turned", kPixelRgb565, kPixelAbgr8888, 1, false},
    {"Rgb565ToArgb8888Doubled", kPixelRgb565, kPixelArgb8888, 0, true},
};

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

// Source and destination of one path, the source filled with varied pixels.
struct Frame {
  std::vector<uint8_t> sourceBytes;
  std::vector<uint8_t> destinationBytes;
  SurfaceInfo source;
  SurfaceInfo destination;

  explicit Frame(const Path& path) {
    const bool turned = path.rotation == 1 || path.rotation == 3;
    const int32_t scale = path.doubled ? 2 : 1;
    const int32_t width = (turned ? kHeight : kWidth) / scale, height = (turned ? kWidth : kHeight) / scale;
    const int32_t from = bytesPerPixel(path.from), to = bytesPerPixel(path.to);
    sourceBytes.resize(static_cast<size_t>(width) * height * from);
    for (size_t i = 0; i < sourceBytes.size(); ++i) sourceBytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    destinationBytes.assign(static_cast<size_t>(kWidth) * kHeight * to, 0);
    source = {width, height, width * from, path.from, sourceBytes.data()};
    destination = {kWidth, kHeight, kWidth * to, path.to, destinationBytes.data()};
  }
};

void fast(benchmark::State& state, const Path& path) {
  Frame frame(path);
  for (auto _ : state) {
    if (blitFast(&frame.source, &frame.destination, path.rotation) != 0) {
      state.SkipWithError("the specialised blitter declined");
      break;
    }
    benchmark::DoNotOptimize(frame.destinationBytes.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame.destinationBytes.size());
}

void general(benchmark::State& state, const Path& path) {
  Frame frame(path);
  for (auto _ : state) {
    blitGeneric(&frame.source, &frame.destination, path.rotation);
    benchmark::DoNotOptimize(frame.destinationBytes.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame.destinationBytes.size());
}

// memcpy of the bytes the copy writes, from a buffer of that size.
void copy(benchmark::State& state, const Path& path) {
  Frame frame(path);
  std::vector<uint8_t> from(frame.destinationBytes.size());
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  for (auto _ : state) {
    std::memcpy(frame.destinationBytes.data(), from.data(), from.size());
    benchmark::DoNotOptimize(frame.destinationBytes.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame.destinationBytes.size());
}

const bool registered = [] {
  for (const Path& path : kPaths) {
    benchmark::RegisterBenchmark((std::string("BM_Engine_Blit") + path.name).c_str(), fast, path)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("BM_Peer_Blit") + path.name).c_str(), copy, path)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("BM_General_Blit") + path.name).c_str(), general, path)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
