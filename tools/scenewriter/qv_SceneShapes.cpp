/*
 * Builds triangle meshes from a few measurements and places them with double-precision vectors and
 * quaternions. The generators work out positions, normals and texture coordinates and pass them
 * through pushVertex and pushTriangle, which keeps the arrays of a Geometry in step. Round solids
 * share one path: a list of rings from low z to high z goes to makeRings, while flat ends and
 * discs come from appendCap. Triangles run counter-clockwise seen from outside, and place restores
 * that order after a mirroring scale. Cell and segment counts serve as divisors, so they must be
 * positive.
 */
#include "qv_SceneShapes.h"

#include <cmath>
#include <utility>

namespace qvtool {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Adds to all four vertex arrays at once: three position floats, three normal floats, two texture
// floats and one bone entry. vertexCount() looks at the positions alone, so an array that missed
// an entry would shift the data of later vertices. New vertices follow no bone.
void pushVertex(Geometry& g, const Vec3& p, const Vec3& n, double u, double v) {
  g.positions.insert(g.positions.end(), {float(p.x), float(p.y), float(p.z)});
  g.normals.insert(g.normals.end(), {float(n.x), float(n.y), float(n.z)});
  g.texCoords.insert(g.texCoords.end(), {float(u), float(v)});
  g.bones.push_back(-1);
}

void pushTriangle(Geometry& g, uint32_t a, uint32_t b, uint32_t c) { g.triangles.insert(g.triangles.end(), {a, b, c}); }

// Rows of rings around z: each row a height, a radius and the normal's z
// part (the ring's normals point out from the axis with that slope).
struct Ring {
  double z;
  double radius;
  // The two normal parts need not form a unit vector, because makeRings normalises them; a
  // cylinder's side uses 1 and 0.
  double normalRadial;
  double normalZ;
  double v;
};

// Joins consecutive rings into quads; a ring of radius 0 is a pole, whose
// degenerate half of each quad is left out.
Geometry makeRings(const std::vector<Ring>& rings, int segments) {
  // The rings must come in order of rising z, otherwise the faces turn inwards.
  Geometry g;
  // A ring has one vertex more than it has segments: the last lies on the first but carries u = 1
  // instead of 0, so the texture does not run backwards across the last quad.
  const uint32_t perRing = uint32_t(segments + 1);
  for (const Ring& ring : rings) {
    for (int i = 0; i <= segments; ++i) {
      // The remainder brings the seam vertex back to angle 0, so it matches the first vertex
      // exactly, without the rounding of sin(2 pi).
      const double a = 2.0 * kPi * double(i % segments) / double(segments);
      const double c = std::cos(a), s = std::sin(a);
      pushVertex(g, Vec3{ring.radius * c, ring.radius * s, ring.z},
                 normalised(Vec3{ring.normalRadial * c, ring.normalRadial * s, ring.normalZ}),
                 double(i) / double(segments), ring.v);
    }
  }
  for (size_t j = 0; j + 1 < rings.size(); ++j) {
    for (uint32_t i = 0; i < uint32_t(segments); ++i) {
      // With 4 segments perRing is 5, so ring 1, segment 2 has k = 7 and gives the triangles (7,
      // 8, 13) and (7, 13, 12).
      const uint32_t k = uint32_t(j) * perRing + i;
      // The first triangle has an edge on ring j, the second on ring j + 1, and an edge on a pole
      // has no length. The test is exact, so callers must set a pole's radius to 0 themselves.
      if (rings[j].radius > 0.0) pushTriangle(g, k, k + 1, k + perRing + 1);
      if (rings[j + 1].radius > 0.0) pushTriangle(g, k, k + perRing + 1, k + perRing);
    }
  }
  return g;
}

// Adds a fan around a centre vertex to whatever g already holds. The rim gets vertices of its own,
// because a cap's normals point along z while those of a cylinder's side point outwards.
void appendCap(Geometry& g, double z, double radius, int segments, bool up) {
  const uint32_t centre = uint32_t(g.vertexCount());
  const Vec3 n{0.0, 0.0, up ? 1.0 : -1.0};
  pushVertex(g, Vec3{0.0, 0.0, z}, n, 0.5, 0.5);
  for (int i = 0; i <= segments; ++i) {
    const double a = 2.0 * kPi * double(i % segments) / double(segments);
    pushVertex(g, Vec3{radius * std::cos(a), radius * std::sin(a), z}, n, 0.5 + 0.5 * std::cos(a),
               0.5 + 0.5 * std::sin(a));
  }
  for (uint32_t i = 0; i < uint32_t(segments); ++i) {
    // Rising angles run counter-clockwise seen from above; a lower cap is seen from below, so its
    // rim vertices swap places.
    if (up)
      pushTriangle(g, centre, centre + 1 + i, centre + 2 + i);
    else
      pushTriangle(g, centre, centre + 2 + i, centre + 1 + i);
  }
}

}  // namespace

