/*
 * Writes scene objects into a binary file with little-endian fields. Each SceneWriter method lays
 * out one object in a Body and hands it to add, which stores it and returns the index that later
 * objects use to refer to it. Callers therefore create an object before those that point at it,
 * and pass 0 where there is none. The version argument picks the body layout, with
 * kExtendedObjectVersion adding or moving fields. writeFile then frames the objects, packs them
 * into checksummed sections and puts the identifier and a header in front.
 */
#include "qv_SceneWriter.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

#include "qv_SceneFormat.h"

namespace qvtool {

namespace fmt = qv::sceneformat;

// Hashes a name, last character first, into a number from 0 to 0x3FFFFFFF that can serve as a user
// ID. "A" gives 65 + 1013904223 = 1013904288. Different names can share a value. The cast to
// uint8_t keeps the result the same whether char is signed or not.
int32_t idOfName(const std::string& name) {
  uint32_t h = 0;
  for (size_t i = name.size(); i-- > 0;) h = uint32_t(uint8_t(name[i])) + h * 1664525u + 1013904223u;
  // Unsigned negation wraps, so this takes the absolute value of h read as a signed number,
  // without signed overflow.
  if (h & 0x80000000u) h = 0u - h;
  return int32_t(h & 0x3FFFFFFFu);
}

// ---- body fields ---------------------------------------------------------------------------

Body& Body::u8(uint32_t v) {
  m_bytes.push_back(uint8_t(v));
  return *this;
}

// Low byte first: 0x1234 becomes 34 12.
Body& Body::u16(uint32_t v) {
  u8(v);
  return u8(v >> 8);
}

Body& Body::u32(uint32_t v) {
  u16(v);
  return u16(v >> 16);
}

Body& Body::f32(float v) {
  uint32_t bits;
  // Copies the bit pattern without reading a float through an integer pointer; 1.0f is 0x3F800000
  // and is written as 00 00 80 3F.
  std::memcpy(&bits, &v, sizeof bits);
  return u32(bits);
}

// Takes each byte of text as one character from 0 to 255 and writes it as UTF-8, closed by a zero
// byte. 0xE9 becomes C3 A9. Text that is already UTF-8 would be encoded a second time.
Body& Body::str(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x80) {
      u8(c);
    } else {
      u8(0xC0 | (c >> 6));
      u8(0x80 | (c & 0x3F));
    }
  }
  return u8(0);
}

// Writes no length; a caller whose reader needs one writes it first, as image2D does.
Body& Body::raw(const Bytes& bytes) {
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  return *this;
}

// ---- container -----------------------------------------------------------------------------

