// One per-particle float attribute of a particle system's vertex buffer:
// the CPU copy written at first spawn, its saved copy, and the vertex
// array the shader reads. Respawns write the vertex array alone, so the
// CPU copy keeps the first-spawn values a restore brings back.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>

#include "qv_MemoryObject.h"
#include "qv_VertexArray.h"
#include "qv_VertexBuffer.h"

namespace qv {

struct ParticleAttribute {
  // Grows the CPU copy to count x components floats (never shrinks),
  // makes a new vertex array of count vertices and binds it to the buffer
  // under `name`.
  void init(const boost::intrusive_ptr<VertexBufferImpl>& buffer, const char* name, int32_t components, uint32_t count);
  // Particle i's record in the CPU copy.
  float* at(uint32_t i) { return data.data() + size_t(i) * size_t(componentCount); }
  // The whole CPU copy to the vertex array.
  void upload();
  // One record (componentCount floats) to vertex i of the array only.
  void uploadOne(uint32_t i, const float* record);
  void copy();
  // False when there is no complete copy to restore.
  bool restore();

  int32_t componentCount = 0;
  uint32_t count = 0;
  m3g_MemBuffer<float> data;
  m3g_MemBuffer<float> saved;
  boost::intrusive_ptr<VertexArrayImpl> array;
};

}  // namespace qv
