#pragma once

class com_ClassInfo;

// Root of the framework's interface classes. An interface has no fields and
// sits at a fixed non-zero position inside the implementing object; its
// getClass and destructors reach the whole object through the final
// overriders. Counting goes through the class record (see com_Cast.h).
class com_Interface {
 public:
  virtual com_ClassInfo* getClass() const = 0;
  virtual ~com_Interface();

  static com_ClassInfo* getClassInfo();
};