namespace {

void put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

// Wraps data as a compression byte, the section's size, the size of data before compression, the
// stored bytes and a checksum. Throws std::runtime_error when zlib fails.
Bytes makeSection(const Bytes& data, bool compress) {
  Bytes stored = data;
  if (compress) {
    // compressBound gives the worst case; compress2 replaces bound with the size really used, and
    // the second resize cuts the buffer to it.
    uLongf bound = compressBound(uLong(data.size()));
    stored.resize(bound);
    if (compress2(stored.data(), &bound, data.data(), uLong(data.size()), Z_BEST_COMPRESSION) != Z_OK)
      throw std::runtime_error("zlib compress2 failed");
    stored.resize(bound);
  }
  Bytes section;
  section.push_back(compress ? fmt::kCompressionZlib : fmt::kCompressionNone);
  // The size covers the section's own framing: 1 + 4 + 4 bytes before the data and 4 after it, 13
  // in all, which the constant has to match.
  put32(section, uint32_t(stored.size() + fmt::kSectionMinSize));
  put32(section, uint32_t(data.size()));
  section.insert(section.end(), stored.begin(), stored.end());
  // The checksum covers all that stands before it, the size fields included, so it must come last.
  // The inner call returns Adler-32's starting value.
  put32(section, uint32_t(adler32(adler32(0L, Z_NULL, 0), section.data(), uInt(section.size()))));
  return section;
}

// Puts type and size before the body, and in version 3 files also a two-byte version between them.
// The header object never carries that version. A 10-byte body thus takes 17 bytes in version 3
// and 15 otherwise.
Bytes frameObject(const Object& object, int32_t fileVersion) {
  Bytes out;
  out.push_back(object.type);
  if (fileVersion == 3 && object.type != fmt::kHeader) {
    out.push_back(uint8_t(object.version));
    out.push_back(uint8_t(object.version >> 8));
  }
  put32(out, uint32_t(object.body.size()));
  out.insert(out.end(), object.body.begin(), object.body.end());
  return out;
}

// If either version number is set, both are used as given, so 2 and 0 mean 2.0; with both at 0 the
// file version decides between 1.0 and 3.0.
Bytes makeHeaderSection(const FileOptions& options, uint32_t totalSize) {
  Body body;
  bool given = options.majorVersion != 0 || options.minorVersion != 0;
  body.u8(given ? options.majorVersion : uint8_t(options.fileVersion == 1 ? 1 : 3));
  body.u8(given ? options.minorVersion : 0);
  body.boolean(options.externalReferences);
  body.u32(totalSize);
  body.u32(totalSize);  // approximate content size
  body.str(options.authoring);
  Object header;
  header.type = fmt::kHeader;
  header.body = body.bytes();
  // The header stays uncompressed, so its length does not depend on the sizes written in it;
  // writeFile relies on that.
  return makeSection(frameObject(header, options.fileVersion), false);
}

// Objects keep their order, because references count positions in it. Their bodies were laid out
// earlier, so the version passed to the SceneWriter methods has to suit options.fileVersion.
Bytes writeFile(const std::vector<Object>& objects, const FileOptions& options) {
  std::vector<Bytes> sections;
  Bytes data;
  size_t inSection = 0;
  for (const Object& object : objects) {
    Object framed = object;
    if (options.fileVersion == 1) framed.version = 1;
    Bytes bytes = frameObject(framed, options.fileVersion);
    data.insert(data.end(), bytes.begin(), bytes.end());
    // With objectsPerSection at 0 all objects share one section; with 2, five objects are split
    // into 2, 2 and 1.
    if (options.objectsPerSection != 0 && ++inSection == options.objectsPerSection) {
      sections.push_back(makeSection(data, options.compress));
      data.clear();
      inSection = 0;
    }
  }
  if (!data.empty() || (sections.empty() && !objects.empty())) sections.push_back(makeSection(data, options.compress));

  size_t rest = 0;
  for (const Bytes& s : sections) rest += s.size();
  // The header holds the total size, which includes the header itself. A trial header with size 0
  // gives its length, since the size field is as wide for any value.
  const Bytes probe = makeHeaderSection(options, 0);
  const uint32_t total = uint32_t(fmt::kIdentifierSize + probe.size() + rest);

  Bytes file(options.qv3dIdentifier ? fmt::kQV3DIdentifier : fmt::kM3GIdentifier,
             (options.qv3dIdentifier ? fmt::kQV3DIdentifier : fmt::kM3GIdentifier) + fmt::kIdentifierSize);
  Bytes header = makeHeaderSection(options, total);
  file.insert(file.end(), header.begin(), header.end());
  for (const Bytes& s : sections) file.insert(file.end(), s.begin(), s.end());
  return file;
}

// ---- objects -------------------------------------------------------------------------------

uint32_t SceneWriter::add(uint8_t type, uint16_t version, const Body& body) {
  Object object;
  object.type = type;
  object.version = version;
  object.body = body.bytes();
  m_objects.push_back(object);
  return uint32_t(fmt::kFirstObjectIndex + m_objects.size() - 1);
}

// Fields that open the body of each object except the external references, so this must run before
// anything else is written. The extended version adds a channel after each track and a flag at the
// end.
void SceneWriter::object3D(Body& body, uint16_t version, int32_t userID, const std::vector<uint32_t>& tracks) {
  body.i32(userID).u32(uint32_t(tracks.size()));
  for (uint32_t track : tracks) {
    body.ref(track);
    if (version == fmt::kExtendedObjectVersion) body.i32(0);  // channel
  }
  body.u32(0);  // no user parameters
  if (version == fmt::kExtendedObjectVersion) body.boolean(true);
}

// Without a translation only two false flags are written; with one, fixed scale and orientation
// values go with it, since the components are stored together.
void SceneWriter::transformable(Body& body, const float* translation) {
  body.boolean(translation != nullptr);
  if (translation != nullptr) {
    body.f32(translation[0]).f32(translation[1]).f32(translation[2]);
    body.f32(1.0f).f32(1.0f).f32(1.0f);
    body.f32(0.0f).f32(0.0f).f32(0.0f).f32(1.0f);
  }
  body.boolean(false);  // no general transform
}

// Shorthand for nodes that at most move: copies the translation into NodeProperties and leaves its
// other fields at their defaults.
void SceneWriter::node(Body& body, uint16_t version, int32_t userID, const float* translation,
                       const std::vector<uint32_t>& tracks) {
  NodeProperties properties;
  if (translation != nullptr) {
    properties.hasComponents = true;
    for (int i = 0; i < 3; ++i) properties.translation[i] = translation[i];
  }
  properties.tracks = tracks;
  node(body, version, userID, properties);
}

void SceneWriter::node(Body& body, uint16_t version, int32_t userID, const NodeProperties& p) {
  object3D(body, version, userID, p.tracks);
  // Translation, scale and orientation are stored together or not at all; while hasComponents is
  // false, values set in them are not written.
  body.boolean(p.hasComponents);
  if (p.hasComponents) {
    for (float v : p.translation) body.f32(v);
    for (float v : p.scale) body.f32(v);
    for (float v : p.orientation) body.f32(v);
  }
  body.boolean(false);  // no general transform
  body.boolean(p.renderingEnabled).boolean(p.pickingEnabled).u8(p.alpha).i32(p.scope).boolean(false);
  if (version == fmt::kExtendedObjectVersion) {
    // No bounding box or sphere, the unused flag and mask, features per unit.
    body.boolean(false).boolean(false).boolean(false).boolean(false).f32(0.0f);
  }
}

// componentCount must not be 0, and values should hold whole vertices: the count is rounded down,
// yet all values are written.
uint32_t SceneWriter::vertexArray(uint16_t version, const VertexArray& array, int32_t userID) {
  Body body;
  object3D(body, version, userID);
  size_t vertices = array.values.size() / size_t(array.componentCount);
  body.u8(uint32_t(array.componentSize)).u8(uint32_t(array.componentCount)).u8(uint32_t(array.encoding));
  // The count has 16 bits, so an array can describe at most 65535 vertices.
  body.u16(uint32_t(vertices));
  for (float v : array.values) {
    // Integer sizes drop the fraction and keep the low bits, so negative values come out in two's
    // complement: -2.7 in one byte becomes -2, or FE. Sizes other than 1 and 2 are written as
    // floats.
    if (array.componentSize == 1)
      body.u8(uint32_t(int32_t(v)));
    else if (array.componentSize == 2)
      body.u16(uint32_t(int32_t(v)));
    else
      body.f32(v);
  }
  return add(fmt::kVertexArray, version, body);
}

uint32_t SceneWriter::vertexBuffer(uint16_t version, const VertexBuffer& buffer, int32_t userID) {
  Body body;
  object3D(body, version, userID);
  for (uint8_t c : buffer.defaultColor) body.u8(c);
  body.ref(buffer.positions);
  for (float b : buffer.positionBias) body.f32(b);
  body.f32(buffer.positionScale);
  body.ref(buffer.normals).ref(buffer.colors);
  // At most one set of texture coordinates is written, with zero bias and a scale of 1; without it
  // the count is 0 and nothing follows.
  if (buffer.texCoords != 0)
    body.u32(1).ref(buffer.texCoords).f32(0.0f).f32(0.0f).f32(0.0f).f32(1.0f);
  else
    body.u32(0);
  if (version == fmt::kExtendedObjectVersion) {
    body.u8(buffer.immutable ? 1 : 0).ref(0).f32(1.0f).ref(0).ref(0).u32(uint32_t(buffer.attributes.size()));
    // Each named attribute: name, array, a byte, not normalised, four
    // default components.
    for (const auto& [name, array] : buffer.attributes)
      body.str(name).ref(array).u8(0).boolean(false).f32(0.0f).f32(0.0f).f32(0.0f).f32(0.0f);
  }
  return add(fmt::kVertexBuffer, version, body);
}

// Takes no version because this layout is written for the extended version alone. The indices come
// in threes: 12 of them give a primitive count of 4 and an index count of 12.
uint32_t SceneWriter::indexBuffer(const std::vector<uint32_t>& indices, int32_t userID) {
  Body body;
  object3D(body, fmt::kExtendedObjectVersion, userID);
  body.u8(128).boolean(false).u8(8);             // explicit u32 indices of triangles
  body.u8(0).u32(uint32_t(indices.size() / 3));  // one primitive count
  body.u32(uint32_t(indices.size()));
  for (uint32_t i : indices) body.u32(i);
  return add(fmt::kIndexBuffer, fmt::kExtendedObjectVersion, body);
}

uint32_t SceneWriter::triangleStrips(uint16_t version, const std::vector<uint32_t>& indices,
                                     const std::vector<uint32_t>& stripLengths, int32_t userID) {
  Body body;
  object3D(body, version, userID);
  body.u8(128);
  // The extended layout puts the strip lengths before the indices, the older one after them. Both
  // lists are written as given, so it is up to the caller that strips of 4 and 3 come with 7
  // indices.
  if (version == fmt::kExtendedObjectVersion) {
    body.boolean(false).u8(8).u8(128).u32(uint32_t(stripLengths.size()));
    for (uint32_t l : stripLengths) body.u32(l);
  }
  body.u32(uint32_t(indices.size()));
  for (uint32_t i : indices) body.u32(i);
  if (version != fmt::kExtendedObjectVersion) {
    body.u32(uint32_t(stripLengths.size()));
    for (uint32_t l : stripLengths) body.u32(l);
  }
  return add(fmt::kTriangleStripArray, version, body);
}

uint32_t SceneWriter::compositingMode(uint16_t version, const CompositingMode& mode, int32_t userID) {
  Body body;
  object3D(body, version, userID);
  body.boolean(mode.depthTest).boolean(mode.depthWrite);
  // Version 1 has two more flags here, ahead of the blending; the extended version instead adds
  // its fields at the end.
  if (version == 1) body.boolean(true).boolean(true);
  body.u8(mode.blending).u8(mode.alphaThreshold).f32(mode.depthOffsetFactor).f32(mode.depthOffsetUnits);
  if (version == fmt::kExtendedObjectVersion) body.u16(515).u16(518).ref(0).ref(0).u8(255).u8(255).u8(255).u8(255);
  return add(fmt::kCompositingMode, version, body);
}

uint32_t SceneWriter::polygonMode(uint16_t version, uint8_t culling, uint8_t shading, uint8_t winding, int32_t userID) {
  Body body;
  object3D(body, version, userID);
  body.u8(culling).u8(shading).u8(winding).boolean(false).boolean(false).boolean(true);
  if (version == fmt::kExtendedObjectVersion) body.f32(1.0f);
  return add(fmt::kPolygonMode, version, body);
}

// Sets the diffuse colour alone; the rest comes from the defaults of Material.
uint32_t SceneWriter::material(uint16_t version, const uint8_t diffuseRGBA[4], int32_t userID) {
  Material m;
  for (int i = 0; i < 4; ++i) m.diffuse[i] = diffuseRGBA[i];
  return material(version, m, userID);
}

uint32_t SceneWriter::material(uint16_t version, const Material& m, int32_t userID) {
  Body body;
  object3D(body, version, userID);
  for (uint8_t c : m.ambient) body.u8(c);
  for (uint8_t c : m.diffuse) body.u8(c);
  for (uint8_t c : m.emissive) body.u8(c);
  for (uint8_t c : m.specular) body.u8(c);
  body.f32(m.shininess).boolean(m.vertexColorTracking);
  return add(fmt::kMaterial, version, body);
}

// The caller chooses colour and distances only; the byte between them is the same for each fog.
uint32_t SceneWriter::fog(uint16_t version, const uint8_t rgb[3], float nearDistance, float farDistance,
                          int32_t userID) {
  Body body;
  object3D(body, version, userID);
  body.u8(rgb[0]).u8(rgb[1]).u8(rgb[2]).u8(81).f32(nearDistance).f32(farDistance);
  return add(fmt::kFog, version, body);
}

uint32_t SceneWriter::appearance(uint16_t version, const Appearance& a, int32_t userID) {
  Body body;
  object3D(body, version, userID);
  body.u8(a.layer).ref(a.compositingMode);
  const bool extended = version == fmt::kExtendedObjectVersion;
  // The polygon mode moves with the version. With index 7 an extended body has 7 before the fog
  // and 0 after it, an older one has 7 after the fog only.
  if (extended) body.ref(a.polygonMode).boolean(false);
  body.ref(a.fog);
  body.ref(extended ? 0 : a.polygonMode);  // extended bodies name a point-sprite mode here
  body.ref(a.material).u32(uint32_t(a.textures.size()));
  for (uint32_t t : a.textures) body.ref(t);
  return add(fmt::kAppearance, version, body);
}

uint32_t SceneWriter::background(uint16_t version, const uint8_t rgba[4], int32_t userID) {
  Body body;
  object3D(body, version, userID);
  for (int i = 0; i < 4; ++i) body.u8(rgba[i]);
  body.ref(0).u8(32).u8(32).i32(0).i32(0).i32(0).i32(0).boolean(true);
  // Only the tail differs by version: several fields in the extended layout, a single flag in the
  // older one.
  if (version == fmt::kExtendedObjectVersion)
    body.f32(1.0f).i32(0).i32(0).u8(255).u8(255).u8(255).u8(255);
  else
    body.boolean(true);
  return add(fmt::kBackground, version, body);
}

uint32_t SceneWriter::perspectiveCamera(uint16_t version, float fovy, float aspect, float nearDistance,
                                        float farDistance, const float* translation, int32_t userID) {
  Body body;
  node(body, version, userID, translation);
  body.u8(50).f32(fovy).f32(aspect).f32(nearDistance).f32(farDistance);
  return add(fmt::kCamera, version, body);
}

// Same layout as the overload above, but the node can also carry scale, orientation and tracks. A
// change to the camera fields has to be made in both.
uint32_t SceneWriter::perspectiveCamera(uint16_t version, float fovy, float aspect, float nearDistance,
                                        float farDistance, const NodeProperties& properties, int32_t userID) {
  Body body;
  node(body, version, userID, properties);
  body.u8(50).f32(fovy).f32(aspect).f32(nearDistance).f32(farDistance);
  return add(fmt::kCamera, version, body);
}

// Colour, mode and intensity come from the caller; the other floats are the same for each light,
// whatever its mode.
uint32_t SceneWriter::light(uint16_t version, uint8_t mode, const uint8_t rgb[3], float intensity, int32_t userID,
                            const NodeProperties& properties) {
  Body body;
  node(body, version, userID, properties);
  body.f32(1.0f).f32(0.0f).f32(0.0f).u8(rgb[0]).u8(rgb[1]).u8(rgb[2]).u8(mode);
  body.f32(intensity).f32(45.0f).f32(0.0f);
  return add(fmt::kLight, version, body);
}

namespace {

// The part that group and world have in common. It ends with the extended group fields, so world
// can add its own references straight after it.
void groupPart(Body& body, uint16_t version, const std::vector<uint32_t>& children, int32_t userID,
               const NodeProperties& properties) {
  SceneWriter::node(body, version, userID, properties);
  body.u32(uint32_t(children.size()));
  for (uint32_t c : children) body.ref(c);
  if (version == fmt::kExtendedObjectVersion) body.boolean(false).f32(0.0f).f32(0.0f);
}

}  // namespace

uint32_t SceneWriter::group(uint16_t version, const std::vector<uint32_t>& children, int32_t userID,
                            const std::vector<uint32_t>& tracks, const NodeProperties& properties) {
  NodeProperties p = properties;
  // Tracks from both sources are kept, those of the argument first: {5} with {8, 9} in properties
  // gives 5, 8, 9.
  p.tracks.insert(p.tracks.begin(), tracks.begin(), tracks.end());
  Body body;
  groupPart(body, version, children, userID, p);
  return add(fmt::kGroup, version, body);
}

uint32_t SceneWriter::world(uint16_t version, const std::vector<uint32_t>& children, uint32_t camera,
                            uint32_t background, int32_t userID) {
  Body body;
  // A world gets default node properties; a transform for the whole scene has to sit on a group
  // below it.
  groupPart(body, version, children, userID, NodeProperties());
  body.ref(camera).ref(background);
  return add(fmt::kWorld, version, body);
}

uint32_t SceneWriter::mesh(uint16_t version, uint32_t vertexBuffer, const std::vector<uint32_t>& indexBuffers,
                           const std::vector<uint32_t>& appearances, int32_t userID, const NodeProperties& properties) {
  Body body;
  node(body, version, userID, properties);
  body.ref(vertexBuffer).u32(uint32_t(indexBuffers.size()));
  // Each index buffer is paired with the appearance at the same place. Where the list is too
  // short, 0 is written; surplus appearances are ignored.
  for (size_t i = 0; i < indexBuffers.size(); ++i)
    body.ref(indexBuffers[i]).ref(i < appearances.size() ? appearances[i] : 0);
  if (version == fmt::kExtendedObjectVersion) body.u32(0).u32(0);  // no morph targets, no morph subset
  return add(fmt::kMesh, version, body);
}

// Always written in the extended version, so there is no version argument. Up to the morph counts
// the body matches that of mesh.
uint32_t SceneWriter::skinnedMesh(uint32_t vertexBuffer, const std::vector<uint32_t>& indexBuffers,
                                  const std::vector<uint32_t>& appearances, uint32_t skeleton,
                                  const std::vector<uint32_t>& bones, int32_t userID,
                                  const NodeProperties& properties) {
  const uint16_t version = fmt::kExtendedObjectVersion;
  Body body;
  node(body, version, userID, properties);
  body.ref(vertexBuffer).u32(uint32_t(indexBuffers.size()));
  for (size_t i = 0; i < indexBuffers.size(); ++i)
    body.ref(indexBuffers[i]).ref(i < appearances.size() ? appearances[i] : 0);
  body.u32(0).u32(0);  // no morph targets, no morph subset
  // The skeleton, the layout byte of the engine's own form, the bones.
  body.ref(skeleton).u8(0).u32(uint32_t(bones.size()));
  for (uint32_t bone : bones) body.ref(bone);
  return add(fmt::kSkinnedMesh, version, body);
}

// Unlike mesh, this writes a target count in each version. A target without a weight gets 0, so it
// is listed but starts without influence.
uint32_t SceneWriter::morphingMesh(uint16_t version, uint32_t vertexBuffer, const std::vector<uint32_t>& indexBuffers,
                                   const std::vector<uint32_t>& appearances, const std::vector<uint32_t>& targets,
                                   const std::vector<float>& weights, int32_t userID,
                                   const NodeProperties& properties) {
  Body body;
  node(body, version, userID, properties);
  body.ref(vertexBuffer).u32(uint32_t(indexBuffers.size()));
  for (size_t i = 0; i < indexBuffers.size(); ++i)
    body.ref(indexBuffers[i]).ref(i < appearances.size() ? appearances[i] : 0);
  body.u32(uint32_t(targets.size()));
  for (size_t i = 0; i < targets.size(); ++i) body.ref(targets[i]).f32(i < weights.size() ? weights[i] : 0.0f);
  if (version == fmt::kExtendedObjectVersion) body.u32(0);  // no morph subset
  return add(fmt::kMorphingMesh, version, body);
}

// ---- texturing ----------------------------------------------------------------------------

uint32_t SceneWriter::image2D(uint16_t version, const Image& image, int32_t userID) {
  Body body;
  object3D(body, version, userID);
  // The format takes four bytes in the extended layout and one in the older, which shifts all that
  // follows.
  if (version == fmt::kExtendedObjectVersion)
    body.u32(image.format);
  else
    body.u8(image.format);
  body.boolean(image.isMutable).u32(image.width).u32(image.height);
  // A mutable image stores its size only, so palette and pixels set on it are not written.
  // Otherwise each block has its length in bytes in front, even when it is empty.
  if (!image.isMutable) {
    body.u32(uint32_t(image.palette.size())).raw(image.palette);
    body.u32(uint32_t(image.pixels.size())).raw(image.pixels);
  }
  return add(fmt::kImage2D, version, body);
}

// The filters stand before the blend colour in extended bodies and at the end in older ones. The
// fourth colour byte and the combiner exist in the extended layout only and are dropped elsewhere.
uint32_t SceneWriter::texture2D(uint16_t version, const Texture& t, int32_t userID) {
  Body body;
  object3D(body, version, userID);
  transformable(body, nullptr);
  body.ref(t.image);
  const bool extended = version == fmt::kExtendedObjectVersion;
  if (extended) body.u8(t.levelFilter).u8(t.imageFilter);
  body.u8(t.blendColor[0]).u8(t.blendColor[1]).u8(t.blendColor[2]);
  if (extended) body.u8(t.blendColor[3]);
  body.u8(t.blending).u8(t.wrapS).u8(t.wrapT);
  if (!extended)
    body.u8(t.levelFilter).u8(t.imageFilter);
  else
    body.ref(t.combiner);
  return add(fmt::kTexture2D, version, body);
}

uint32_t SceneWriter::textureCombiner(uint16_t version, const CombinerGroup& colour, const CombinerGroup& alpha,
                                      int32_t userID) {
  Body body;
  object3D(body, version, userID);
  // Colour first, then alpha; the list holds pointers, so the groups are not copied.
  for (const CombinerGroup* group : {&colour, &alpha}) {
    body.u8(group->function).u8(group->scale);
    for (uint16_t source : group->sources) body.u16(source);
  }
  return add(fmt::kTextureCombiner, version, body);
}

// crop must point to four values, which are written in the order given.
uint32_t SceneWriter::sprite(uint16_t version, bool scaled, uint32_t image, uint32_t appearance, const int32_t crop[4],
                             int32_t userID, const NodeProperties& properties) {
  Body body;
  node(body, version, userID, properties);
  body.ref(image).ref(appearance).boolean(scaled);
  for (int i = 0; i < 4; ++i) body.i32(crop[i]);
  return add(fmt::kSprite3D, version, body);
}

// ---- animation ----------------------------------------------------------------------------

uint32_t SceneWriter::keyframeSequence(uint16_t version, const KeyframeSequence& k, int32_t userID) {
  Body body;
  object3D(body, version, userID);
  const int32_t count = int32_t(k.keyframes.size());
  body.u8(k.interpolation).u8(k.repeatMode).u8(k.encoding).i32(k.duration);
  // A negative validLast means the last keyframe: 5 keyframes give 4.
  body.i32(k.validFirst).i32(k.validLast >= 0 ? k.validLast : count - 1);
  body.i32(k.components).i32(count);
  const bool extended = version == fmt::kExtendedObjectVersion;
  if (extended) body.i32(k.channels);
  // Bias and scale go with these encodings only. Missing entries become 0 and 1, which leave a
  // component unchanged.
  if (k.encoding == 1 || k.encoding == 2) {
    for (int32_t c = 0; c < k.components; ++c) body.f32(c < int32_t(k.bias.size()) ? k.bias[size_t(c)] : 0.0f);
    for (int32_t c = 0; c < k.components; ++c) body.f32(c < int32_t(k.scale.size()) ? k.scale[size_t(c)] : 1.0f);
  }
  // q runs through quantised across all keyframes, component by component: with 3 components,
  // keyframe 2, component 1 reads entry 7. If the list ends early, zeros fill the rest, so the
  // body keeps its length.
  size_t q = 0;
  for (const Keyframe& key : k.keyframes) {
    body.i32(key.time);
    for (int32_t c = 0; c < k.components; ++c) {
      if (k.encoding == 0) {
        body.f32(c < int32_t(key.value.size()) ? key.value[size_t(c)] : 0.0f);
      } else {
        uint32_t v = q < k.quantised.size() ? k.quantised[q] : 0;
        ++q;
        if (k.encoding == 1)
          body.u8(v);
        else
          body.u16(v);
      }
    }
  }
  if (extended) {
    body.u32(uint32_t(k.events.size()));
    for (const auto& e : k.events) body.i32(e.first).u32(e.second);
  }
  return add(fmt::kKeyframeSequence, version, body);
}

uint32_t SceneWriter::animationTrack(uint16_t version, uint32_t sequence, uint32_t controller, uint32_t property,
                                     int32_t userID) {
  Body body;
  object3D(body, version, userID);
  body.ref(sequence).ref(controller);
  // The property has two bytes in the extended layout and four in the older one.
  if (version == fmt::kExtendedObjectVersion)
    body.u16(property);
  else
    body.u32(property);
  return add(fmt::kAnimationTrack, version, body);
}

// The layout is the same in each version. The reference sequence time is a float, the reference
// world time an integer.
uint32_t SceneWriter::animationController(uint16_t version, const AnimationController& c, int32_t userID) {
  Body body;
  object3D(body, version, userID);
  body.f32(c.speed).f32(c.weight).i32(c.activeStart).i32(c.activeEnd).f32(c.referenceSequenceTime);
  body.i32(c.referenceWorldTime);
  return add(fmt::kAnimationController, version, body);
}

// ---- references to other files --------------------------------------------------------------

uint32_t SceneWriter::externalReference(const std::string& fileName) {
  Body body;
  body.str(fileName);
  return add(fmt::kExternalReference, 1, body);
}

uint32_t SceneWriter::externalImageReference(const std::string& fileName, uint32_t imageFlags) {
  Body body;
  body.str(fileName).u32(imageFlags);
  return add(fmt::kExternalImageReference, 1, body);
}

// Names objects in the other file by user ID, with the count in front of the list; an empty list
// writes a count of 0.
uint32_t SceneWriter::externalObjectReference(const std::string& fileName, const std::vector<uint32_t>& userIDs) {
  Body body;
  body.str(fileName).u32(uint32_t(userIDs.size()));
  for (uint32_t id : userIDs) body.u32(id);
  return add(fmt::kExternalObjectReference, 1, body);
}

}  // namespace qvtool
