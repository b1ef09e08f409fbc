/*
 * Wraps a com_ClassInfo record as an object the game can hold, to ask for a class name, find a
 * class by name, create instances or open a data file. A lookup that finds nothing gives null
 * without raising, while a null name raises NullPointerException.
 */
#include "midp/mid_Class.h"

#include "common/com_ByteArray.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "midp/mid_FileInputStream.h"
#include "midp/mid_String.h"

mid_Class::mid_Class(com_ClassInfo* record) : m_record(record) {}

mid_Class::~mid_Class() { com_clear(&m_name); }

com_ClassInfo* mid_Class::getClassInfo() { return com_ClassInfo::define<mid_Class, mid_Object>("mid_Class"); }

com_ClassInfo* mid_Class::getClass() const { return getClassInfo(); }

void mid_Class::getName(mid_String** out) {
  // An object without a record has no name to build, so m_name stays null and is handed out as
  // such.
  if (m_name == nullptr && m_record != nullptr) mid_String::create(&m_name, m_record->name);
  com_store(out, m_name);
}

void mid_Class::forName(mid_Class** out, const mid_String* name) {
  if (name == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    com_clear(out);
    return;
  }
  com_Ref<com_ByteArray> bytes;
  name->getBytes(bytes.slot());
  com_ClassInfo* record = nullptr;
  if (bytes) {
    // Zero-terminated copy for the byte-for-byte name comparison.
    bytes->items.append(uint8_t{0});
    record = com_ClassInfo::forName(reinterpret_cast<const char*>(bytes->data()));
  }
  if (record == nullptr) {
    com_clear(out);
    return;
  }
  com_store(out, new mid_Class(record));
}

void mid_Class::newInstance(mid_Object** out) const {
  if (m_record == nullptr || m_record->factory == nullptr) {
    com_clear(out);
    return;
  }
  // Holds the new object during the cast, so it is released if it turns out not to be a
  // mid_Object.
  com_Ref<com_Referenced> instance(m_record->factory());
  com_guardedCast(out, instance.get());
}

namespace {

// Splits the name at both kinds of slash and looks for a segment that is exactly "..". In "a/../b"
// the segment from index 2 to 4 matches, while "..a" has three characters and passes.
bool leavesItsFolder(const char16_t* chars, int32_t length) {
  int32_t start = 0;
  // Running to i == length treats the end as a separator, so a last segment such as in "a/.." is
  // tested too.
  for (int32_t i = 0; i <= length; ++i) {
    if (i < length && chars[i] != u'/' && chars[i] != u'\\') continue;
    if (i - start == 2 && chars[start] == u'.' && chars[start + 1] == u'.') return true;
    start = i + 1;
  }
  return false;
}

}  // namespace

void mid_Class::getResourceAsStream(mid_InputStream** out, const mid_String* name) const {
  com_clear(out);
  if (name == nullptr) {
    com_Exception::raise(com_Exception::NullPointerException);
    return;
  }
  if (leavesItsFolder(name->chars(), name->length())) return;
  com_Ref<mid_FileInputStream> stream(new mid_FileInputStream());
  if (stream && stream->open(name)) com_store(out, static_cast<mid_InputStream*>(stream.get()));
}
