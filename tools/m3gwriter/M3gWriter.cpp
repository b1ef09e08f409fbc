/*
 * Serialises scene records from the inside out. A body() overload appends a record's fields to a
 * Body, with the shared helpers writing the inherited parts first, base before derived. File::add
 * puts type and length in front, appends the result to the current section and returns the index
 * by which other records refer to the object. File::write frames each non-empty section with
 * lengths and checksum and places the identifier and header before them. Objects come out in the
 * order they were added, so that order decides their indices.
 */
#include "M3gWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace m3gw {

// Keeps only the low eight bits, so signed and unsigned values share this path: -1 and 255 both
// give FF. A value outside the range wraps without an error, 256 being written as 00.
Body& Body::byte(int32_t v) {
  bytes.push_back(static_cast<char>(v & 0xFF));
  return *this;
}

// Low byte first: 0x1234 gives 34 12. Negative values keep their two's complement form, -2 giving
// FE FF.
Body& Body::u16(int32_t v) { return byte(v).byte(v >> 8); }

Body& Body::u32(uint32_t v) {
  for (int i = 0; i < 4; ++i) byte(static_cast<int32_t>(v >> (8 * i)));
  return *this;
}

Body& Body::f32(float v) {
  uint32_t bits;
  // Copying the bytes takes the bit pattern without a conversion or an aliasing violation: 1.0f is
  // 0x3F800000 and is written as 00 00 80 3F.
  std::memcpy(&bits, &v, sizeof bits);
  return u32(bits);
}

// The zero byte ends the string and no length is stored, so a zero inside the text would end it
// early for a reader.
Body& Body::str(const std::string& utf8) {
  bytes += utf8;
  return byte(0);
}

// Red goes first and the top byte is ignored: 0xFF112233 gives 11 22 33.
Body& Body::rgb(uint32_t rgb) {
  return byte(static_cast<int32_t>(rgb >> 16)).byte(static_cast<int32_t>(rgb >> 8)).byte(static_cast<int32_t>(rgb));
}

// Alpha is the top byte of the argument but the last one written: 0x80112233 gives 11 22 33 80.
Body& Body::rgba(uint32_t argb) { return rgb(argb).byte(static_cast<int32_t>(argb >> 24)); }

Body& Body::matrix(const std::array<float, 16>& m) {
  for (float v : m) f32(v);
  return *this;
}

Body& Body::raw(const std::string& more) {
  bytes += more;
  return *this;
}

// Runs from the last character to the first, with unsigned arithmetic wrapping at 32 bits. The
// result is below 2^30, and 0 stands for an empty name. For "a" it is 97 + 1013904223 =
// 1013904320.
uint32_t nameHash(const std::u16string& name) {
  if (name.empty()) return 0;
  uint32_t h = 0;
  for (auto it = name.rbegin(); it != name.rend(); ++it) h = h * 1664525u + *it + 1013904223u;
  const int32_t s = static_cast<int32_t>(h);
  // Negating in unsigned arithmetic is defined even for 0x80000000, where a signed negation would
  // overflow. The shifts below then clear the top two bits.
  const uint32_t magnitude = s < 0 ? 0u - h : h;
  return (magnitude << 2) >> 2;
}

// Widens byte by byte without decoding UTF-8, so a name beyond ASCII has to go through the UTF-16
// overload to get its proper hash.
uint32_t nameHash(const std::string& ascii) { return nameHash(std::u16string(ascii.begin(), ascii.end())); }

