// Writes .qv scene files: the container (identifier, header section,
// plain or zlib sections with their checksums, object framing and
// numbering) and the bodies of the object types scenes are built from.
// It shares only the format's numbers with the engine's reader, so files it
// writes check the reader against an independent account of the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvtool {

typedef std::vector<uint8_t> Bytes;

// The user id the engine gives a name (qv::makeIdByString): the tool has
// its own copy so that it needs nothing of the engine; a test of the
// engine's suite holds the two equal.
int32_t idOfName(const std::string& name);

// Little-endian field writer for object bodies.
class Body {
 public:
  Body& u8(uint32_t v);
  Body& u16(uint32_t v);
  Body& u32(uint32_t v);
  Body& i32(int32_t v) { return u32(uint32_t(v)); }
  Body& f32(float v);
  Body& boolean(bool v) { return u8(v ? 1 : 0); }
  // Latin-1 text as UTF-8, ended by a 0 byte.
  Body& str(const std::string& text);
  Body& ref(uint32_t objectIndex) { return u32(objectIndex); }
  Body& raw(const Bytes& bytes);
  const Bytes& bytes() const { return m_bytes; }
  size_t size() const { return m_bytes.size(); }

 private:
  Bytes m_bytes;
};

struct Object {
  uint8_t type = 0;
  uint16_t version = 1;
  Bytes body;
};

// What a scene node carries besides its user id: its transform components
// (translation, scale, orientation as an angle in degrees about an axis),
// its flags and its animation tracks (channel 0 each).
struct NodeProperties {
  bool hasComponents = false;
  float translation[3] = {0.0f, 0.0f, 0.0f};
  float scale[3] = {1.0f, 1.0f, 1.0f};
  float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  bool renderingEnabled = true;
  bool pickingEnabled = true;
  uint8_t alpha = 255;
  int32_t scope = -1;
  std::vector<uint32_t> tracks;
};

struct FileOptions {
  bool qv3dIdentifier = false;
  // 1: M3G 1.0 layout, no object versions; 3: every object carries one.
  int32_t fileVersion = 3;
  // Header version bytes; 0/0 means "from fileVersion" (1.0 or 3.0).
  uint8_t majorVersion = 0;
  uint8_t minorVersion = 0;
  bool compress = false;
  // Objects per section after the header section (0: all in one).
  size_t objectsPerSection = 0;
  // Announces references to other files in the header; the references
  // must then be in the first object section.
  bool externalReferences = false;
  std::string authoring;
};

// A section holding `data` stored as is (compression 0) or deflated (1),
// with its lengths and Adler-32.
Bytes makeSection(const Bytes& data, bool compress);
// Frames an object: type, the object version in version-3 files, length.
Bytes frameObject(const Object& object, int32_t fileVersion);
// The header section for a file of `totalSize` bytes.
Bytes makeHeaderSection(const FileOptions& options, uint32_t totalSize);
// Identifier, header section and the objects' sections.
Bytes writeFile(const std::vector<Object>& objects, const FileOptions& options);

// Builds a file's objects in order and numbers them: the first object is
// number 2 (1 is the header). Every typed method takes the object version
// (1: M3G 1.0 body; 2: the engine's extended body) and returns the number.
class SceneWriter {
 public:
  uint32_t add(uint8_t type, uint16_t version, const Body& body);
  const std::vector<Object>& objects() const { return m_objects; }
  Bytes write(const FileOptions& options) const { return writeFile(m_objects, options); }

  // Shared leading fields. The user id of a named object is the engine's
  // id of the name.
  // `tracks` are the animation tracks of the object (channel 0 each).
  static void object3D(Body& body, uint16_t version, int32_t userID, const std::vector<uint32_t>& tracks = {});
  static void transformable(Body& body, const float* translation);
  static void node(Body& body, uint16_t version, int32_t userID, const float* translation = nullptr,
                   const std::vector<uint32_t>& tracks = {});
  static void node(Body& body, uint16_t version, int32_t userID, const NodeProperties& properties);

  struct VertexArray {
    int32_t componentSize = 2;  // 1 byte, 2 short, 4 float (version 2)
    int32_t componentCount = 3;
    int32_t encoding = 0;       // 0 values, 1 differences (written as given)
    std::vector<float> values;  // vertex after vertex
  };
  uint32_t vertexArray(uint16_t version, const VertexArray& array, int32_t userID = 0);

