#pragma once

#include <cstdint>

#include "common/com_Vector.h"
#include "midp/mid_Object.h"

class mid_DataInputStream;
class mid_DataOutputStream;

// Fixed-capacity open-addressing tables keyed by 32-bit integers (name
// hashes, ids, addresses). They never grow and never remove single keys:
// callers size them from their data and clear them whole. The probe starts
// at |key| mod capacity (0 for the one key without a positive absolute
// value) and walks on, wrapping once.
class ap_HashContainer : public mid_Object {
 public:
  explicit ap_HashContainer(int32_t capacity);
  ~ap_HashContainer() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // A counted reference to the value under key, or null.
  void get(int32_t key, mid_Object** out) const;
  // False when the table is full or the key is present (the first value
  // stays). A null value is refused too: it would make its slot look empty.
  bool put(int32_t key, mid_Object* value);
  void clear();
  // Appends the key of every occupied slot in slot order.
  void getKeys(com_Vector<int32_t>* out) const;
  // Same used count and, both ways, every key mapping to the same object.
  bool equals(const mid_Object* other) const override;

  int32_t capacity() const { return m_keys.size(); }
  int32_t used() const { return m_used; }
  // The slot holding key, or -1 (for tests of the probe order).
  int32_t slotOf(int32_t key) const;

 private:
  com_Vector<int32_t> m_keys;
  com_Vector<mid_Object*> m_values;
  int32_t m_used = 0;
};

// Checked cast: null, with a pending ClassCastException, for any other
// object.
void castObjectToHashContainer(mid_Object* object, ap_HashContainer** out);

class ap_HashSet : public mid_Object {
 public:
  explicit ap_HashSet(int32_t capacity);
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  bool contains(int32_t key) const;
  // False when full or present.
  bool add(int32_t key);
  void clear();
  void getKeys(com_Vector<int32_t>* out) const;
  int32_t capacity() const { return m_keys.size(); }
  int32_t used() const { return m_used; }

  // The used count, then the keys in slot order (big-endian ints).
  void saveState(mid_DataOutputStream* out) const;
  // Clears, then reads a count clamped to [0, capacity] (a count outside
  // marks the stream failed) and adds that many keys.
  void loadState(mid_DataInputStream* in);

 private:
  int32_t find(int32_t key, bool* present) const;
  com_Vector<int32_t> m_keys;
  com_Vector<uint8_t> m_used_flags;
  int32_t m_used = 0;
};
