// Loading a scene file of about 2 MB of zlib sections (six vertex arrays of
// 60000 vertices with noisy positions, a buffer and a mesh per array,
// and a world).
//
// BM_Engine_LoadScene: the loader, building every object of the scene.
// BM_Peer_LoadScene: the same file read the way a program that needs only
// these object types would read it at its fastest: the identifier and
// header checked, each section's Adler-32 checked with zlib's own
// adler32 and its objects inflated with zlib's one-call uncompress, then
// every object's fields parsed into plain structures (vertex values copied
// into vectors, references checked against the objects read before them
// and their types). The same checks and the same results, without the
// object model.
// BM_InflateOnly_LoadScene: the inflating alone (no pair: what the zlib
// part costs).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "M3gWriter.h"
#include "common/com_ByteArray.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "m3g/m3g_Loader.h"

namespace {

// PlainVertexArray::vertexCount is 16 bits wide, so Vertices has to stay at or below 65535. With
// three components each array holds 180000 values, the number BM_Peer_LoadScene checks for.
constexpr int32_t Arrays = 6;
constexpr int32_t Vertices = 60000;

// Built on the first call and kept for the life of the process, so every benchmark loads the same
// bytes. The fixed seed gives the same noise on each run, which keeps timings comparable.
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
      // Spreads the values over the whole signed 16-bit range: 0 becomes -32768 and 65535 becomes
      // 32767.
      for (int32_t& v : positions.values) v = static_cast<int32_t>(random() % 65536) - 32768;
      // The objects are added in dependency order (array, buffer, strips, appearance, mesh, and
      // the world last), because PlainReader::reference accepts only indices of objects it has
      // already read.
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

// Little-endian whatever the host. Each char goes through uint8_t first, since a negative char
// would otherwise sign-extend over the higher bytes. Bytes 10 27 00 00 in hex give 0x2710, which
// is 10000. The caller must make sure four bytes remain at the offset.
uint32_t le32(const std::string& s, std::size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

// Reads a section's objects; false on anything out of place.
class Fields {
 public:
  // Borrows the bytes without copying them, so the buffer has to outlive the cursor.
  Fields(const uint8_t* at, std::size_t size) : at_(at), end_(at + size) {}
  bool ok() const { return ok_; }
  bool done() const { return at_ == end_; }
  const uint8_t* position() const { return at_; }
  // Checks that n more bytes remain but does not move the cursor. Failure is sticky: once ok_ is
  // false each later call returns false too, so a parser can read several fields in a row and test
  // ok() once at the end.
  bool take(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n) ok_ = false;
    return ok_;
  }
  uint8_t u8() {
    if (!take(1)) return 0;
    return *at_++;
  }
  // Only 0 and 1 are accepted; a larger byte marks the whole cursor as failed and reads as false.
  bool boolean() {
    const uint8_t v = u8();
    if (v > 1) ok_ = false;
    return v == 1;
  }
  uint16_t u16() {
    if (!take(2)) return 0;
    const uint16_t v = static_cast<uint16_t>(at_[0] | at_[1] << 8);
    at_ += 2;
    return v;
  }
  uint32_t u32() {
    if (!take(4)) return 0;
    uint32_t v;
    // memcpy because the field may be unaligned. The bytes are taken in host order, which equals
    // the file's order on a little-endian machine.
    std::memcpy(&v, at_, 4);
    at_ += 4;
    return v;
  }
  float f32() {
    const uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  void skip(std::size_t n) {
    if (take(n)) at_ += n;
  }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
  bool ok_ = true;
};

// The uint32_t references in these structures are file-wide object indices, the ones that index
// PlainScene::types, with 0 for none. They are not positions in the typed vectors such as
// PlainScene::arrays.
struct PlainObject3D {
  uint32_t userId = 0;
  std::vector<uint32_t> tracks;
  std::vector<std::pair<uint32_t, std::string>> parameters;
};
struct PlainNode : PlainObject3D {
  bool hasComponentTransform = false, hasGeneralTransform = false;
  std::array<float, 10> components{};
  std::array<float, 16> matrix{};
  bool rendering = true, picking = true, hasAlignment = false;
  uint8_t alpha = 255;
  uint32_t scope = 0;
  std::array<uint32_t, 4> alignment{};
};
struct PlainVertexArray : PlainObject3D {
  uint8_t componentSize = 0, components = 0, encoding = 0;
  uint16_t vertexCount = 0;
  // 8-bit components are widened to 16 bits, so one vector type serves both sizes.
  std::vector<int16_t> values;
};
struct PlainVertexBuffer : PlainObject3D {
  uint32_t defaultColor = 0, positions = 0, normals = 0, colors = 0;
  std::array<float, 4> positionBiasScale{};
  std::vector<std::pair<uint32_t, std::array<float, 4>>> texCoords;
};
// The encoding decides which member is filled: 0 to 2 set first, while 128 to 130 fill indices.
// The lengths follow in both cases.
struct PlainStrips : PlainObject3D {
  uint8_t encoding = 0;
  uint32_t first = 0;
  std::vector<uint32_t> indices;
  std::vector<uint32_t> lengths;
};
struct PlainAppearance : PlainObject3D {
  uint8_t layer = 0;
  uint32_t compositing = 0, fog = 0, polygon = 0, material = 0;
  std::vector<uint32_t> textures;
};
struct PlainMesh : PlainNode {
  uint32_t vertexBuffer = 0;
  std::vector<std::pair<uint32_t, uint32_t>> submeshes;
};
struct PlainWorld : PlainNode {
  std::vector<uint32_t> children;
  uint32_t camera = 0, background = 0;
};

// The scene as plain structures; `types` holds each object's type by its
// index (0: none, 1: the header).
struct PlainScene {
  std::vector<uint8_t> types;
  std::vector<PlainVertexArray> arrays;
  std::vector<PlainVertexBuffer> buffers;
  std::vector<PlainStrips> strips;
  std::vector<PlainAppearance> appearances;
  std::vector<PlainMesh> meshes;
  std::vector<PlainWorld> worlds;

  void clear() {
    // Leaves one placeholder at index 0, so types.size() is the index of the next object to be
    // read: 1 for the first. The outer vectors keep their capacity between loads, but the vectors
    // inside their elements are freed and have to be allocated again.
    types.assign(1, 0);
    arrays.clear();
    buffers.clear();
    strips.clear();
    appearances.clear();
    meshes.clear();
    worlds.clear();
  }
};

// Fills a scene owned by the caller, which must outlive the reader. When file() returns false the
// scene may hold a partly read object, so its contents count only after true.
class PlainReader {
 public:
  explicit PlainReader(PlainScene& scene) : scene_(scene) {}

  bool file(const std::string& bytes) {
    static const char identifier[12] = {'\xAB', 'J', 'S', 'R', '1', '8', '4', '\xBB', '\r', '\n', '\x1A', '\n'};
    scene_.clear();
    if (bytes.size() < 12 || std::memcmp(bytes.data(), identifier, 12) != 0) return false;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    std::size_t at = 12;
    while (at < bytes.size()) {
      // The smallest section is 13 bytes: one for the scheme, four for each of the two lengths,
      // and four for the checksum at the end.
      if (bytes.size() - at < 13) return false;
      Fields head(data + at, 9);
      const uint8_t scheme = head.u8();
      const uint32_t total = head.u32();
      const uint32_t uncompressed = head.u32();
      // Later steps rely on these bounds: total - 13 cannot go below zero, the checksum lies
      // inside the file, and at moves forward on every pass, so the loop ends.
      if (scheme > 1 || total < 13 || total > bytes.size() - at) return false;
      uint32_t stored;
      std::memcpy(&stored, data + at + total - 4, 4);
      // The checksum covers the section from its scheme byte up to the checksum itself, in stored
      // form, so it is tested before anything is inflated. The 1 is the starting value of
      // Adler-32.
      if (adler32(1, data + at, total - 4) != stored) return false;
      const uint8_t* objects = data + at + 9;
      if (scheme == 1) {
        inflated_.resize(uncompressed);
        uLongf size = uncompressed;
        // uncompress writes the real output length back into size. Without comparing it, a stream
        // that ends early would leave bytes of an earlier section in the reused buffer to be
        // parsed as objects.
        if (uncompress(inflated_.data(), &size, objects, total - 13) != Z_OK || size != uncompressed) return false;
        objects = inflated_.data();
      } else if (uncompressed != total - 13) {
        return false;
      }
      // The objects are parsed in place, from the file or from inflated_, so this has to finish
      // before the next pass overwrites that buffer.
      if (!section(objects, uncompressed, at == 12)) return false;
      at += total;
    }
    return true;
  }

 private:
  bool section(const uint8_t* objects, std::size_t size, bool first) {
    Fields f(objects, size);
    while (f.ok() && !f.done()) {
      const uint8_t type = f.u8();
      const uint32_t length = f.u32();
      // Checked before the body cursor is made, so an object's length can never reach past its
      // section.
      if (!f.take(length)) return false;
      const std::size_t index = scene_.types.size();
      // The first section must hold exactly one object: a second would have index 2 and fail here.
      // If the first section were empty, the next one would meet index 1 and fail as well.
      if (first != (index == 1)) return false;  // the header, and only it, opens the file
      Fields body(f.position(), length);
      // The body has to be used up exactly; bytes left over are rejected just like missing ones.
      if (!object(type, body) || !body.ok() || !body.done()) return false;
      f.skip(length);
      // Recorded only after the object has been parsed, so an object cannot refer to itself or to
      // a later one.
      scene_.types.push_back(type);
    }
    return f.ok();
  }

  // A reference: 0, or an object read before of one of the types.
  uint32_t reference(Fields& f, std::initializer_list<uint8_t> types) {
    const uint32_t index = f.u32();
    if (index == 0) return 0;
    if (index >= scene_.types.size() || index == 1) return bad(f);
    for (uint8_t t : types)
      if (scene_.types[index] == t) return index;
    return bad(f);
  }
  uint32_t bad(Fields& f) {
    // No buffer has SIZE_MAX bytes left, so this take always fails and marks the cursor, which
    // makes section() reject the object.
    f.take(SIZE_MAX);
    return 0;
  }

  void object3D(Fields& f, PlainObject3D& o) {
    o.userId = f.u32();
    const uint32_t tracks = f.u32();
    // The multiplication is done in size_t because in 32 bits a count of 0x40000000 would wrap to
    // 0 and pass. The check also bounds the loop below by the bytes really present.
    if (!f.take(std::size_t{tracks} * 4)) return;
    for (uint32_t i = 0; i < tracks; ++i) o.tracks.push_back(reference(f, {2}));
    const uint32_t parameters = f.u32();
    // Parameters vary in length, so no total can be checked beforehand; testing ok() on each pass
    // stops a false count as soon as the data runs out.
    for (uint32_t i = 0; i < parameters && f.ok(); ++i) {
      const uint32_t id = f.u32();
      const uint32_t length = f.u32();
      if (!f.take(length)) return;
      o.parameters.emplace_back(id, std::string(reinterpret_cast<const char*>(f.position()), length));
      f.skip(length);
    }
  }
  void node(Fields& f, PlainNode& n) {
    object3D(f, n);
    n.hasComponentTransform = f.boolean();
    if (n.hasComponentTransform)
      for (float& v : n.components) v = f.f32();
    n.hasGeneralTransform = f.boolean();
    if (n.hasGeneralTransform)
      for (float& v : n.matrix) v = f.f32();
    n.rendering = f.boolean();
    n.picking = f.boolean();
    n.alpha = f.u8();
    n.scope = f.u32();
    n.hasAlignment = f.boolean();
    if (n.hasAlignment) {
      n.alignment[0] = f.u8();
      n.alignment[1] = f.u8();
      n.alignment[2] = f.u32();
      n.alignment[3] = f.u32();
    }
  }

  bool object(uint8_t type, Fields& f) {
    switch (type) {
      case 0: {  // header
        const uint8_t major = f.u8(), minor = f.u8();
        f.boolean();
        f.u32();
        f.u32();
        // Reads a zero-terminated string and drops it. At the end of the data u8() returns 0, so
        // the loop stops even if the terminator is missing, and the cleared ok() then rejects the
        // object.
        while (f.ok() && f.u8() != 0) {
        }
        return major == 1 && minor == 0;
      }
      case 3: {
        // The reference from emplace_back stays valid during the parse because nothing else is
        // appended to the same vector meanwhile. The other cases rely on this too.
        PlainAppearance& a = scene_.appearances.emplace_back();
        object3D(f, a);
        a.layer = f.u8();
        a.compositing = reference(f, {6});
        a.fog = reference(f, {7});
        a.polygon = reference(f, {8});
        a.material = reference(f, {13});
        const uint32_t textures = f.u32();
        if (!f.take(std::size_t{textures} * 4)) return false;
        for (uint32_t i = 0; i < textures; ++i) a.textures.push_back(reference(f, {17}));
        return true;
      }
      case 11: {
        PlainStrips& s = scene_.strips.emplace_back();
        object3D(f, s);
        s.encoding = f.u8();
        switch (s.encoding) {
          case 0: s.first = f.u32(); break;
          case 1: s.first = f.u8(); break;
          case 2: s.first = f.u16(); break;
          case 128:
          case 129:
          case 130: {
            const uint32_t count = f.u32();
            // Bytes per index: encoding 128 uses four, 129 one and 130 two. Five indices in
            // encoding 130 therefore need 10 bytes.
            const std::size_t each = s.encoding == 128 ? 4 : s.encoding == 129 ? 1 : 2;
            if (!f.take(count * each)) return false;
            s.indices.resize(count);
            for (uint32_t& i : s.indices) i = each == 4 ? f.u32() : each == 1 ? f.u8() : f.u16();
            break;
          }
          default: return false;
        }
        const uint32_t strips = f.u32();
        if (!f.take(std::size_t{strips} * 4)) return false;
        s.lengths.resize(strips);
        for (uint32_t& l : s.lengths) l = f.u32();
        return true;
      }
      case 14: {
        PlainMesh& m = scene_.meshes.emplace_back();
        node(f, m);
        m.vertexBuffer = reference(f, {21});
        const uint32_t submeshes = f.u32();
        if (!f.take(std::size_t{submeshes} * 8)) return false;
        for (uint32_t i = 0; i < submeshes; ++i) {
          // Read in a statement of its own because the order in which function arguments are
          // evaluated is not fixed; two reads inside one call could swap the indices and the
          // appearance.
          const uint32_t indices = reference(f, {11});
          m.submeshes.emplace_back(indices, reference(f, {3}));
        }
        // reference() lets 0 through as "none", so a mesh without a vertex buffer has to be
        // refused here.
        return m.vertexBuffer != 0;
      }
      case 20: {
        PlainVertexArray& a = scene_.arrays.emplace_back();
        object3D(f, a);
        a.componentSize = f.u8();
        a.components = f.u8();
        a.encoding = f.u8();
        a.vertexCount = f.u16();
        if ((a.componentSize != 1 && a.componentSize != 2) || a.components < 2 || a.components > 4 || a.encoding > 1)
          return false;
        const std::size_t count = std::size_t{a.vertexCount} * a.components;
        if (!f.take(count * a.componentSize)) return false;
        a.values.resize(count);
        const uint8_t* in = f.position();
        if (a.componentSize == 2) {
          std::memcpy(a.values.data(), in, count * 2);
        } else {
          for (std::size_t i = 0; i < count; ++i) a.values[i] = static_cast<int8_t>(in[i]);
        }
        if (a.encoding == 1) {
          // Each value is the difference to the one before, wrapping.
          for (std::size_t i = a.components; i < count; ++i) {
            // The value before is the same component of the previous vertex, and the first vertex
            // is stored whole. With three components, 10 20 30 1 2 3 decodes to 10 20 30 11 22 33.
            // The sum is formed in 32 bits and cut to the component size, so in 8 bits 127 + 1
            // gives -128.
            const int32_t sum = a.values[i] + a.values[i - a.components];
            a.values[i] = a.componentSize == 2 ? static_cast<int16_t>(sum) : static_cast<int8_t>(sum);
          }
        }
        f.skip(count * a.componentSize);
        return true;
      }
      case 21: {
        PlainVertexBuffer& b = scene_.buffers.emplace_back();
        object3D(f, b);
        b.defaultColor = f.u32();
        b.positions = reference(f, {20});
        for (float& v : b.positionBiasScale) v = f.f32();
        b.normals = reference(f, {20});
        b.colors = reference(f, {20});
        const uint32_t sets = f.u32();
        // Each set takes 20 bytes: a four-byte reference, then four floats for bias and scale.
        if (!f.take(std::size_t{sets} * 20)) return false;
        for (uint32_t i = 0; i < sets; ++i) {
          const uint32_t array = reference(f, {20});
          std::array<float, 4> biasScale{};
          for (float& v : biasScale) v = f.f32();
          b.texCoords.emplace_back(array, biasScale);
        }
        return true;
      }
      case 22: {
        PlainWorld& w = scene_.worlds.emplace_back();
        node(f, w);
        const uint32_t children = f.u32();
        if (!f.take(std::size_t{children} * 4)) return false;
        for (uint32_t i = 0; i < children; ++i) w.children.push_back(reference(f, {14, 22}));
        w.camera = reference(f, {5});
        w.background = reference(f, {4});
        return true;
      }
      default: return false;  // no other type in this scene
    }
  }

  PlainScene& scene_;
  std::vector<uint8_t> inflated_;
};

// Inflating alone: walk the sections and inflate each compressed one whole.
std::size_t inflateSections(const std::string& file, std::vector<std::vector<uint8_t>>& out) {
  // Starts behind the 12-byte identifier. The section lengths are used as they stand, without the
  // checks of PlainReader::file, so the input has to be well formed, as the output of sceneFile()
  // is.
  std::size_t at = 12;
  std::size_t inflated = 0;
  out.clear();
  while (at + 9 <= file.size()) {
    const int scheme = static_cast<uint8_t>(file[at]);
    const uint32_t total = le32(file, at + 1);
    const uint32_t uncompressed = le32(file, at + 5);
    if (scheme == 1) {
      // A new buffer for every section, so its allocation and zero filling are part of the
      // measured time; PlainReader reuses one buffer instead.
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
    // Declared inside the loop, so letting go of the loaded scene is timed along with loading it.
    // The peer pays the like cost in scene_.clear() at the start of each file() call.
    com_Ref<com_RefArray> roots;
    m3g_Loader::loadFromByteArray(array.get(), 0, roots.slot());
    // The null test has to come before length(). One root is expected because the meshes all hang
    // below the world.
    if (!roots || roots->length() != 1 || com_Exception::getPending() != nullptr) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(roots.get());
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_Engine_LoadScene)->Unit(benchmark::kMillisecond);

void BM_Peer_LoadScene(benchmark::State& state) {
  const std::string& file = sceneFile();
  PlainScene scene;
  PlainReader reader(scene);
  for (auto _ : state) {
    // The order of the tests matters: worlds[0] is touched only once the reading has succeeded and
    // exactly one world is known to exist.
    if (!reader.file(file) || scene.meshes.size() != Arrays || scene.worlds.size() != 1 ||
        scene.worlds[0].children.size() != Arrays || scene.arrays[0].values.size() != std::size_t{Vertices} * 3)
      state.SkipWithError("the plain reading failed");
    benchmark::DoNotOptimize(scene.arrays.data());
    // Makes the compiler treat the parsed data as read, so the writes into the scene cannot be
    // dropped.
    benchmark::ClobberMemory();
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_Peer_LoadScene)->Unit(benchmark::kMillisecond);

void BM_InflateOnly_LoadScene(benchmark::State& state) {
  const std::string& file = sceneFile();
  std::vector<std::vector<uint8_t>> sections;
  for (auto _ : state) {
    benchmark::DoNotOptimize(inflateSections(file, sections));
    benchmark::ClobberMemory();
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_InflateOnly_LoadScene)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
