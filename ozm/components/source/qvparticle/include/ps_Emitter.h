// Where a particle is born. The particle system asks its emitter for a
// location at every spawn and respawn; all emitters here work in the x-y
// plane (z = 0).
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "ozm_Vector.h"
#include "ps_Random.h"
#include "qv_Matrix.h"
#include "qv_MemoryObject.h"
#include "qv_MemoryObjectBase.h"
#include "qv_Mesh.h"

namespace qv {

class EmitterImpl : public MemoryObject {
 public:
  ~EmitterImpl() override = default;

  // The new current location (x, y, z), valid until the next call. The
  // first call after construction or reset() also makes it the previous
  // location, so an interpolated respawn starts from it.
  virtual float* getLocation() = 0;
  virtual int32_t getType() const = 0;

  void setPrevLocation(float x, float y, float z) {
    prevLocation[0] = x;
    prevLocation[1] = y;
    prevLocation[2] = z;
  }
  const float* getPrevLocation() const { return prevLocation; }
  void reset() { first = true; }

  bool first = true;
  float location[3] = {0.0f, 0.0f, 0.0f};
  float prevLocation[3] = {0.0f, 0.0f, 0.0f};

 protected:
  // Runs the subclass's draw between the bookkeeping of the previous
  // location; every getLocation goes through here.
  template <class Draw>
  float* nextLocation(Draw draw) {
    if (!first) setPrevLocation(location[0], location[1], location[2]);
    draw(location);
    if (first) {
      setPrevLocation(location[0], location[1], location[2]);
      first = false;
    }
    return location;
  }
};

// Uniform in the disc of `radius` around `center`.
class EmitterPointImpl : public EmitterImpl {
 public:
  // center points to x and y.
  EmitterPointImpl(const float* center, float radius);
  float* getLocation() override;
  int32_t getType() const override { return PARTICLE_EMITTER_POINT; }

  float center[2] = {0.0f, 0.0f};
  float radius = 0.0f;
};

// Uniform in the width x height rectangle around `center`; a segment when
// one side is 0.
class EmitterPlaneImpl : public EmitterImpl {
 public:
  float* getLocation() override;
  int32_t getType() const override { return PARTICLE_EMITTER_PLANE; }

  float width = 0.0f;
  float height = 0.0f;
  float center[2] = {0.0f, 0.0f};
};

// Along a ray at an angle drawn between angleMin and angleMax (radians),
// between the inner and outer radius.
class EmitterCircleImpl : public EmitterImpl {
 public:
  float* getLocation() override;
  int32_t getType() const override { return PARTICLE_EMITTER_CIRCLE; }

  float innerRadius = 0.0f;
  float outerRadius = 0.0f;
  float angleMin = 0.0f;
  float angleMax = 0.0f;
  float center[2] = {0.0f, 0.0f};
};

// A point strictly inside a random triangle of a mesh. Triangles are
// picked with equal probability, whatever their size, among those whose
// area exceeds 0.002; a mesh without such a triangle (or with an index
// past its vertices in every one) yields its first vertex, or the origin
// when it has none, instead of searching forever.
class EmitterMeshImpl : public EmitterImpl {
 public:
  // Copies the mesh's vertex positions (with the vertex buffer's scale and
  // bias, then `transform` applied as points) and the indices of its
  // index buffer 0. A position array of other than 3 components is refused
  // by the array read (illegal argument).
  EmitterMeshImpl(const boost::intrusive_ptr<MeshImpl>& mesh, const boost::intrusive_ptr<MatrixImpl>& transform);
  float* getLocation() override;
  int32_t getType() const override { return PARTICLE_EMITTER_MESH; }

  // Three floats per vertex.
  m3g_MemBuffer<float> vertices;
  // Read three at a time as triangles.
  m3g_MemBuffer<int32_t> indices;

 private:
  // Area test of triangle t; false also for an index outside the vertices.
  bool isUsableTriangle(int32_t t) const;

  bool m_hasUsableTriangle = false;
};

// A random child's location, flattened to z = 0. Needs at least one child.
class EmitterCompositeImpl : public EmitterImpl {
 public:
  ~EmitterCompositeImpl() override;
  float* getLocation() override;
  int32_t getType() const override { return PARTICLE_EMITTER_COMPOSITE; }

  // The list holds one reference per child.
  void add(boost::intrusive_ptr<EmitterImpl> child);
  // Removes and releases child `index`; an index outside the list is
  // ignored.
  void remove(int32_t index);

  ozm_Vector<boost::intrusive_ptr<EmitterImpl>> children;
};

}  // namespace qv