namespace {

// Each list has its count in front, and each parameter value its length. Without tracks and
// parameters this part takes exactly 12 bytes, which the BadBoolean case in File::write relies on.
void object3D(Body& b, const Object3D& o) {
  b.u32(o.userId).u32(static_cast<uint32_t>(o.tracks.size()));
  for (uint32_t t : o.tracks) b.index(t);
  b.u32(static_cast<uint32_t>(o.parameters.size()));
  for (const auto& [id, value] : o.parameters) b.u32(id).u32(static_cast<uint32_t>(value.size())).raw(value);
}

// Each optional part is announced by a flag and left out when the flag is false, so values set
// without their flag never reach the file.
void transformable(Body& b, const Transformable& o) {
  object3D(b, o);
  b.boolean(o.hasComponentTransform);
  if (o.hasComponentTransform) {
    for (float v : o.translation) b.f32(v);
    for (float v : o.scale) b.f32(v);
    for (float v : o.orientation) b.f32(v);
  }
  b.boolean(o.hasGeneralTransform);
  if (o.hasGeneralTransform) b.matrix(o.matrix);
}

void node(Body& b, const Node& o) {
  transformable(b, o);
  // The alignment fields follow only when the last flag here is set; targets and references are
  // otherwise dropped.
  b.boolean(o.rendering).boolean(o.picking).byte(o.alpha).u32(o.scope).boolean(o.hasAlignment);
  if (o.hasAlignment) b.byte(o.zTarget).byte(o.yTarget).index(o.zReference).index(o.yReference);
}

void group(Body& b, const Group& o) {
  node(b, o);
  b.u32(static_cast<uint32_t>(o.children.size()));
  for (uint32_t c : o.children) b.index(c);
}

void mesh(Body& b, const Mesh& o) {
  node(b, o);
  b.index(o.vertexBuffer).u32(static_cast<uint32_t>(o.submeshes.size()));
  for (const auto& [indices, appearance] : o.submeshes) b.index(indices).index(appearance);
}

}  // namespace

Body body(const AnimationController& o) {
  Body b;
  object3D(b, o);
  b.f32(o.speed)
      .f32(o.weight)
      .i32(o.activeStart)
      .i32(o.activeEnd)
      .f32(o.referenceSequenceTime)
      .i32(o.referenceWorldTime);
  return b;
}

Body body(const AnimationTrack& o) {
  Body b;
  object3D(b, o);
  b.index(o.sequence).index(o.controller).u32(o.property);
  return b;
}

Body body(const Appearance& o) {
  Body b;
  object3D(b, o);
  b.byte(o.layer).index(o.compositingMode).index(o.fog).index(o.polygonMode).index(o.material);
  b.u32(static_cast<uint32_t>(o.textures.size()));
  for (uint32_t t : o.textures) b.index(t);
  return b;
}

Body body(const Background& o) {
  Body b;
  object3D(b, o);
  b.rgba(o.color).index(o.image).byte(o.modeX).byte(o.modeY);
  for (int32_t c : o.crop) b.i32(c);
  b.boolean(o.depthClear).boolean(o.colorClear);
  return b;
}

Body body(const Camera& o) {
  Body b;
  node(b, o);
  b.byte(o.projection);
  // The projection byte tells a reader what follows: 16 floats for 48, four floats for 49 and 50.
  // With another value the body ends after that byte.
  if (o.projection == 48)
    b.matrix(o.generic);
  else if (o.projection == 49 || o.projection == 50)
    b.f32(o.fovy).f32(o.aspect).f32(o.nearPlane).f32(o.farPlane);
  return b;
}

Body body(const CompositingMode& o) {
  Body b;
  object3D(b, o);
  b.boolean(o.depthTest).boolean(o.depthWrite).boolean(o.colorWrite).boolean(o.alphaWrite);
  b.byte(o.blending).byte(o.alphaThreshold).f32(o.depthOffsetFactor).f32(o.depthOffsetUnits);
  return b;
}

Body body(const Fog& o) {
  Body b;
  object3D(b, o);
  b.rgb(o.color).byte(o.mode);
  // Only the fields of the chosen mode are stored: one float for 80, two for 81, none for another
  // mode.
  if (o.mode == 80) b.f32(o.density);
  if (o.mode == 81) b.f32(o.nearPlane).f32(o.farPlane);
  return b;
}

