#include "m3g/m3g_Object3D.h"

#include <cstdint>
#include <cstdio>

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "m3g/m3g_AnimationTrack.h"
#include "m3g/m3g_KeyframeSequence.h"
#include "m3g/m3g_Require.h"

namespace {

// One {source, copy} pair of the duplicate table; both are counted.
struct DuplicatePair {
  m3g_Object3D* source;
  m3g_Object3D* copy;
};

// Made on first use; emptied (storage included) at the end of every
// duplicate operation. Duplicates therefore never nest.
com_Vector<DuplicatePair>& duplicateTable() {
  static com_Vector<DuplicatePair> table;
  return table;
}

// Accumulates the weighted samples of one property during animate. Shared by
// every object: a run is finished (and applied) before the next one starts,
// and a group animates its own tracks before its children's.
float accumulationBuffer[m3g_KeyframeSequence::MaxComponents];

m3g_AnimationTrack* trackAt(const com_Vector<mid_Object*>& tracks, int32_t i) {
  return static_cast<m3g_AnimationTrack*>(tracks[i]);
}

// A float validity as whole milliseconds. "Never" arrives as 2147483648.0,
// which has no int value: everything from 2^31 - 1 up saturates to never.
int32_t validityFromFloat(float v) {
  if (!(v < 2147483647.0f)) return m3g_NEVER;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

com_ClassInfo* m3g_Object3D::getClassInfo() { return com_ClassInfo::define<m3g_Object3D, mid_Object>("m3g_Object3D"); }

com_ClassInfo* m3g_Object3D::getClass() const { return getClassInfo(); }

m3g_Object3D::m3g_Object3D(const m3g_Object3D& source) : mid_Object(), userId(source.userId) {
  m_tracks.append(source.m_tracks.data(), source.m_tracks.size());
}

m3g_Object3D::~m3g_Object3D() = default;

void m3g_Object3D::findSelfOrTrack(int32_t id, m3g_Object3D** out) {
  if (userId == id) {
    com_store(out, this);
    return;
  }
  for (int32_t i = 0; i < m_tracks.size(); ++i) {
    if (trackAt(m_tracks, i)->userId == id) {
      com_store(out, trackAt(m_tracks, i));
      return;
    }
  }
  com_clear(out);
}

void m3g_Object3D::find(int32_t id, m3g_Object3D** out) { findSelfOrTrack(id, out); }

int32_t m3g_Object3D::animate(int32_t worldTime, uint8_t* handled) {
  const int32_t n = m_tracks.size();
  if (n == 0) return m3g_NEVER;
  int32_t validity = m3g_NEVER;
  int32_t i = 0;
  while (i < n) {
    const int32_t property = trackAt(m_tracks, i)->targetProperty;
    const int32_t components = trackAt(m_tracks, i)->getComponentCount();
    // Transform properties have at most 4 components: four plain stores
    // (the buffer holds MaxComponents) where a loop to a count known only
    // at run time becomes a block clear whose start-up costs more than the
    // clearing, once per property and frame.
    accumulationBuffer[0] = accumulationBuffer[1] = accumulationBuffer[2] = accumulationBuffer[3] = 0.0f;
    for (int32_t c = 4; c < components; ++c) accumulationBuffer[c] = 0.0f;
    float weightSum = 0.0f;
    for (; i < n && trackAt(m_tracks, i)->targetProperty == property; ++i) {
      float report[2];
      trackAt(m_tracks, i)->contribute(worldTime, accumulationBuffer, report);
      weightSum += report[0];
      const int32_t v = validityFromFloat(report[1]);
      if (v < validity) validity = v;
    }
    // The weighted sum is applied as it is, not divided by the weights:
    // weights that do not add up to 1 scale the value.
    if (weightSum > 0.0f) {
      updateProperty(property, accumulationBuffer, components, handled);
      if (*handled == 0) return m3g_NEVER;
    }
  }
  return validity;
}

bool m3g_Object3D::isCompatible(const m3g_AnimationTrack* /*track*/) const { return false; }

void m3g_Object3D::updateProperty(int32_t /*property*/, const float* /*values*/, int32_t /*componentCount*/,
                                  uint8_t* handled) {
  *handled = 0;
}

void m3g_Object3D::dumpLine(int32_t indent, const char* text) const {
  for (int32_t i = 0; i < indent; ++i) com_LogStream::printf("\t");
  com_LogStream::printf("%s", text);
  if (m_tracks.size() > 0) com_LogStream::printf(" , animation( %d )", static_cast<int>(m_tracks.size()));
  com_LogStream::printf("\n");
}

void m3g_Object3D::dump(int32_t indent, int32_t /*scopeMask*/, bool /*onlyEnabled*/) {
  char text[64];
  std::snprintf(text, sizeof text, "O3D_GENERAL 0x%X", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)));
  dumpLine(indent, text);
}

