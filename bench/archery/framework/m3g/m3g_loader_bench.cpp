// Loading a scene file of about 2 MB of zlib sections (six vertex arrays of
// 60000 vertices with noisy positions, a buffer and a mesh per array,
// and a world), against what the file's user would do at least: inflate
// every section into a buffer of its own with zlib's one-call uncompress.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "M3gWriter.h"
#include "common/com_ByteArray.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "m3g/m3g_Loader.h"

namespace {

constexpr int32_t Arrays = 6;
constexpr int32_t Vertices = 60000;

const std::string& sceneFile() {
  static const std::string bytes = [] {
    std::mt19937 random(42);
    m3gw::File file;
    m3gw::World world;
    for (int32_t a = 0; a < Arrays; ++a) {
      // Each array has a section of its own, as an exporter writes them.
      file.section(true);
      m3gw::VertexArray positions;
      positions.values.resize(static_cast<std::size_t>(Vertices) * 3);
      for (int32_t& v : positions.values) v = static_cast<int32_t>(random() % 65536) - 32768;
      const uint32_t p = file.add(positions);
      m3gw::VertexBuffer buffer;
      buffer.positions = p;
      const uint32_t b = file.add(buffer);
      m3gw::TriangleStripArray strips;
      strips.lengths = {Vertices};
      const uint32_t s = file.add(strips);
      const uint32_t ap = file.add(m3gw::Appearance());
      m3gw::Mesh mesh;
      mesh.vertexBuffer = b;
      mesh.submeshes = {{s, ap}};
      world.children.push_back(file.add(mesh));
    }
    file.add(world);
    return file.write();
  }();
  return bytes;
}

uint32_t le32(const std::string& s, std::size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

// The peer: walk the sections and inflate each compressed one whole.
std::size_t inflateSections(const std::string& file, std::vector<std::vector<uint8_t>>& out) {
  std::size_t at = 12;
  std::size_t inflated = 0;
  out.clear();
  while (at + 9 <= file.size()) {
    const int scheme = static_cast<uint8_t>(file[at]);
    const uint32_t total = le32(file, at + 1);
    const uint32_t uncompressed = le32(file, at + 5);
    if (scheme == 1) {
      std::vector<uint8_t> buffer(uncompressed);
      uLongf size = uncompressed;
      if (uncompress(buffer.data(), &size, reinterpret_cast<const Bytef*>(file.data() + at + 9), total - 13) != Z_OK)
        std::abort();
      inflated += size;
      out.push_back(std::move(buffer));
    }
    at += total;
  }
  return inflated;
}

void BM_Engine_LoadScene(benchmark::State& state) {
  const std::string& file = sceneFile();
  com_Ref<com_ByteArray> array(
      com_ByteArray::create(reinterpret_cast<const uint8_t*>(file.data()), static_cast<int32_t>(file.size())));
  for (auto _ : state) {
    com_Ref<com_RefArray> roots;
    m3g_Loader::loadFromByteArray(array.get(), 0, roots.slot());
    if (!roots || roots->length() != 1 || com_Exception::getPending() != nullptr) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(roots.get());
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_Engine_LoadScene)->Unit(benchmark::kMillisecond);

void BM_Peer_LoadScene(benchmark::State& state) {
  const std::string& file = sceneFile();
  std::vector<std::vector<uint8_t>> sections;
  for (auto _ : state) {
    benchmark::DoNotOptimize(inflateSections(file, sections));
    benchmark::ClobberMemory();
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_Peer_LoadScene)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
