// Raises a world's busy flag for one operation and lowers it on every way
// out, exceptions included, so that World::sync skips its object walk
// while the object list changes.
#pragma once

namespace qvphys {

class BusyScope {
 public:
  explicit BusyScope(bool& busy) : m_busy(busy) { m_busy = true; }
  ~BusyScope() { m_busy = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& m_busy;
};

}  // namespace qvphys