Body body(const PolygonMode& o) {
  Body b;
  object3D(b, o);
  b.byte(o.culling).byte(o.shading).byte(o.winding).boolean(o.twoSided).boolean(o.localCamera).boolean(o.perspective);
  return b;
}

Body body(const Group& o) {
  Body b;
  group(b, o);
  return b;
}

Body body(const TriangleStripArray& o) {
  Body b;
  object3D(b, o);
  b.byte(o.encoding);
  // Implicit encodings store just the first index, in four, one or two bytes. The default branch
  // writes a counted list, and an encoding other than 128 or 129 gets 16-bit entries there.
  switch (o.encoding) {
    case 0: b.i32(o.first); break;
    case 1: b.byte(o.first); break;
    case 2: b.u16(o.first); break;
    default: {
      b.u32(static_cast<uint32_t>(o.indices.size()));
      for (int32_t i : o.indices) {
        if (o.encoding == 128)
          b.i32(i);
        else if (o.encoding == 129)
          b.byte(i);
        else
          b.u16(i);
      }
    }
  }
  b.u32(static_cast<uint32_t>(o.lengths.size()));
  for (int32_t l : o.lengths) b.i32(l);
  return b;
}

Body body(const Light& o) {
  Body b;
  node(b, o);
  b.f32(o.attenuation[0]).f32(o.attenuation[1]).f32(o.attenuation[2]).rgb(o.color).byte(o.mode);
  b.f32(o.intensity).f32(o.spotAngle).f32(o.spotExponent);
  return b;
}

Body body(const Material& o) {
  Body b;
  object3D(b, o);
  b.rgb(o.ambient).rgba(o.diffuse).rgb(o.emissive).rgb(o.specular).f32(o.shininess).boolean(o.vertexColorTracking);
  return b;
}

Body body(const Mesh& o) {
  Body b;
  mesh(b, o);
  return b;
}

Body body(const MorphingMesh& o) {
  Body b;
  mesh(b, o);
  b.u32(static_cast<uint32_t>(o.targets.size()));
  for (const auto& [buffer, weight] : o.targets) b.index(buffer).f32(weight);
  return b;
}

Body body(const SkinnedMesh& o) {
  Body b;
  mesh(b, o);
  b.index(o.skeleton).u32(static_cast<uint32_t>(o.bones.size()));
  for (const SkinnedMesh::Bone& bone : o.bones)
    b.index(bone.node).i32(bone.firstVertex).i32(bone.vertexCount).i32(bone.weight);
  return b;
}

Body body(const Texture2D& o) {
  Body b;
  transformable(b, o);
  b.index(o.image)
      .rgb(o.blendColor)
      .byte(o.blending)
      .byte(o.wrapS)
      .byte(o.wrapT)
      .byte(o.levelFilter)
      .byte(o.imageFilter);
  return b;
}