int32_t m3g_Object3D::getClassBits() const { return m3g_BITS_GENERAL; }

void m3g_Object3D::duplicate(m3g_Object3D** out) {
  duplicateImpl(out);
  clearDuplicates();
}

bool m3g_Object3D::placeTrack(m3g_AnimationTrack* track, int32_t placed) {
  const int32_t property = track->targetProperty;
  const int32_t components = track->getComponentCount();
  int32_t at = placed;
  for (int32_t k = 0; k < placed; ++k) {
    const m3g_AnimationTrack* other = trackAt(m_tracks, k);
    if (other->targetProperty > property) {
      at = k;
      break;
    }
    if (other->targetProperty == property &&
        !m3g_require(other->getComponentCount() == components, com_Exception::IllegalArgumentException))
      return false;
  }
  mid_Object* item = track;
  return m3g_require(m_tracks.insert(at, &item, 1), com_Exception::OutOfMemoryError);
}

void m3g_Object3D::addAnimationTrack(m3g_AnimationTrack* track) {
  // A null track would be read by every later animate.
  if (!m3g_require(track != nullptr, com_Exception::NullPointerException)) return;
  placeTrack(track, m_tracks.size());
}

void m3g_Object3D::setAnimationTracks(m3g_AnimationTrack* const* tracks, int32_t count) {
  m_tracks.clear();
  if (count > 0 && tracks == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return;
  }
  if (!m_tracks.allocate(count)) return;
  for (int32_t i = 0; i < count; ++i) {
    if (!m3g_require(tracks[i] != nullptr, com_Exception::NullPointerException) || !placeTrack(tracks[i], i)) break;
  }
  if (m_tracks.size() == 0) m_tracks.trimToSize();
}

void m3g_Object3D::removeAnimationTrack(m3g_AnimationTrack* track) {
  for (int32_t i = 0; i < m_tracks.size(); ++i) {
    if (trackAt(m_tracks, i) == track) {
      m_tracks.window(i, 1, 0);
      break;
    }
  }
  if (m_tracks.size() == 0) m_tracks.trimToSize();
}

void m3g_Object3D::getAnimationTrack(int32_t index, m3g_AnimationTrack** out) {
  if (!m3g_require(index >= 0 && index < m_tracks.size(), com_Exception::IndexOutOfBoundsException)) {
    com_clear(out);
    return;
  }
  com_store(out, trackAt(m_tracks, index));
}

void m3g_Object3D::registerDuplicate(m3g_Object3D* source, m3g_Object3D* copy) {
  if (duplicateTable().append(DuplicatePair{source, copy})) {
    com_addRef(source);
    com_addRef(copy);
  }
}

void m3g_Object3D::findDuplicate(const m3g_Object3D* source, m3g_Object3D** out) {
  com_Vector<DuplicatePair>& table = duplicateTable();
  for (int32_t i = 0; i < table.size(); ++i) {
    if (table[i].source == source) {
      com_store(out, table[i].copy);
      return;
    }
  }
  com_clear(out);
}

void m3g_Object3D::clearDuplicates() {
  com_Vector<DuplicatePair>& table = duplicateTable();
  for (int32_t i = 0; i < table.size(); ++i) {
    com_release(table[i].copy);
    com_release(table[i].source);
  }
  table.clear();
  table.trimToSize();
}

int32_t m3g_Object3D::getDuplicateCount() { return duplicateTable().size(); }
