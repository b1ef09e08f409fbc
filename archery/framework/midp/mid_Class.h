#pragma once

#include "midp/mid_Object.h"

class mid_InputStream;
class mid_String;

// The class object of a framework class.
class mid_Class : public mid_Object {
 public:
  mid_Class() = default;
  explicit mid_Class(com_ClassInfo* record);
  ~mid_Class() override;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  com_ClassInfo* getClassRecord() const { return m_record; }
  // The class name as a string, made on the first call and kept.
  void getName(mid_String** out);
  // The class registered under the name, or null (nothing raised).
  static void forName(mid_Class** out, const mid_String* name);
  // A new instance from the record's factory; null for abstract classes
  // and interfaces, and a pending ClassCastException for a class that is
  // not a mid_Object.
  void newInstance(mid_Object** out) const;
  // The named file of the application's data, read whole, or null. A name
  // with a ".." segment is refused: resources never leave the data folder.
  void getResourceAsStream(mid_InputStream** out, const mid_String* name) const;

 private:
  com_ClassInfo* m_record = nullptr;
  mid_String* m_name = nullptr;
};
