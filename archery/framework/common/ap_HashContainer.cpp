/*
 * Implements two fixed-size integer-keyed tables, a map to counted objects and a set, on the same
 * linear probing. A key starts at a slot derived from its absolute value and moves on one slot at
 * a time, wrapping at the end, until it meets itself or a free slot. The map marks a free slot by
 * a null value, the set by a zero flag. Because keys leave only through clear, a free slot proves
 * that the key is absent; removing single keys would break that.
 */
#include "common/ap_HashContainer.h"

#include <initializer_list>

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

int32_t startSlot(int32_t key, int32_t capacity) {
  // Negating INT32_MIN overflows, so it gets slot 0. Otherwise, with capacity 5, key -7 becomes 7
  // and starts at slot 2. Capacity must be above zero, which callers check first.
  if (key == INT32_MIN) return 0;
  return (key < 0 ? -key : key) % capacity;
}

}  // namespace

ap_HashContainer::ap_HashContainer(int32_t capacity) {
  const int32_t n = capacity > 0 ? capacity : 0;
  // A table the heap cannot hold stays at capacity 0: every put is false.
  if (!m_keys.resize(n) || !m_values.resize(n)) {
    // Both arrays shrink together, since capacity is read from the keys alone and is used to index
    // the values too.
    m_keys.resize(0);
    m_values.resize(0);
  }
}

ap_HashContainer::~ap_HashContainer() = default;

com_ClassInfo* ap_HashContainer::getClassInfo() {
  return com_ClassInfo::define<ap_HashContainer, mid_Object>("ap_HashContainer");
}

com_ClassInfo* ap_HashContainer::getClass() const { return getClassInfo(); }

int32_t ap_HashContainer::slotOf(int32_t key) const {
  const int32_t n = capacity();
  if (n == 0) return -1;
  const int32_t start = startSlot(key, n);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t slot = (start + i) % n;
    // With capacity 5, keys 7 and 12 both start at slot 2, so 12 lands in slot 3. If slot 3 is
    // free, 12 was not stored.
    if (m_values[slot] == nullptr) return -1;
    if (m_keys[slot] == key) return slot;
  }
  return -1;
}

void ap_HashContainer::get(int32_t key, mid_Object** out) const {
  const int32_t slot = slotOf(key);
  // A miss stores null, which also releases whatever the caller's slot held.
  com_store(out, slot >= 0 ? m_values[slot] : nullptr);
}

bool ap_HashContainer::put(int32_t key, mid_Object* value) {
  const int32_t n = capacity();
  // Besides refusing a full table, this catches capacity 0 before startSlot would divide by it. At
  // least one slot is free past this point, so the probe ends at it or at the key.
  if (value == nullptr || m_used >= n) return false;
  const int32_t start = startSlot(key, n);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t slot = (start + i) % n;
    if (m_values[slot] == nullptr) {
      m_keys[slot] = key;
      // The table takes its own reference, held until clear.
      com_store(&m_values[slot], value);
      ++m_used;
      return true;
    }
    if (m_keys[slot] == key) return false;
  }
  return false;
}

void ap_HashContainer::clear() {
  for (int32_t i = 0; i < capacity(); ++i) {
    com_clear(&m_values[i]);
    m_keys[i] = 0;
  }
  m_used = 0;
}

void ap_HashContainer::getKeys(com_Vector<int32_t>* out) const {
  for (int32_t i = 0; i < capacity(); ++i)
    if (m_values[i] != nullptr) out->append(m_keys[i]);
}

bool ap_HashContainer::equals(const mid_Object* other) const {
  if (other == nullptr || !com_isInstance<ap_HashContainer>(const_cast<mid_Object*>(other))) return false;
  const auto* that = static_cast<const ap_HashContainer*>(other);
  if (that->m_used != m_used) return false;
  // Each table's keys are looked up in the other, so capacity and slot order may differ. Values
  // are compared by identity, not by their own equals.
  for (const ap_HashContainer* a : {this, that}) {
    const ap_HashContainer* b = a == this ? that : this;
    for (int32_t i = 0; i < a->capacity(); ++i) {
      if (a->m_values[i] == nullptr) continue;
      const int32_t slot = b->slotOf(a->m_keys[i]);
      if (slot < 0 || b->m_values[slot] != a->m_values[i]) return false;
    }
  }
  return true;
}

void castObjectToHashContainer(mid_Object* object, ap_HashContainer** out) { com_guardedCast(out, object); }

ap_HashSet::ap_HashSet(int32_t capacity) {
  const int32_t n = capacity > 0 ? capacity : 0;
  if (!m_keys.resize(n) || !m_used_flags.resize(n)) {
    m_keys.resize(0);
    m_used_flags.resize(0);
  }
}

com_ClassInfo* ap_HashSet::getClassInfo() { return com_ClassInfo::define<ap_HashSet, mid_Object>("ap_HashSet"); }

com_ClassInfo* ap_HashSet::getClass() const { return getClassInfo(); }

// The slot holding key (present) or the first free one on its probe, or -1.
int32_t ap_HashSet::find(int32_t key, bool* present) const {
  *present = false;
  const int32_t n = capacity();
  if (n == 0) return -1;
  const int32_t start = startSlot(key, n);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t slot = (start + i) % n;
    // Returned with present still false, this is where add stores the key.
    if (m_used_flags[slot] == 0) return slot;
    if (m_keys[slot] == key) {
      *present = true;
      return slot;
    }
  }
  return -1;
}

bool ap_HashSet::contains(int32_t key) const {
  bool present = false;
  find(key, &present);
  return present;
}

bool ap_HashSet::add(int32_t key) {
  // A full set refuses early, whether or not the key is in it; both cases give false anyway.
  if (m_used >= capacity()) return false;
  bool present = false;
  const int32_t slot = find(key, &present);
  if (present || slot < 0) return false;
  m_keys[slot] = key;
  m_used_flags[slot] = 1;
  ++m_used;
  return true;
}

void ap_HashSet::clear() {
  for (int32_t i = 0; i < capacity(); ++i) {
    m_keys[i] = 0;
    m_used_flags[i] = 0;
  }
  m_used = 0;
}

void ap_HashSet::getKeys(com_Vector<int32_t>* out) const {
  for (int32_t i = 0; i < capacity(); ++i)
    if (m_used_flags[i] != 0) out->append(m_keys[i]);
}

void ap_HashSet::saveState(mid_DataOutputStream* out) const {
  // The count goes first because loadState needs it to know how many keys follow.
  out->writeInt(m_used);
  for (int32_t i = 0; i < capacity(); ++i)
    if (m_used_flags[i] != 0) out->writeInt(m_keys[i]);
}

void ap_HashSet::loadState(mid_DataInputStream* in) {
  clear();
  const int32_t stored = in->readInt();
  // With capacity 8, a stored 12 reads 8 keys and a stored -1 reads none; both then mark the
  // stream failed. Repeated keys are read but refused by add, so used can end below count.
  const int32_t count = stored < 0 ? 0 : (stored > capacity() ? capacity() : stored);
  for (int32_t i = 0; i < count; ++i) add(in->readInt());
  // Marked after the keys: a failed stream reads nothing more.
  if (count != stored) in->setError();
}
