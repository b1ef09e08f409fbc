#include "qvphys_WorldFileCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <LinearMath/btSerializer.h>

namespace qvphys {

namespace {

constexpr size_t kHeaderLength = 12;
// How deep checkStruct follows structures held inside structures.
constexpr int kDepthLimit = 8;

int32_t readInt(const char* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

int16_t readShort(const char* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

bool markerAt(const char* bytes, size_t length, size_t at, const char* marker, size_t markerLength) {
  return at <= length && markerLength <= length - at && std::memcmp(bytes + at, marker, markerLength) == 0;
}

struct Chunk {
  size_t header;    // offset of the chunk header
  size_t data;      // offset of its data
  uint64_t oldPtr;  // the address the writer had: what pointers name
  int32_t code;
  int32_t length;
  int32_t dnaIndex;
  int32_t count;
};

// The described structures: per structure its type and the byte length the
// file gives that type.
struct Field {
  int32_t type;
  std::string name;  // as written: "*m_next", "m_floats[4]"
  std::string bare;  // without stars, brackets and dimensions: "m_next"
  size_t offset;
  bool pointer;
  int64_t elements;
};

struct Description {
  std::vector<int32_t> structType;
  std::vector<int64_t> typeLength;
  std::vector<std::string> typeName;
  std::vector<std::vector<Field>> fields;
  // The structure that describes a type, or -1.
  std::vector<int32_t> structOfType;
};

// Walks a 4-byte aligned cursor over the type description of a file.
class DescriptionReader {
 public:
  DescriptionReader(const char* bytes, size_t length) : m_bytes(bytes), m_length(length) {}

  bool tag(const char* expected) {
    align();
    if (m_pos + 4 > m_length || std::memcmp(m_bytes + m_pos, expected, 4) != 0) return false;
    m_pos += 4;
    return true;
  }
  bool count(int32_t& n, int32_t limit) {
    if (m_pos + 4 > m_length) return false;
    n = readInt(m_bytes + m_pos);
    m_pos += 4;
    return n >= 0 && n <= limit;
  }
  bool strings(int32_t n, std::vector<std::string>& out) {
    for (int32_t i = 0; i < n; ++i) {
      const void* end = std::memchr(m_bytes + m_pos, 0, m_length - m_pos);
      if (end == nullptr) return false;
      size_t l = size_t(static_cast<const char*>(end) - (m_bytes + m_pos));
      out.emplace_back(m_bytes + m_pos, l);
      m_pos += l + 1;
    }
    return true;
  }
  bool shortValue(int16_t& v) {
    if (m_pos + 2 > m_length) return false;
    v = readShort(m_bytes + m_pos);
    m_pos += 2;
    return true;
  }

 private:
  void align() { m_pos = (m_pos + 3) & ~size_t(3); }

  const char* m_bytes;
  size_t m_length;
  size_t m_pos = 0;
};

// A field name without its stars, parentheses and dimensions.
std::string bareName(const std::string& name) {
  size_t from = name.find_first_not_of("*(");
  if (from == std::string::npos) return std::string();
  size_t to = name.find_first_of("[)", from);
  return name.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The element count of a field name such as "m_floats[4]" or "m_el[3][3]";
// 0 for a malformed name.
int64_t elementCount(const std::string& name) {
  int64_t total = 1;
  size_t pos = 0;
  while ((pos = name.find('[', pos)) != std::string::npos) {
    size_t close = name.find(']', pos);
    if (close == std::string::npos || close == pos + 1 || close - pos > 7) return 0;
    int64_t dim = 0;
    for (size_t i = pos + 1; i < close; ++i) {
      if (name[i] < '0' || name[i] > '9') return 0;
      dim = dim * 10 + (name[i] - '0');
    }
    if (dim <= 0) return 0;
    total *= dim;
    if (total > (int64_t(1) << 24)) return 0;
    pos = close + 1;
  }
  return total;
}

bool readDescription(const char* bytes, size_t length, int pointerSize, Description& out) {
  DescriptionReader r(bytes, length);
  int32_t names = 0, types = 0, structs = 0;
  std::vector<std::string> nameList, typeList;
  if (!r.tag("SDNA") || !r.tag("NAME") || !r.count(names, 1 << 20) || !r.strings(names, nameList)) return false;
  if (!r.tag("TYPE") || !r.count(types, 1 << 16) || !r.strings(types, typeList)) return false;
  out.typeName = typeList;
  out.structOfType.assign(size_t(types), -1);
  if (!r.tag("TLEN")) return false;
  out.typeLength.resize(size_t(types));
  for (int32_t i = 0; i < types; ++i) {
    int16_t l;
    if (!r.shortValue(l) || l < 0) return false;
    out.typeLength[size_t(i)] = l;
  }
  if (!r.tag("STRC") || !r.count(structs, 1 << 15)) return false;
  out.structType.resize(size_t(structs));
  out.fields.resize(size_t(structs));
  for (int32_t s = 0; s < structs; ++s) {
    int16_t type, fields;
    if (!r.shortValue(type) || !r.shortValue(fields) || type < 0 || type >= types || fields < 0) return false;
    out.structType[size_t(s)] = type;
    if (out.structOfType[size_t(type)] >= 0) return false;  // one description per type
    out.structOfType[size_t(type)] = s;
    int64_t size = 0;
    for (int16_t f = 0; f < fields; ++f) {
      int16_t fieldType, fieldName;
      if (!r.shortValue(fieldType) || !r.shortValue(fieldName)) return false;
      if (fieldType < 0 || fieldType >= types || fieldName < 0 || fieldName >= names) return false;
      const std::string& name = nameList[size_t(fieldName)];
      if (name.empty()) return false;
      const int64_t elements = elementCount(name);
      if (elements == 0) return false;
      const bool pointer = name[0] == '*' || (name.size() > 1 && name[1] == '*');
      out.fields[size_t(s)].push_back(Field{fieldType, name, bareName(name), size_t(size), pointer, elements});
      size += elements * (pointer ? pointerSize : out.typeLength[size_t(fieldType)]);
    }
    // The fields must fill the structure exactly, or a reader walking them
    // runs past each element.
    if (size != out.typeLength[size_t(type)]) return false;
  }
  return true;
}

// The importer follows pointers between chunks and trusts the counts that
// go with them, casts each chunk by its code, and casts each shape by the
// type it records. These checks hold every such use to what the file holds.
class ContentCheck {
 public:
  ContentCheck(const char* bytes, const std::vector<Chunk>& chunks, const Description& d, int pointerSize,
               bool doublePrecision)
      : m_bytes(bytes), m_chunks(chunks), m_d(d), m_pointerSize(pointerSize), m_double(doublePrecision) {
    static const char* const kKindNames[] = {nullptr,
                                             "btStridingMeshInterfaceData",
                                             "btMeshPartData",
                                             "btCompoundShapeData",
                                             "btCompoundShapeChildData",
                                             "btConvexHullShapeData",
                                             "btMultiSphereShapeData",
                                             "btTriangleMeshShapeData"};
    const size_t structs = m_d.structType.size();
    m_kind.assign(structs, PLAIN);
    for (size_t st = 0; st < structs; ++st) {
      for (int k = PLAIN + 1; k < KIND_COUNT; ++k) {
        if (structName(int32_t(st)) == kKindNames[k]) m_kind[st] = Kind(k);
      }
    }
    m_walk.assign(structs, UNKNOWN);
    m_height.assign(structs, 0);
    for (size_t st = 0; st < structs; ++st) needsWalk(int32_t(st));
  }

  bool run() {
    for (const Chunk& c : m_chunks) {
      if (std::memcmp(&c.code, "DNA1", 4) == 0) continue;
      if (!m_byAddress.emplace(c.oldPtr, &c).second) return false;  // two chunks at one address
    }
    for (const Chunk& c : m_chunks) {
      if (std::memcmp(&c.code, "DNA1", 4) == 0) continue;
      if (!checkCode(c)) return false;
      if (c.dnaIndex < 0) continue;
      const int32_t s = c.dnaIndex;
      // Vertex and index arrays, most of a large file, hold nothing to check.
      if (m_walk[size_t(s)] == NOTHING_TO_CHECK) {
        if (c.count > 0 && m_height[size_t(s)] > kDepthLimit) return false;
        continue;
      }
      const size_t stride = size_t(m_d.typeLength[size_t(m_d.structType[size_t(s)])]);
      for (int32_t e = 0; e < c.count; ++e) {
        if (!checkStruct(s, m_bytes + c.data + size_t(e) * stride, 0)) return false;
      }
    }
    return true;
  }

 private:
  const std::string& structName(int32_t s) const { return m_d.typeName[size_t(m_d.structType[size_t(s)])]; }
  std::string structNameOf(const Chunk& c) const { return c.dnaIndex < 0 ? std::string() : structName(c.dnaIndex); }
  const Field* field(int32_t s, const char* name) const {
    for (const Field& f : m_d.fields[size_t(s)]) {
      if (f.bare == name) return &f;
    }
    return nullptr;
  }
  uint64_t pointerAt(const char* p) const {
    uint64_t v = 0;
    std::memcpy(&v, p, size_t(m_pointerSize));
    return v;
  }
  const Chunk* target(uint64_t address) const {
    auto it = m_byAddress.find(address);
    return it == m_byAddress.end() ? nullptr : it->second;
  }
  // Reads an int field; false when the structure has no such int.
  bool intField(int32_t s, const char* base, const char* name, int32_t& out) const {
    const Field* f = field(s, name);
    if (f == nullptr || f->pointer || m_d.typeLength[size_t(f->type)] != 4) return false;
    out = readInt(base + f->offset);
    return true;
  }
  // The pointer field, or 0 when the structure has none.
  uint64_t pointerField(int32_t s, const char* base, const char* name) const {
    const Field* f = field(s, name);
    return f != nullptr && f->pointer ? pointerAt(base + f->offset) : 0;
  }

  // A count of elements behind a pointer: none, or a chunk of at least that
  // many structures of the expected kind.
  // A pointer that names no chunk is left as the file has it, so it must be
  // null; a null one is refused too unless another array may stand in.
  bool array(uint64_t pointer, int64_t count, const char* expected, const Chunk** found = nullptr,
             bool alternative = false) const {
    if (count < 0) return false;
    if (found != nullptr) *found = nullptr;
    if (count == 0) return pointer == 0 || target(pointer) != nullptr;
    if (pointer == 0) return alternative;
    const Chunk* t = target(pointer);
    if (t == nullptr || structNameOf(*t) != expected || int64_t(t->count) < count) return false;
    if (found != nullptr) *found = t;
    return true;
  }

  bool checkCode(const Chunk& c) const {
    const std::string name = structNameOf(c);
    if (std::memcmp(&c.code, "RBDY", 4) == 0)
      return name == (m_double ? "btRigidBodyDoubleData" : "btRigidBodyFloatData");
    if (std::memcmp(&c.code, "COBJ", 4) == 0) {
      return name == (m_double ? "btCollisionObjectDoubleData" : "btCollisionObjectFloatData");
    }
    if (std::memcmp(&c.code, "DWLD", 4) == 0) {
      return name == (m_double ? "btDynamicsWorldDoubleData" : "btDynamicsWorldFloatData");
    }
    if (std::memcmp(&c.code, "SHAP", 4) == 0) return isShape(c);
    // Serialised trees, triangle maps, constraints and contact manifolds are
    // not taken from files: a tree is rebuilt from the checked triangles.
    for (const char* refused : {"QBVH", "TMAP", "CONS", "CONT"}) {
      if (std::memcmp(&c.code, refused, 4) == 0) return false;
    }
    return true;
  }

  // A shape chunk whose recorded type matches the structure it holds.
  bool isShape(const Chunk& c) const {
    if (c.dnaIndex < 0 || c.count < 1) return false;
    const int32_t s = c.dnaIndex;
    const char* base = m_bytes + c.data;
    int32_t shapeType = 0;
    if (structName(s) == "btCollisionShapeData") return false;  // no shape holds only the common part
    // The common part leads every shape structure, possibly inside the
    // structure of its base shape (a cone holds a convex shape first).
    int32_t common = s;
    for (int depth = 0; depth < 4 && structName(common) != "btCollisionShapeData"; ++depth) {
      const std::vector<Field>& first = m_d.fields[size_t(common)];
      if (first.empty() || first[0].pointer || first[0].offset != 0) return false;
      common = m_d.structOfType[size_t(first[0].type)];
      if (common < 0) return false;
    }
    if (structName(common) != "btCollisionShapeData" || !intField(common, base, "m_shapeType", shapeType)) {
      return false;
    }
    const char* expected = nullptr;
    switch (shapeType) {
      case BOX_SHAPE_PROXYTYPE:
      case SPHERE_SHAPE_PROXYTYPE: expected = "btConvexInternalShapeData"; break;
      case CONVEX_HULL_SHAPE_PROXYTYPE: expected = "btConvexHullShapeData"; break;
      case MULTI_SPHERE_SHAPE_PROXYTYPE: expected = "btMultiSphereShapeData"; break;
      case CAPSULE_SHAPE_PROXYTYPE: expected = "btCapsuleShapeData"; break;
      case CONE_SHAPE_PROXYTYPE: expected = "btConeShapeData"; break;
      case CYLINDER_SHAPE_PROXYTYPE: expected = "btCylinderShapeData"; break;
      case TRIANGLE_MESH_SHAPE_PROXYTYPE: expected = "btTriangleMeshShapeData"; break;
      case SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE: expected = "btScaledTriangleMeshShapeData"; break;
      case GIMPACT_SHAPE_PROXYTYPE: expected = "btGImpactMeshShapeData"; break;
      case STATIC_PLANE_PROXYTYPE: expected = "btStaticPlaneShapeData"; break;
      case COMPOUND_SHAPE_PROXYTYPE: expected = "btCompoundShapeData"; break;
      default: return false;
    }
    return structName(s) == expected;
  }

  // Every index of a mesh part's index array names one of its vertices.
  bool indicesInRange(const Chunk& indices, int64_t count, int32_t vertices) const {
    const int32_t s = indices.dnaIndex;
    const Field* f = field(s, "m_value");
    if (f == nullptr) f = field(s, "m_values");
    if (f == nullptr || f->pointer) return false;
    const int64_t size = m_d.typeLength[size_t(f->type)];
    const int64_t perElement = f->elements;
    const size_t stride = size_t(m_d.typeLength[size_t(m_d.structType[size_t(s)])]);
    const int64_t elements = (count + perElement - 1) / perElement;
    for (int64_t e = 0; e < elements; ++e) {
      const char* at = m_bytes + indices.data + size_t(e) * stride + f->offset;
      for (int64_t k = 0; k < perElement; ++k) {
        int64_t v;
        if (size == 4) {
          v = readInt(at + k * 4);
        } else if (size == 2) {
          v = uint16_t(readShort(at + k * 2));
        } else if (size == 1) {
          v = uint8_t(at[k]);
        } else {
          return false;
        }
        if (v < 0 || v >= vertices) return false;
      }
    }
    return true;
  }

  // The triangles of the first `count` mesh parts of a chunk (each part is
  // checked on its own by checkMeshPart); -1 when a count cannot be read.
  int64_t triangleCount(const Chunk& parts, int32_t count) const {
    const int32_t s = parts.dnaIndex;
    const size_t stride = size_t(m_d.typeLength[size_t(m_d.structType[size_t(s)])]);
    int64_t total = 0;
    for (int32_t p = 0; p < count; ++p) {
      int32_t triangles = 0;
      if (!intField(s, m_bytes + parts.data + size_t(p) * stride, "m_numTriangles", triangles)) return -1;
      if (triangles > 0) total += triangles;
    }
    return total;
  }

  bool checkMeshPart(int32_t s, const char* base) const {
    int32_t vertices = 0, triangles = 0;
    if (!intField(s, base, "m_numVertices", vertices) || !intField(s, base, "m_numTriangles", triangles)) return false;
    if (vertices < 0 || triangles < 0) return false;
    const uint64_t v3f = pointerField(s, base, "m_vertices3f"), v3d = pointerField(s, base, "m_vertices3d");
    if (!array(v3f, vertices, "btVector3FloatData", nullptr, true) ||
        !array(v3d, vertices, "btVector3DoubleData", nullptr, true)) {
      return false;
    }
    if (vertices > 0 && v3f == 0 && v3d == 0) return false;
    struct IndexArray {
      const char* field;
      const char* type;
      int64_t perTriangle;
    };
    const IndexArray kinds[] = {{"m_indices32", "btIntIndexData", 3},
                                {"m_3indices16", "btShortIntIndexTripletData", 1},
                                {"m_3indices8", "btCharIndexTripletData", 1},
                                {"m_indices16", "btShortIntIndexData", 3}};
    bool any = false;
    for (const IndexArray& kind : kinds) {
      const uint64_t p = pointerField(s, base, kind.field);
      if (p == 0) continue;
      any = true;
      const Chunk* found = nullptr;
      if (!array(p, int64_t(triangles) * kind.perTriangle, kind.type, &found, true)) return false;
      const int64_t values = int64_t(triangles) * 3;
      if (found != nullptr && !indicesInRange(*found, values, vertices)) return false;
    }
    return triangles == 0 || any;
  }

  bool checkStruct(int32_t s, const char* base, int depth) const {
    if (depth > kDepthLimit) return false;
    int32_t n = 0;
    const Kind kind = m_kind[size_t(s)];
    if (kind == STRIDING_MESH_INTERFACE) {
      const Chunk* parts = nullptr;
      if (!intField(s, base, "m_numMeshParts", n) ||
          !array(pointerField(s, base, "m_meshPartsPtr"), n, "btMeshPartData", &parts)) {
        return false;
      }
      // A mesh shape builds a tree over its triangles, and Bullet's tree
      // build reads through a null node when there are none.
      if (parts == nullptr || triangleCount(*parts, n) <= 0) return false;
    } else if (kind == MESH_PART) {
      if (!checkMeshPart(s, base)) return false;
    } else if (kind == COMPOUND_SHAPE) {
      if (!intField(s, base, "m_numChildShapes", n) ||
          !array(pointerField(s, base, "m_childShapePtr"), n, "btCompoundShapeChildData")) {
        return false;
      }
    } else if (kind == COMPOUND_SHAPE_CHILD) {
      const Chunk* child = target(pointerField(s, base, "m_childShape"));
      if (child == nullptr || !isShape(*child)) return false;
    } else if (kind == CONVEX_HULL_SHAPE) {
      if (!intField(s, base, "m_numUnscaledPoints", n)) return false;
      const uint64_t f = pointerField(s, base, "m_unscaledPointsFloatPtr");
      const uint64_t d = pointerField(s, base, "m_unscaledPointsDoublePtr");
      if (!array(f, n, "btVector3FloatData", nullptr, true) || !array(d, n, "btVector3DoubleData", nullptr, true)) {
        return false;
      }
      if (n > 0 && f == 0 && d == 0) return false;
    } else if (kind == MULTI_SPHERE_SHAPE) {
      if (!intField(s, base, "m_localPositionArraySize", n) ||
          !array(pointerField(s, base, "m_localPositionArrayPtr"), n, "btPositionAndRadius")) {
        return false;
      }
      if (n > 0 && pointerField(s, base, "m_localPositionArrayPtr") == 0) return false;
    } else if (kind == TRIANGLE_MESH_SHAPE) {
      // A serialised tree or triangle map is not used.
      for (const char* tree : {"m_quantizedFloatBvh", "m_quantizedDoubleBvh", "m_triangleInfoMap"}) {
        if (pointerField(s, base, tree) != 0) return false;
      }
    }
    for (const Field& f : m_d.fields[size_t(s)]) {
      if (f.pointer) {
        // Names are read as C strings: only the raw, terminated chunks.
        if (f.bare == "m_name") {
          const uint64_t name = pointerAt(base + f.offset);
          const Chunk* t = target(name);
          if (name != 0 && (t == nullptr || t->dnaIndex >= 0)) return false;
        }
        continue;
      }
      const int32_t inner = m_d.structOfType[size_t(f.type)];
      if (inner < 0) continue;
      // A structure with nothing to check passes at any depth the limit
      // allows.
      if (m_walk[size_t(inner)] == NOTHING_TO_CHECK) {
        if (depth + 1 + m_height[size_t(inner)] > kDepthLimit) return false;
        continue;
      }
      const size_t stride = size_t(m_d.typeLength[size_t(f.type)]);
      for (int64_t e = 0; e < f.elements; ++e) {
        if (!checkStruct(inner, base + f.offset + size_t(e) * stride, depth + 1)) return false;
      }
    }
    return true;
  }

  // Whether checkStruct can refuse a structure of this description: it has
  // a check of its own, a name pointer, or holds such a structure. One that
  // holds itself, which no sound description does, counts as checked.
  bool needsWalk(int32_t s) {
    Walk& walk = m_walk[size_t(s)];
    if (walk == VISITING) return true;
    if (walk != UNKNOWN) return walk == CHECKED;
    walk = VISITING;
    bool checked = m_kind[size_t(s)] != PLAIN;
    int height = 0;
    for (const Field& f : m_d.fields[size_t(s)]) {
      const int32_t inner = f.pointer ? -1 : m_d.structOfType[size_t(f.type)];
      if (f.pointer && f.bare == "m_name") checked = true;
      if (inner < 0) continue;
      if (needsWalk(inner)) {
        checked = true;
      } else {
        height = std::max(height, 1 + m_height[size_t(inner)]);
      }
    }
    m_walk[size_t(s)] = checked ? CHECKED : NOTHING_TO_CHECK;
    m_height[size_t(s)] = height;
    return checked;
  }

  // The structures checkStruct checks beyond their fields.
  enum Kind {
    PLAIN,
    STRIDING_MESH_INTERFACE,
    MESH_PART,
    COMPOUND_SHAPE,
    COMPOUND_SHAPE_CHILD,
    CONVEX_HULL_SHAPE,
    MULTI_SPHERE_SHAPE,
    TRIANGLE_MESH_SHAPE,
    KIND_COUNT
  };
  enum Walk { UNKNOWN, VISITING, CHECKED, NOTHING_TO_CHECK };

  const char* m_bytes;
  const std::vector<Chunk>& m_chunks;
  const Description& m_d;
  int m_pointerSize;
  bool m_double;
  std::unordered_map<uint64_t, const Chunk*> m_byAddress;
  // Per described structure.
  std::vector<Kind> m_kind;
  std::vector<Walk> m_walk;
  // For a structure with nothing to check: how deep structures nest inside
  // it (0 for none). checkStruct refuses a structure below kDepthLimit
  // levels, so such a structure at depth d passes when d plus this is
  // within the limit.
  std::vector<int> m_height;
};

}  // namespace

bool markersOnlyAt(const char* bytes, size_t length, size_t chunkMarkerAt, size_t descriptionMarkerAt) {
  // Each marker holds an 'N' ("DNA1" at 1, "REND" and "SDNANAME" at 2), so
  // one walk over the 'N's of the bytes meets every place a marker starts.
  const char* end = bytes + length;
  for (const char* n = bytes;
       n < end && (n = static_cast<const char*>(std::memchr(n, 'N', size_t(end - n)))) != nullptr; ++n) {
    const size_t at = size_t(n - bytes);
    if (at >= 1 && markerAt(bytes, length, at - 1, "DNA1", 4) && at - 1 != chunkMarkerAt) return false;
    if (at >= 2 && markerAt(bytes, length, at - 2, "REND", 4)) return false;
    if (at >= 2 && markerAt(bytes, length, at - 2, "SDNANAME", 8) && at - 2 != descriptionMarkerAt) return false;
  }
  return true;
}

bool checkWorldFile(const char* bytes, size_t length) {
  if (bytes == nullptr || length < kHeaderLength || length > size_t(INT32_MAX)) return false;
  if (std::memcmp(bytes, "BULLET", 6) != 0) return false;
  if (bytes[6] != 'f' && bytes[6] != 'd') return false;
  int pointerSize = bytes[7] == '-' ? 8 : (bytes[7] == '_' ? 4 : 0);
  if (pointerSize == 0 || bytes[8] != 'v') return false;
  for (int i = 9; i < 12; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return false;
  }
  const size_t chunkHeader = size_t(16 + pointerSize);

  // The chunks tile the bytes up to the type description, which Bullet's
  // data walk stops at; what follows it (an end chunk, padding) is not read
  // as chunks.
  std::vector<Chunk> chunks;
  size_t pos = kHeaderLength;
  const Chunk* dna = nullptr;
  while (dna == nullptr) {
    if (pos + chunkHeader > length) return false;
    Chunk c;
    c.header = pos;
    c.code = readInt(bytes + pos);
    c.length = readInt(bytes + pos + 4);
    c.oldPtr = 0;
    std::memcpy(&c.oldPtr, bytes + pos + 8, size_t(pointerSize));
    c.dnaIndex = readInt(bytes + pos + 8 + size_t(pointerSize));
    c.count = readInt(bytes + pos + 12 + size_t(pointerSize));
    c.data = pos + chunkHeader;
    if (c.length < 0 || size_t(c.length) > length - c.data || c.count < 0) return false;
    chunks.push_back(c);
    pos = c.data + size_t(c.length);
    if (std::memcmp(&c.code, "DNA1", 4) == 0) dna = &chunks.back();
  }

  // Found where Bullet's byte scan for the markers will find it.
  if (dna->length < 8 || std::memcmp(bytes + dna->data, "SDNANAME", 8) != 0) return false;
  if (!markersOnlyAt(bytes, length, dna->header, dna->data)) return false;

  // Bullet converts each structure from the file's description of it to its
  // own by field names, and whatever the file's description leaves out it
  // leaves unset. Only the description this Bullet itself writes (for the
  // file's pointer size) is taken, so that the layout the checks below read
  // is the layout the importer uses.
  const char* own = pointerSize == 8 ? sBulletDNAstr64 : sBulletDNAstr;
  const int32_t ownLength = pointerSize == 8 ? sBulletDNAlen64 : sBulletDNAlen;
  if (dna->length < ownLength || std::memcmp(bytes + dna->data, own, size_t(ownLength)) != 0) return false;
  for (int32_t i = ownLength; i < dna->length; ++i) {
    if (bytes[dna->data + size_t(i)] != 0) return false;
  }

  Description description;
  if (!readDescription(bytes + dna->data, size_t(dna->length), pointerSize, description)) return false;

  for (const Chunk& c : chunks) {
    if (&c == dna) continue;
    if (c.dnaIndex < 0) {
      // Raw bytes (object names) that the importer reads as C strings.
      if (std::memchr(bytes + c.data, 0, size_t(c.length)) == nullptr) return false;
      continue;
    }
    if (size_t(c.dnaIndex) >= description.structType.size()) return false;
    const int64_t element = description.typeLength[size_t(description.structType[size_t(c.dnaIndex)])];
    if (element * int64_t(c.count) > int64_t(c.length)) return false;
  }
  return ContentCheck(bytes, chunks, description, pointerSize, bytes[6] == 'd').run();
}

}  // namespace qvphys
