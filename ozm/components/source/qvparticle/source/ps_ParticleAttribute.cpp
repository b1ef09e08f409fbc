/*
 * Holds one per-particle float attribute as CPU records and as a vertex array bound to a shader
 * name. init must come first, and restore changes only the CPU records, so upload has to follow
 * it.
 */
#include "ps_ParticleAttribute.h"

#include "ozm_Error.h"

namespace qv {

void ParticleAttribute::init(const boost::intrusive_ptr<VertexBufferImpl>& buffer, const char* name, int32_t components,
                             uint32_t particles) {
  componentCount = components;
  count = particles;
  int32_t needed = int32_t(particles) * components;
  if (data.length() < needed)
    OZM_REQUIRE(data.reallocate(needed) != 0, KW_OZM_EXCEPTION_OUT_OF_MEMORY, "!data.reallocate(needed)");
  array = makeObject<VertexArrayImpl>(int32_t(particles), components, int32_t(IVertexArray::FLOAT));
  buffer->setAttribute(ozm_BasicString<char>(name, -1), array, false);
}

void ParticleAttribute::upload() {
  if (count == 0 || !array) return;
  array->set(0, int32_t(count), m3g_MemBuffer<float>(data.data(), int32_t(count) * componentCount, false));
}

// Bypasses data, so a later upload() replaces this record with the older one.
void ParticleAttribute::uploadOne(uint32_t i, const float* record) {
  array->set(int32_t(i), 1, m3g_MemBuffer<float>(const_cast<float*>(record), componentCount, false));
}

void ParticleAttribute::copy() {
  // The copy constructor of an owning buffer copies the storage.
  saved = data;
}

bool ParticleAttribute::restore() {
  // Nothing was saved by copy(), so data stays as it is.
  if (saved.length() == 0) return false;
  data = saved;
  return true;
}

}  // namespace qv