Body body(const KeyframeSequence& o) {
  Body b;
  object3D(b, o);
  b.byte(o.interpolation).byte(o.repeatMode).byte(o.encoding).i32(o.duration).u32(o.validFirst).u32(o.validLast);
  b.u32(static_cast<uint32_t>(o.components)).u32(static_cast<uint32_t>(o.keyframes.size()));
  if (o.encoding == 0) {
    for (const auto& [time, values] : o.keyframes) {
      b.i32(time);
      // Runs to the component count and not to the size of the list, so each keyframe has the same
      // length: missing values become 0 and surplus ones are dropped.
      for (int32_t c = 0; c < o.components; ++c) b.f32(c < static_cast<int32_t>(values.size()) ? values[c] : 0.0f);
    }
    return b;
  }
  std::vector<float> bias = o.bias;
  std::vector<float> scale = o.scale;
  // If either list is empty both are computed, and a bias or scale given alone is discarded. Lists
  // from the caller need at least one entry per component, as the quantising loop indexes them by
  // component.
  if (bias.empty() || scale.empty()) {
    bias.assign(static_cast<std::size_t>(o.components), 0.0f);
    scale.assign(static_cast<std::size_t>(o.components), 0.0f);
    for (int32_t c = 0; c < o.components; ++c) {
      float lo = 0, hi = 0;
      bool first = true;
      for (const auto& key : o.keyframes) {
        const float v = c < static_cast<int32_t>(key.second.size()) ? key.second[c] : 0.0f;
        // The first keyframe sets both limits. Starting from 0 instead would stretch the range of
        // values that all lie above or below it.
        lo = first ? v : std::min(lo, v);
        hi = first ? v : std::max(hi, v);
        first = false;
      }
      bias[c] = lo;
      scale[c] = hi - lo;
    }
  }
  for (float v : bias) b.f32(v);
  for (float v : scale) b.f32(v);
  const float top = o.encoding == 1 ? 255.0f : 65535.0f;
  for (const auto& [time, values] : o.keyframes) {
    b.i32(time);
    for (int32_t c = 0; c < o.components; ++c) {
      const float v = c < static_cast<int32_t>(values.size()) ? values[c] : 0.0f;
      // Maps bias to 0 and bias + scale to top. For values 2, 4 and 6 the bias is 2 and the scale
      // 4, so in encoding 1 the 4 becomes 0.5 * 255 = 127.5, rounded to 128. A constant component
      // has scale 0 and is stored as 0, which avoids dividing by zero.
      const float q = scale[c] != 0.0f ? (v - bias[c]) / scale[c] * top : 0.0f;
      // The clamp matters when the caller gives bias and scale: a value outside their range takes
      // the nearest end and does not wrap in byte() or u16().
      const int32_t n = static_cast<int32_t>(std::lround(std::clamp(q, 0.0f, top)));
      if (o.encoding == 1)
        b.byte(n);
      else
        b.u16(n);
    }
  }
  return b;
}

Body body(const VertexArray& o) {
  Body b;
  object3D(b, o);
  // Counts whole vertices only: 7 values with 3 components give 2, and the seventh is not written.
  // Without components the count is 0, which avoids the division.
  const int32_t count = o.components > 0 ? static_cast<int32_t>(o.values.size()) / o.components : 0;
  b.byte(o.componentSize).byte(o.components).byte(o.encoding).u16(count);
  int32_t previous = 0;
  for (int32_t i = 0; i < count * o.components; ++i) {
    // Encoding 1 stores each value as the difference to the one before.
    const int32_t v = o.encoding == 1 ? o.values[i] - previous : o.values[i];
    previous = o.values[i];
    if (o.componentSize == 1)
      b.byte(v);
    else
      b.u16(v);
  }
  return b;
}

Body body(const VertexBuffer& o) {
  Body b;
  object3D(b, o);
  b.rgba(o.defaultColor).index(o.positions);
  for (float v : o.positionBias) b.f32(v);
  b.f32(o.positionScale).index(o.normals).index(o.colors).u32(static_cast<uint32_t>(o.texCoords.size()));
  for (const VertexBuffer::TexCoords& t : o.texCoords)
    b.index(t.array).f32(t.bias[0]).f32(t.bias[1]).f32(t.bias[2]).f32(t.scale);
  return b;
}

Body body(const World& o) {
  Body b;
  group(b, o);
  b.index(o.activeCamera).index(o.background);
  return b;
}

// The length covers the body alone and not the five bytes of type and length: a 12-byte body gives
// 17 bytes.
std::string objectBytes(int32_t type, const std::string& bodyBytes) {
  Body b;
  b.byte(type).u32(static_cast<uint32_t>(bodyBytes.size())).raw(bodyBytes);
  return b.bytes;
}

