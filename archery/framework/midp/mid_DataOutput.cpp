/*
 * Supplies the class record of mid_DataOutput, with com_Interface as its base.
 */
#include "midp/mid_DataOutput.h"

#include "common/com_ClassInfo.h"

com_ClassInfo* mid_DataOutput::getClassInfo() {
  return com_ClassInfo::define<mid_DataOutput, com_Interface>("mid_DataOutput");
}
