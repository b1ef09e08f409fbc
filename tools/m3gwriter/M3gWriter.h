// Writes .m3g scene files (the JSR-184 1.0 file format) for the archery
// program's tests, fuzz seeds and data: a field writer, one record per
// object type with its fields in file order, and the file builder with its
// sections and corruptions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace m3gw {

// Little-endian field writer for one object body.
class Body {
 public:
  Body& byte(int32_t v);
  Body& boolean(bool v) { return byte(v ? 1 : 0); }
  Body& u16(int32_t v);
  Body& u32(uint32_t v);
  Body& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  Body& f32(float v);
  // The bit pattern as it is (minus zero, NaN ...).
  Body& f32Bits(uint32_t bits) { return u32(bits); }
  Body& str(const std::string& utf8);
  Body& rgb(uint32_t rgb);
  Body& rgba(uint32_t argb);
  Body& matrix(const std::array<float, 16>& m);
  Body& index(uint32_t i) { return u32(i); }
  Body& raw(const std::string& bytes);

  std::string bytes;
};

// The name hash under which scenes store their named nodes as user ids.
uint32_t nameHash(const std::u16string& name);
uint32_t nameHash(const std::string& ascii);

struct Object3D {
  uint32_t userId = 0;
  std::vector<uint32_t> tracks;
  std::vector<std::pair<uint32_t, std::string>> parameters;
};

struct Transformable : Object3D {
  bool hasComponentTransform = false;
  std::array<float, 3> translation{0, 0, 0};
  std::array<float, 3> scale{1, 1, 1};
  std::array<float, 4> orientation{0, 0, 0, 1};  // angle, axis
  bool hasGeneralTransform = false;
  std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct Node : Transformable {
  bool rendering = true;
  bool picking = true;
  int32_t alpha = 255;
  uint32_t scope = 0xFFFFFFFFu;
  bool hasAlignment = false;
  int32_t zTarget = 144;
  int32_t yTarget = 144;
  uint32_t zReference = 0;
  uint32_t yReference = 0;
};

struct AnimationController : Object3D {
  float speed = 1, weight = 1;
  int32_t activeStart = 0, activeEnd = 0;
  float referenceSequenceTime = 0;
  int32_t referenceWorldTime = 0;
};
struct AnimationTrack : Object3D {
  uint32_t sequence = 0, controller = 0, property = 0;
};
struct Appearance : Object3D {
  int32_t layer = 0;
  uint32_t compositingMode = 0, fog = 0, polygonMode = 0, material = 0;
  std::vector<uint32_t> textures;
};
struct Background : Object3D {
  uint32_t color = 0;  // ARGB
  uint32_t image = 0;
  int32_t modeX = 32, modeY = 32;
  int32_t crop[4] = {0, 0, 0, 0};
  bool depthClear = true, colorClear = true;
};
struct Camera : Node {
  int32_t projection = 50;
  std::array<float, 16> generic{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float fovy = 60, aspect = 1, nearPlane = 0.1f, farPlane = 100;
};
struct CompositingMode : Object3D {
  bool depthTest = true, depthWrite = true, colorWrite = true, alphaWrite = true;
  int32_t blending = 68, alphaThreshold = 0;
  float depthOffsetFactor = 0, depthOffsetUnits = 0;
};
struct Fog : Object3D {
  uint32_t color = 0;
  int32_t mode = 81;
  float density = 1, nearPlane = 0, farPlane = 1;
};
struct PolygonMode : Object3D {
  int32_t culling = 160, shading = 165, winding = 168;
  bool twoSided = false, localCamera = false, perspective = false;
};
struct Group : Node {
  std::vector<uint32_t> children;
};
struct TriangleStripArray : Object3D {
  // 0, 1, 2: implicit from `first`; 128, 129, 130: explicit indices.
  int32_t encoding = 0;
  int32_t first = 0;
  std::vector<int32_t> indices;
  std::vector<int32_t> lengths;
};
struct Light : Node {
  float attenuation[3] = {1, 0, 0};
  uint32_t color = 0xFFFFFF;
  int32_t mode = 129;
  float intensity = 1, spotAngle = 45, spotExponent = 0;
};
struct Material : Object3D {
  uint32_t ambient = 0x333333, diffuse = 0xFFCCCCCC, emissive = 0, specular = 0;
  float shininess = 0;
  bool vertexColorTracking = false;
};
struct Mesh : Node {
  uint32_t vertexBuffer = 0;
  std::vector<std::pair<uint32_t, uint32_t>> submeshes;  // index buffer, appearance
};
struct MorphingMesh : Mesh {
  std::vector<std::pair<uint32_t, float>> targets;
};
struct SkinnedMesh : Mesh {
  uint32_t skeleton = 0;
  struct Bone {
    uint32_t node;
    int32_t firstVertex, vertexCount, weight;
  };
  std::vector<Bone> bones;
};
struct Texture2D : Transformable {
  uint32_t image = 0;
  uint32_t blendColor = 0;
  int32_t blending = 227, wrapS = 241, wrapT = 241, levelFilter = 208, imageFilter = 210;
};
struct KeyframeSequence : Object3D {
  int32_t interpolation = 176, repeatMode = 192, encoding = 0;
  int32_t duration = 1000;
  uint32_t validFirst = 0, validLast = 0;
  int32_t components = 1;
  // Per keyframe: time and `components` values.
  std::vector<std::pair<int32_t, std::vector<float>>> keyframes;
  // Encodings 1 and 2 quantise against these (computed when empty).
  std::vector<float> bias, scale;
};
struct VertexArray : Object3D {
  int32_t componentSize = 2, components = 3, encoding = 0;
  std::vector<int32_t> values;  // vertexCount * components
};
struct VertexBuffer : Object3D {
  uint32_t defaultColor = 0xFFFFFFFF;
  uint32_t positions = 0;
  float positionBias[3] = {0, 0, 0};
  float positionScale = 1;
  uint32_t normals = 0, colors = 0;
  struct TexCoords {
    uint32_t array;
    float bias[3];
    float scale;
  };
  std::vector<TexCoords> texCoords;
};
struct World : Group {
  uint32_t activeCamera = 0, background = 0;
};

// Object bodies in file order.
Body body(const AnimationController& o);
Body body(const AnimationTrack& o);
Body body(const Appearance& o);
Body body(const Background& o);
Body body(const Camera& o);
Body body(const CompositingMode& o);
Body body(const Fog& o);
Body body(const PolygonMode& o);
Body body(const Group& o);
Body body(const TriangleStripArray& o);
Body body(const Light& o);
Body body(const Material& o);
Body body(const Mesh& o);
Body body(const MorphingMesh& o);
Body body(const SkinnedMesh& o);
Body body(const Texture2D& o);
Body body(const KeyframeSequence& o);
Body body(const VertexArray& o);
Body body(const VertexBuffer& o);
Body body(const World& o);

// What a file is spoiled with, for the readers' negative tests: the header
// checksum + 1, version 1.1, or one more object at the end (a group whose
// child index points forward, a compositing mode whose first boolean is 2,
// an object of type 42).
enum class Corruption { None, HeaderChecksum, Version, ForwardIndex, BadBoolean, UnknownType };

// A whole file: objects go into the current section; indices count from 2
// in the order of adding.
class File {
 public:
  File();
  // Starts a new section; the first one starts by itself (plain).
  void section(bool zlib);
  uint32_t add(int32_t type, const Body& body);
  template <class T>
  uint32_t add(const T& object) {
    return add(typeOf(object), body(object));
  }
  uint32_t external(const std::string& name);

