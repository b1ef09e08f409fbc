#include "common/com_Exception.h"

namespace {
// Points at one of the static name texts above (or a caller's static text).
const char* pendingName = nullptr;
// Raises so far; wraps around, which only matters across 2^32 raises inside
// one marked operation.
com_Exception::Mark raiseCount = 0;
}  // namespace

const char* com_Exception::raise(const char* name) {
  ++raiseCount;
  if (pendingName == nullptr) pendingName = name;
  return name;
}

const char* com_Exception::raiseWithMessage(const char* name, const char* /*message*/) { return raise(name); }

const char* com_Exception::raiseFormatted(const char* name) { return raise(name); }

void com_Exception::formatMessage(const char* /*format*/, int /*value*/) {}

bool com_Exception::checkSlice(const void* data, int32_t offset, int32_t count) {
  if (data == nullptr) {
    raise(NullPointerException);
    return false;
  }
  if (offset < 0 || count < 0) {
    raise(IndexOutOfBoundsException);
    return false;
  }
  return true;
}

const char* com_Exception::getPending() { return pendingName; }

void com_Exception::clear() { pendingName = nullptr; }

com_Exception::Mark com_Exception::mark() { return raiseCount; }

bool com_Exception::raisedSince(Mark mark) { return raiseCount != mark; }