  struct VertexBuffer {
    uint8_t defaultColor[4] = {255, 255, 255, 255};
    uint32_t positions = 0;
    float positionBias[3] = {0.0f, 0.0f, 0.0f};
    float positionScale = 1.0f;
    uint32_t normals = 0;
    uint32_t colors = 0;
    // One texture-coordinate set (bias 0, scale 1), or none.
    uint32_t texCoords = 0;
    bool immutable = false;  // version 2
    // Named vertex attributes (name, array), version 2.
    std::vector<std::pair<std::string, uint32_t>> attributes;
  };
  uint32_t vertexBuffer(uint16_t version, const VertexBuffer& buffer, int32_t userID = 0);

  // An index buffer of triangles (version 2) with explicit indices.
  uint32_t indexBuffer(const std::vector<uint32_t>& indices, int32_t userID = 0);
  // Triangle strips with explicit indices (version 1 layout when version != 2).
  uint32_t triangleStrips(uint16_t version, const std::vector<uint32_t>& indices,
                          const std::vector<uint32_t>& stripLengths, int32_t userID = 0);

  struct CompositingMode {
    bool depthTest = true;
    bool depthWrite = true;
    uint8_t blending = 68;  // REPLACE
    uint8_t alphaThreshold = 0;
    float depthOffsetFactor = 0.0f;
    float depthOffsetUnits = 0.0f;
  };
  uint32_t compositingMode(uint16_t version, const CompositingMode& mode, int32_t userID = 0);
  uint32_t polygonMode(uint16_t version, uint8_t culling, uint8_t shading, uint8_t winding, int32_t userID = 0);
  uint32_t material(uint16_t version, const uint8_t diffuseRGBA[4], int32_t userID = 0);
  struct Material {
    uint8_t ambient[3] = {51, 51, 51};
    uint8_t diffuse[4] = {204, 204, 204, 255};
    uint8_t emissive[3] = {0, 0, 0};
    uint8_t specular[3] = {0, 0, 0};
    float shininess = 0.0f;
    bool vertexColorTracking = false;
  };
  uint32_t material(uint16_t version, const Material& material, int32_t userID = 0);
  uint32_t fog(uint16_t version, const uint8_t rgb[3], float nearDistance, float farDistance, int32_t userID = 0);
  struct Appearance {
    uint8_t layer = 0;
    uint32_t compositingMode = 0;
    uint32_t polygonMode = 0;
    uint32_t fog = 0;
    uint32_t material = 0;
    std::vector<uint32_t> textures;
  };
  uint32_t appearance(uint16_t version, const Appearance& appearance, int32_t userID = 0);

  uint32_t background(uint16_t version, const uint8_t rgba[4], int32_t userID = 0);
  uint32_t perspectiveCamera(uint16_t version, float fovy, float aspect, float nearDistance, float farDistance,
                             const float* translation, int32_t userID = 0);
  uint32_t perspectiveCamera(uint16_t version, float fovy, float aspect, float nearDistance, float farDistance,
                             const NodeProperties& properties, int32_t userID);
  uint32_t light(uint16_t version, uint8_t mode, const uint8_t rgb[3], float intensity, int32_t userID = 0,
                 const NodeProperties& properties = NodeProperties());
  // `tracks` join those of `properties`.
  uint32_t group(uint16_t version, const std::vector<uint32_t>& children, int32_t userID = 0,
                 const std::vector<uint32_t>& tracks = {}, const NodeProperties& properties = NodeProperties());
  uint32_t world(uint16_t version, const std::vector<uint32_t>& children, uint32_t camera, uint32_t background,
                 int32_t userID = 0);

