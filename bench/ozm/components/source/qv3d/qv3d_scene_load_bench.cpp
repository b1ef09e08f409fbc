// Loading a large compressed scene file (vertex data in zlib sections)
// against zlib inflating the same sections, as a program that keeps the
// scene's bytes would: `uncompress` of each section into a buffer of its
// own, all of them held until the load is done (the engine, too, holds
// every vertex array it made until the scene is released). The difference
// is what reading costs on top of inflating: the checksum, the framing and
// the decoding of the objects into engine objects.
//
// BM_InflateSectionsReused inflates every section into one reused buffer,
// keeping nothing: less work than a load (no memory for the result is
// obtained or touched), listed for reference only.
//
// Every iteration frees all it made, and by default the C library then
// handed the freed heap back to the system, so that the next iteration
// faulted in some 1250 (engine) and 1450 (peer) fresh pages. On this
// project's virtual machines that added 30 to 130 ms to some 30 ms of
// work, with a cost per page that follows the host's load (one side's
// iterations ranged from 57 to 161 ms). The program keeps its freed pages
// (KeptHeapPages.h); both sides still obtain, write and free the same
// memory in every iteration.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "KeptHeapPages.h"
#include "ozm_Error.h"
#include "qv_SceneWriter.h"
#include "qv_Serializer.h"

namespace {

// 32 sections of 8 position arrays of 4096 vertices (short x, y, z of a
// smooth surface, as exported meshes look) and a vertex buffer each.
const qvtool::Bytes& largeScene() {
  static const qvtool::Bytes bytes = [] {
    qvtool::SceneWriter w;
    for (int array = 0; array < 32 * 8; ++array) {
      qvtool::SceneWriter::VertexArray a;
      a.componentSize = 2;
      a.componentCount = 3;
      for (int v = 0; v < 4096; ++v) {
        float u = float(v % 64) / 63.0f, t = float(v / 64) / 63.0f;
        a.values.push_back(std::round(u * 2000.0f - 1000.0f));
        a.values.push_back(std::round(std::sin(u * 6.0f + float(array)) * std::cos(t * 5.0f) * 800.0f));
        a.values.push_back(std::round(t * 2000.0f - 1000.0f));
      }
      qvtool::SceneWriter::VertexBuffer b;
      b.positions = w.vertexArray(1, a);
      w.vertexBuffer(1, b);
    }
    qvtool::FileOptions options;
    options.compress = true;
    options.objectsPerSection = 16;
    return w.write(options);
  }();
  return bytes;
}

struct Section {
  const uint8_t* stored;
  uint32_t storedLength;
  uint32_t uncompressed;
};

std::vector<Section> sectionsOf(const qvtool::Bytes& file) {
  std::vector<Section> sections;
  size_t at = 12;
  bool header = true;
  while (at + 13 <= file.size()) {
    uint32_t total, uncompressed;
    std::memcpy(&total, &file[at + 1], 4);
    std::memcpy(&uncompressed, &file[at + 5], 4);
    if (!header) sections.push_back({&file[at + 9], total - 13, uncompressed});
    header = false;
    at += total;
  }
  return sections;
}

void BM_Engine_SceneLoad(benchmark::State& state) {
  const qvtool::Bytes& file = largeScene();
  for (auto _ : state) {
    auto reader = qv::makeObject<qv::SerializerImpl>();
    reader->start(int32_t(file.size()), nullptr, "large.qv");
    reader->receiveFull(file.data(), int32_t(file.size()));
    benchmark::DoNotOptimize(reader->finish());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_Engine_SceneLoad)->Unit(benchmark::kMillisecond);

void BM_Peer_SceneLoad(benchmark::State& state) {
  const qvtool::Bytes& file = largeScene();
  const std::vector<Section> sections = sectionsOf(file);
  for (auto _ : state) {
    std::vector<std::vector<uint8_t>> kept;
    kept.reserve(sections.size());
    for (const Section& s : sections) {
      std::vector<uint8_t> out(s.uncompressed);
      uLongf length = s.uncompressed;
      if (uncompress(out.data(), &length, s.stored, s.storedLength) != Z_OK) state.SkipWithError("inflate");
      kept.push_back(std::move(out));
    }
    benchmark::DoNotOptimize(kept.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_Peer_SceneLoad)->Unit(benchmark::kMillisecond);

void BM_InflateSectionsReused(benchmark::State& state) {
  const qvtool::Bytes& file = largeScene();
  const std::vector<Section> sections = sectionsOf(file);
  uint32_t largest = 0;
  for (const Section& s : sections) largest = s.uncompressed > largest ? s.uncompressed : largest;
  std::vector<uint8_t> out(largest);
  for (auto _ : state) {
    for (const Section& s : sections) {
      uLongf length = s.uncompressed;
      if (uncompress(out.data(), &length, s.stored, s.storedLength) != Z_OK) state.SkipWithError("inflate");
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_InflateSectionsReused)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Said rather than refused: the benchmarks still run, and the note tells
  // a reader of the figures that they include the page faults.
  if (!bench_support::keepHeapPages())
    std::fprintf(stderr, "qv3d_scene_load_bench: the allocator ignored the heap settings: freed pages go back\n");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
