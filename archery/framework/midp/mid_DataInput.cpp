/*
 * Registers the typed reading interface, with com_Interface as its base.
 */
#include "midp/mid_DataInput.h"

#include "common/com_ClassInfo.h"

com_ClassInfo* mid_DataInput::getClassInfo() {
  return com_ClassInfo::define<mid_DataInput, com_Interface>("mid_DataInput");
}