  // A mesh of one or more submeshes (index buffer, appearance each). In
  // version 2 the mesh record also carries an empty morph-target list and
  // an empty morph subset.
  uint32_t mesh(uint16_t version, uint32_t vertexBuffer, const std::vector<uint32_t>& indexBuffers,
                const std::vector<uint32_t>& appearances, int32_t userID = 0,
                const NodeProperties& properties = NodeProperties());
  // A skinned mesh in the engine's own (version 2) layout: the mesh record,
  // its skeleton group and its bones in the order the vertex data's
  // "bone_indices" number them.
  uint32_t skinnedMesh(uint32_t vertexBuffer, const std::vector<uint32_t>& indexBuffers,
                       const std::vector<uint32_t>& appearances, uint32_t skeleton, const std::vector<uint32_t>& bones,
                       int32_t userID = 0, const NodeProperties& properties = NodeProperties());
  // A morphing mesh: the mesh record with its morph targets and initial
  // weights (in every version), and in version 2 an empty morph subset.
  uint32_t morphingMesh(uint16_t version, uint32_t vertexBuffer, const std::vector<uint32_t>& indexBuffers,
                        const std::vector<uint32_t>& appearances, const std::vector<uint32_t>& targets,
                        const std::vector<float>& weights, int32_t userID = 0,
                        const NodeProperties& properties = NodeProperties());

  // An image stored in the file (mutable ones carry no pixels); format is
  // a u8 in version 1 and a u32 in version 2.
  struct Image {
    uint32_t format = 99;
    bool isMutable = false;
    uint32_t width = 1;
    uint32_t height = 1;
    Bytes palette;
    Bytes pixels;
  };
  uint32_t image2D(uint16_t version, const Image& image, int32_t userID = 0);

  struct Texture {
    uint32_t image = 0;
    uint8_t blendColor[4] = {0, 0, 0, 0};  // the fourth byte in version 2 only
    uint8_t blending = 228;                // REPLACE
    uint8_t wrapS = 241;                   // REPEAT
    uint8_t wrapT = 241;
    uint8_t levelFilter = 208;  // BASE_LEVEL
    uint8_t imageFilter = 210;  // NEAREST
    uint32_t combiner = 0;      // version 2
  };
  uint32_t texture2D(uint16_t version, const Texture& texture, int32_t userID = 0);

  // A combiner group: function, scale and the sources it reads (one for
  // replace (22), three for interpolate (20), two otherwise).
  struct CombinerGroup {
    uint8_t function = 21;
    uint8_t scale = 1;
    std::vector<uint16_t> sources = {31, 30};
  };
  uint32_t textureCombiner(uint16_t version, const CombinerGroup& colour, const CombinerGroup& alpha,
                           int32_t userID = 0);

  // A sprite on an image, with its appearance and crop.
  uint32_t sprite(uint16_t version, bool scaled, uint32_t image, uint32_t appearance, const int32_t crop[4],
                  int32_t userID = 0, const NodeProperties& properties = NodeProperties());

  struct Keyframe {
    int32_t time;
    std::vector<float> value;
  };
  struct KeyframeSequence {
    uint8_t interpolation = 176;  // LINEAR
    uint8_t repeatMode = 192;     // CONSTANT
    uint8_t encoding = 0;         // f32 values (1 bytes, 2 u16: value = bias + q * scale / max)
    int32_t duration = 1000;
    int32_t validFirst = 0;
    int32_t validLast = -1;  // -1: the last keyframe
    int32_t components = 3;
    int32_t channels = 1;  // version 2
    std::vector<float> bias;
    std::vector<float> scale;
    std::vector<Keyframe> keyframes;
    // Quantised values for encodings 1 and 2, keyframe after keyframe
    // (used instead of the keyframes' float values).
    std::vector<uint32_t> quantised;
    std::vector<std::pair<int32_t, uint32_t>> events;  // version 2
  };
  uint32_t keyframeSequence(uint16_t version, const KeyframeSequence& sequence, int32_t userID = 0);
  uint32_t animationTrack(uint16_t version, uint32_t sequence, uint32_t controller, uint32_t property,
                          int32_t userID = 0);
  struct AnimationController {
    float speed = 1.0f;
    float weight = 1.0f;
    int32_t activeStart = 0;
    int32_t activeEnd = 0;
    float referenceSequenceTime = 0.0f;
    int32_t referenceWorldTime = 0;
  };
  uint32_t animationController(uint16_t version, const AnimationController& controller, int32_t userID = 0);

  // References to other files (no Object3D fields): a whole scene, an
  // image with its flags, or objects by user id.
  uint32_t externalReference(const std::string& fileName);
  uint32_t externalImageReference(const std::string& fileName, uint32_t imageFlags);
  uint32_t externalObjectReference(const std::string& fileName, const std::vector<uint32_t>& userIDs);

 private:
  std::vector<Object> m_objects;
};

}  // namespace qvtool
