// Generated geometry for scene descriptions: planes, boxes, cylinders,
// capsules, spheres and discs as vertex lists with normals, texture
// coordinates and triangles, and the small vector algebra that places
// them (and scene nodes) in space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvtool {

struct Vec3 {
  double x = 0.0, y = 0.0, z = 0.0;
};

// A unit quaternion (x, y, z, w).
struct Quat {
  double x = 0.0, y = 0.0, z = 0.0, w = 1.0;
};

Vec3 operator+(const Vec3& a, const Vec3& b);
Vec3 operator-(const Vec3& a, const Vec3& b);
Vec3 operator*(const Vec3& a, double s);
double dot(const Vec3& a, const Vec3& b);
Vec3 cross(const Vec3& a, const Vec3& b);
double length(const Vec3& a);
// The unit vector of a; (0, 0, 0) stays as it is.
Vec3 normalised(const Vec3& a);

// The rotation by `degrees` about `axis` (any length but zero).
Quat quatFromAngleAxis(double degrees, const Vec3& axis);
// Angle in degrees and unit axis; the identity gives 0 about (0, 0, 1).
void angleAxisFromQuat(const Quat& q, double& degrees, Vec3& axis);
Quat operator*(const Quat& a, const Quat& b);
Vec3 rotate(const Quat& q, const Vec3& v);
// The rotation that turns a node's -z axis towards `direction` with its y
// axis as close to `up` as possible, as cameras and lights look. False
// when the direction is zero or parallel to up.
bool quatLookingAlong(const Vec3& direction, const Vec3& up, Quat& out);
// The rotation that takes the z axis onto `direction` (not zero).
Quat quatFromZTo(const Vec3& direction);
// The same rotation mirrored through the plane x = 0.
Quat mirroredX(const Quat& q);

// Scale, then rotation, then translation: the order of a node's own
// transform components.
struct Placement {
  Vec3 translation;
  Vec3 scale{1.0, 1.0, 1.0};
  Quat rotation;
};

struct Geometry {
  std::vector<float> positions;  // x, y, z per vertex
  std::vector<float> normals;    // x, y, z per vertex
  std::vector<float> texCoords;  // u, v per vertex
  std::vector<uint32_t> triangles;
  // Per vertex, the bone the vertex follows (-1: none).
  std::vector<int32_t> bones;

  size_t vertexCount() const { return positions.size() / 3; }
  // Appends `other`, its triangles renumbered after the vertices here.
  void append(const Geometry& other);
};

// Flat, in the x-y plane around the origin, facing +z; cells along x and y;
// texture coordinates 0..1 across.
Geometry makePlane(double width, double height, int cellsX, int cellsY);
// Centred on the origin; each face its own four vertices and 0..1 texture.
Geometry makeBox(double sizeX, double sizeY, double sizeZ);
// Along z, centred on the origin, closed by caps when `caps`.
Geometry makeCylinder(double radius, double height, int segments, bool caps);
// Along z, centred on the origin; `length` is the whole length, caps
// included (at least twice the radius).
Geometry makeCapsule(double radius, double length, int segments, int rings);
Geometry makeSphere(double radius, int segments, int rings);
// In the x-y plane around the origin, facing +z.
Geometry makeDisc(double radius, int segments);
// A band between two radii from one angle to another (degrees,
// counter-clockwise from +x), in the x-y plane, facing +z.
Geometry makeRing(double innerRadius, double outerRadius, double fromDegrees, double toDegrees, int segments);

// Moves every vertex by the placement; normals turn with it (and follow a
// non-uniform scale), and a mirroring scale keeps the triangles facing out.
void place(Geometry& geometry, const Placement& placement);
void scaleTexCoords(Geometry& geometry, double u, double v);

}  // namespace qvtool