std::string sectionBytes(bool zlib, const std::string& objects) {
  std::string stored = objects;
  if (zlib) {
    // compressBound gives the worst case, so the buffer is large enough even for data that does
    // not shrink. compress2 then replaces size with the length used, and the resize cuts off the
    // rest.
    uLongf size = compressBound(objects.size());
    stored.assign(size, '\0');
    compress2(reinterpret_cast<Bytef*>(stored.data()), &size, reinterpret_cast<const Bytef*>(objects.data()),
              objects.size(), 9);
    stored.resize(size);
  }
  Body b;
  // The first length is that of the whole section: 13 is one scheme byte, two lengths of four
  // bytes and the four-byte checksum. The second is the length before compression.
  b.byte(zlib ? 1 : 0).u32(static_cast<uint32_t>(stored.size() + 13)).u32(static_cast<uint32_t>(objects.size()));
  b.raw(stored);
  // The sum is taken before it is appended, so it covers scheme, lengths and the objects as
  // stored, compressed or not. 1 is the starting value of Adler-32.
  b.u32(static_cast<uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(b.bytes.data()), b.bytes.size())));
  return b.bytes;
}

// There is a section from the start, so back() is valid in section(), add() and write().
File::File() { m_sections.push_back(Section{}); }

void File::section(bool zlib) {
  // A section that holds nothing yet just takes the new scheme, so calling this before the first
  // add() leaves no empty section behind.
  if (m_sections.back().objects.empty())
    m_sections.back().zlib = zlib;
  else
    m_sections.push_back(Section{zlib, std::string()});
}

uint32_t File::add(int32_t type, const Body& b) {
  m_sections.back().objects += objectBytes(type, b.bytes);
  // Indices run on across sections. They begin at 2 because the format keeps 0 for the null
  // reference and 1 for the header object.
  return m_next++;
}

// An external reference takes an index like any other object. It also sets the flag that the
// header carries.
uint32_t File::external(const std::string& name) {
  hasExternalReferences = true;
  return add(255, Body().str(name));
}

std::string File::write() const {
  // Corruptions go into a copy, so the File stays unchanged and a second call does not add the
  // extra object again.
  std::vector<Section> all = m_sections;
  if (corruption == Corruption::ForwardIndex) {
    Group g;
    // The extra group would itself have index m_next, so its child lies one past the last object:
    // after three objects the group is 5 and the child 6.
    g.children = {m_next + 1};
    all.back().objects += objectBytes(9, body(g).bytes);
  } else if (corruption == Corruption::BadBoolean) {
    Body b = body(CompositingMode());
    b.bytes[12] = 2;  // depthTestEnabled, after the Object3D part
    all.back().objects += objectBytes(6, b.bytes);
  } else if (corruption == Corruption::UnknownType) {
    all.back().objects += objectBytes(42, std::string(4, '\0'));
  }
  std::string sections;
  for (const Section& s : all)
    if (!s.objects.empty()) sections += sectionBytes(s.zlib, s.objects);
  // The header names the file size, so it is written last: its own size
  // does not depend on the value.
  auto header = [&](uint32_t total) {
    Body h;
    h.byte(1)
        .byte(corruption == Corruption::Version ? 1 : 0)
        .boolean(hasExternalReferences)
        .u32(total)
        .u32(total)
        .str(authoring);
    std::string bytes = sectionBytes(false, objectBytes(0, h.bytes));
    // The sum is changed after the section is complete, so everything else in the header stays
    // valid and only the checksum check can fail.
    if (corruption == Corruption::HeaderChecksum) {
      uint32_t sum = 0;
      std::memcpy(&sum, bytes.data() + bytes.size() - 4, 4);
      sum += 1;
      for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<char>(sum >> (8 * i));
    }
    return bytes;
  };
  // Built only to learn the header's length, which varies with the authoring string.
  const std::string probe = header(0);
  const uint32_t total = static_cast<uint32_t>(12 + probe.size() + sections.size());
  static const char identifier[12] = {'\xAB', 'J', 'S', 'R', '1', '8', '4', '\xBB', '\r', '\n', '\x1A', '\n'};
  // The length is passed because the array has no terminating zero.
  return std::string(identifier, 12) + header(total) + sections;
}

}  // namespace m3gw