Vec3 operator+(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(const Vec3& a, double s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 normalised(const Vec3& a) {
  const double l = length(a);
  // A zero vector is returned unchanged instead of being divided by 0, which lets quatLookingAlong
  // test the result for length 0.
  return l > 0.0 ? a * (1.0 / l) : a;
}

Quat quatFromAngleAxis(double degrees, const Vec3& axis) {
  const Vec3 a = normalised(axis);
  // Half the angle in radians, hence 360 and not 180: 90 degrees about z gives (0, 0, 0.7071,
  // 0.7071).
  const double half = degrees * kPi / 360.0;
  const double s = std::sin(half);
  return Quat{a.x * s, a.y * s, a.z * s, std::cos(half)};
}

void angleAxisFromQuat(const Quat& q, double& degrees, Vec3& axis) {
  // Rounding can push w slightly past 1, which would make both the square root and acos below
  // return NaN.
  const double w = q.w > 1.0 ? 1.0 : (q.w < -1.0 ? -1.0 : q.w);
  const double s = std::sqrt(1.0 - w * w);
  // Near w = 1 or -1 the vector part is almost 0 and names no axis; both ends mean no turn.
  if (s < 1e-9) {
    degrees = 0.0;
    axis = Vec3{0.0, 0.0, 1.0};
    return;
  }
  degrees = 2.0 * std::acos(w) * 180.0 / kPi;
  axis = Vec3{q.x / s, q.y / s, q.z / s};
}

// In a product the right factor acts first: rotate(a * b, v) equals rotate(a, rotate(b, v)).
Quat operator*(const Quat& a, const Quat& b) {
  return Quat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
              a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Expands q v q* into two cross products, which needs no matrix; it is a pure rotation only while
// q has unit length.
Vec3 rotate(const Quat& q, const Vec3& v) {
  const Vec3 u{q.x, q.y, q.z};
  const Vec3 t = cross(u, v) * 2.0;
  return v + t * q.w + cross(u, t);
}

namespace {

Quat quatFromBasis(const Vec3& x, const Vec3& y, const Vec3& z) {
  // Columns x, y, z of the rotation matrix.
  const double trace = x.x + y.y + z.z;
  Quat q;
  // Each branch divides by a root taken from the largest usable term, so s stays well away from 0.
  // A half turn about x has trace -1 and x.x = 1, which gives s = 4 and the quaternion (1, 0, 0,
  // 0).
  if (trace > 0.0) {
    const double s = std::sqrt(trace + 1.0) * 2.0;
    q = Quat{(y.z - z.y) / s, (z.x - x.z) / s, (x.y - y.x) / s, 0.25 * s};
  } else if (x.x > y.y && x.x > z.z) {
    const double s = std::sqrt(1.0 + x.x - y.y - z.z) * 2.0;
    q = Quat{0.25 * s, (y.x + x.y) / s, (z.x + x.z) / s, (y.z - z.y) / s};
  } else if (y.y > z.z) {
    const double s = std::sqrt(1.0 + y.y - x.x - z.z) * 2.0;
    q = Quat{(y.x + x.y) / s, 0.25 * s, (z.y + y.z) / s, (z.x - x.z) / s};
  } else {
    const double s = std::sqrt(1.0 + z.z - x.x - y.y) * 2.0;
    q = Quat{(z.x + x.z) / s, (z.y + y.z) / s, 0.25 * s, (x.y - y.x) / s};
  }
  // q and -q are the same rotation; the one with w not negative is kept, so the angle stays within
  // 180 degrees.
  if (q.w < 0.0) q = Quat{-q.x, -q.y, -q.z, -q.w};
  return q;
}

}  // namespace

// Builds a right-handed basis whose z axis points away from the target, since the node looks along
// -z. Direction (0, 0, -1) with up (0, 1, 0) gives the identity. On failure out is left untouched.
bool quatLookingAlong(const Vec3& direction, const Vec3& up, Quat& out) {
  const Vec3 back = normalised(direction * -1.0);
  const Vec3 right = cross(up, back);
  if (length(back) == 0.0 || length(right) < 1e-9) return false;
  const Vec3 x = normalised(right);
  // back and x are perpendicular unit vectors, so y needs no normalising.
  const Vec3 y = cross(back, x);
  out = quatFromBasis(x, y, back);
  return true;
}

Quat quatFromZTo(const Vec3& direction) {
  const Vec3 d = normalised(direction);
  const Vec3 z{0.0, 0.0, 1.0};
  const double c = dot(z, d);
  // For the opposite direction the cross product vanishes and any perpendicular axis will do; this
  // is a half turn about x.
  if (c < -1.0 + 1e-12) return Quat{1.0, 0.0, 0.0, 0.0};
  const Vec3 axis = cross(z, d);
  // Already along z, so there is nothing to turn and no axis to take.
  if (length(axis) < 1e-12) return Quat();
  const double c2 = c > 1.0 ? 1.0 : c;
  return quatFromAngleAxis(std::acos(c2) * 180.0 / kPi, axis);
}

// Mirroring keeps the x part of the axis and reverses the turn about y and z: 30 degrees about y
// becomes -30.
Quat mirroredX(const Quat& q) { return Quat{q.x, -q.y, -q.z, q.w}; }

// Bone numbers are copied as they are, so both parts must count their bones in the same way. other
// must be a different object, as a vector cannot insert its own range.
void Geometry::append(const Geometry& other) {
  // Taken before the positions grow, since vertexCount() changes with them.
  const uint32_t base = uint32_t(vertexCount());
  positions.insert(positions.end(), other.positions.begin(), other.positions.end());
  normals.insert(normals.end(), other.normals.begin(), other.normals.end());
  texCoords.insert(texCoords.end(), other.texCoords.begin(), other.texCoords.end());
  bones.insert(bones.end(), other.bones.begin(), other.bones.end());
  for (uint32_t index : other.triangles) triangles.push_back(base + index);
}

Geometry makePlane(double width, double height, int cellsX, int cellsY) {
  Geometry g;
  const Vec3 n{0.0, 0.0, 1.0};
  for (int j = 0; j <= cellsY; ++j)
    for (int i = 0; i <= cellsX; ++i) {
      const double u = double(i) / double(cellsX), v = double(j) / double(cellsY);
      pushVertex(g, Vec3{width * (u - 0.5), height * (v - 0.5), 0.0}, n, u, v);
    }
  const uint32_t row = uint32_t(cellsX + 1);
  for (uint32_t j = 0; j < uint32_t(cellsY); ++j)
    for (uint32_t i = 0; i < uint32_t(cellsX); ++i) {
      // Vertices lie row by row: with cellsX = 2 a row has 3, so cell (1, 0) has k = 1 and gives
      // (1, 2, 5) and (1, 5, 4).
      const uint32_t k = j * row + i;
      pushTriangle(g, k, k + 1, k + row + 1);
      pushTriangle(g, k, k + row + 1, k + row);
    }
  return g;
}

Geometry makeBox(double sizeX, double sizeY, double sizeZ) {
  Geometry g;
  const Vec3 half{sizeX / 2.0, sizeY / 2.0, sizeZ / 2.0};
  // Each face: its normal and two edges u, v with u x v along the normal,
  // so that the corners run counter-clockwise seen from outside.
  struct Face {
    Vec3 n, u, v;
  };
  const Face faces[6] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
      {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
  };
  auto scaled = [&half](const Vec3& a) { return Vec3{a.x * half.x, a.y * half.y, a.z * half.z}; };
  for (const Face& f : faces) {
    const uint32_t base = uint32_t(g.vertexCount());
    // Scaling the unit normal by the half sizes gives the face's centre. For a 2 x 4 x 6 box the
    // first face has c = (1, 0, 0), u = (0, 2, 0), v = (0, 0, 3) and first corner (1, -2, -3).
    const Vec3 c = scaled(f.n), u = scaled(f.u), v = scaled(f.v);
    pushVertex(g, c - u - v, f.n, 0.0, 0.0);
    pushVertex(g, c + u - v, f.n, 1.0, 0.0);
    pushVertex(g, c + u + v, f.n, 1.0, 1.0);
    pushVertex(g, c - u + v, f.n, 0.0, 1.0);
    pushTriangle(g, base, base + 1, base + 2);
    pushTriangle(g, base, base + 2, base + 3);
  }
  return g;
}

Geometry makeCylinder(double radius, double height, int segments, bool caps) {
  Geometry g = makeRings({{-height / 2.0, radius, 1.0, 0.0, 0.0}, {height / 2.0, radius, 1.0, 0.0, 1.0}}, segments);
  if (caps) {
    appendCap(g, height / 2.0, radius, segments, true);
    appendCap(g, -height / 2.0, radius, segments, false);
  }
  return g;
}

Geometry makeCapsule(double radius, double length, int segments, int rings) {
  // Half the straight part between the caps: length 10 and radius 2 give 3. A length under twice
  // the radius gives 0 and so a plain sphere.
  const double straight = length > 2.0 * radius ? length / 2.0 - radius : 0.0;
  const int half = rings < 2 ? 1 : rings / 2;
  std::vector<Ring> list;
  // From the bottom pole to the equator of the lower cap, then from the
  // equator of the upper cap to the top pole.
  for (int j = 0; j <= half; ++j) {
    const double phi = kPi / 2.0 * double(j) / double(half);
    list.push_back(Ring{-straight - radius * std::cos(phi), radius * std::sin(phi), std::sin(phi), -std::cos(phi), 0});
  }
  for (int j = 0; j <= half; ++j) {
    const double phi = kPi / 2.0 * double(j) / double(half);
    list.push_back(Ring{straight + radius * std::sin(phi), radius * std::cos(phi), std::cos(phi), std::sin(phi), 0});
  }
  const double total = 2.0 * (straight + radius);
  // v follows the height, not the arc, so the texture is even along the axis: with straight 3 and
  // radius 2, z = 3 gives 8 / 10 = 0.8.
  for (Ring& r : list) r.v = (r.z + straight + radius) / total;
  // cos(pi / 2) does not come out as exactly 0, and makeRings recognises a pole by an exact 0.
  list.front().radius = 0.0;
  list.back().radius = 0.0;
  return makeRings(list, segments);
}

Geometry makeSphere(double radius, int segments, int rings) {
  std::vector<Ring> list;
  // At least two rings are needed for a surface; with one, both rows are poles and makeRings
  // leaves out every triangle.
  for (int j = 0; j <= rings; ++j) {
    const double phi = kPi * double(j) / double(rings);
    list.push_back(Ring{-radius * std::cos(phi), radius * std::sin(phi), std::sin(phi), -std::cos(phi),
                        double(j) / double(rings)});
  }
  list.front().radius = 0.0;
  list.back().radius = 0.0;
  return makeRings(list, segments);
}

Geometry makeDisc(double radius, int segments) {
  Geometry g;
  appendCap(g, 0.0, radius, segments, true);
  return g;
}

Geometry makeRing(double innerRadius, double outerRadius, double fromDegrees, double toDegrees, int segments) {
  Geometry g;
  const Vec3 n{0.0, 0.0, 1.0};
  for (int i = 0; i <= segments; ++i) {
    const double t = double(i) / double(segments);
    const double a = (fromDegrees + (toDegrees - fromDegrees) * t) * kPi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    // Inner and outer vertices alternate, so step i owns vertices 2i and 2i + 1. A full circle
    // still ends on vertices of its own, with u = 1.
    pushVertex(g, Vec3{innerRadius * c, innerRadius * s, 0.0}, n, t, 0.0);
    pushVertex(g, Vec3{outerRadius * c, outerRadius * s, 0.0}, n, t, 1.0);
  }
  // Counter-clockwise seen from +z whichever way the angles run.
  const bool forward = toDegrees >= fromDegrees;
  for (uint32_t i = 0; i < uint32_t(segments); ++i) {
    const uint32_t k = 2 * i;
    if (forward) {
      pushTriangle(g, k, k + 1, k + 3);
      pushTriangle(g, k, k + 3, k + 2);
    } else {
      pushTriangle(g, k, k + 3, k + 1);
      pushTriangle(g, k, k + 2, k + 3);
    }
  }
  return g;
}

// Each component of the scale must differ from 0, because the normals are divided by it.
void place(Geometry& geometry, const Placement& p) {
  const Vec3& s = p.scale;
  for (size_t i = 0; i < geometry.vertexCount(); ++i) {
    float* v = &geometry.positions[3 * i];
    const Vec3 moved = rotate(p.rotation, Vec3{v[0] * s.x, v[1] * s.y, v[2] * s.z}) + p.translation;
    v[0] = float(moved.x);
    v[1] = float(moved.y);
    v[2] = float(moved.z);
    float* n = &geometry.normals[3 * i];
    // Normals take the inverse of the scale, then the rotation.
    const Vec3 turned = normalised(rotate(p.rotation, Vec3{n[0] / s.x, n[1] / s.y, n[2] / s.z}));
    n[0] = float(turned.x);
    n[1] = float(turned.y);
    n[2] = float(turned.z);
  }
  // An odd number of negative factors mirrors the shape and reverses its winding; swapping two
  // corners of each triangle turns it back.
  if (s.x * s.y * s.z < 0.0)
    for (size_t t = 0; t + 2 < geometry.triangles.size(); t += 3)
      std::swap(geometry.triangles[t + 1], geometry.triangles[t + 2]);
}

// Multiplies in place, so repeated calls add up: 0..1 scaled by 4 and then by 2 runs to 8.
void scaleTexCoords(Geometry& geometry, double u, double v) {
  for (size_t i = 0; i + 1 < geometry.texCoords.size(); i += 2) {
    geometry.texCoords[i] = float(geometry.texCoords[i] * u);
    geometry.texCoords[i + 1] = float(geometry.texCoords[i + 1] * v);
  }
}

}  // namespace qvtool