  static int32_t typeOf(const AnimationController&) { return 1; }
  static int32_t typeOf(const AnimationTrack&) { return 2; }
  static int32_t typeOf(const Appearance&) { return 3; }
  static int32_t typeOf(const Background&) { return 4; }
  static int32_t typeOf(const Camera&) { return 5; }
  static int32_t typeOf(const CompositingMode&) { return 6; }
  static int32_t typeOf(const Fog&) { return 7; }
  static int32_t typeOf(const PolygonMode&) { return 8; }
  static int32_t typeOf(const Group&) { return 9; }
  static int32_t typeOf(const TriangleStripArray&) { return 11; }
  static int32_t typeOf(const Light&) { return 12; }
  static int32_t typeOf(const Material&) { return 13; }
  static int32_t typeOf(const Mesh&) { return 14; }
  static int32_t typeOf(const MorphingMesh&) { return 15; }
  static int32_t typeOf(const SkinnedMesh&) { return 16; }
  static int32_t typeOf(const Texture2D&) { return 17; }
  static int32_t typeOf(const KeyframeSequence&) { return 19; }
  static int32_t typeOf(const VertexArray&) { return 20; }
  static int32_t typeOf(const VertexBuffer&) { return 21; }
  static int32_t typeOf(const World&) { return 22; }

  std::string write() const;

  std::string authoring = "m3gwriter";
  bool hasExternalReferences = false;
  Corruption corruption = Corruption::None;

 private:
  struct Section {
    bool zlib = false;
    std::string objects;
  };
  std::vector<Section> m_sections;
  uint32_t m_next = 2;
};

// The bytes of one section: scheme, lengths, objects, Adler-32.
std::string sectionBytes(bool zlib, const std::string& objects);
std::string objectBytes(int32_t type, const std::string& body);

}  // namespace m3gw
