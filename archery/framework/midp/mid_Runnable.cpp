/*
 * Supplies the class record of an interface directly under com_Interface.
 */
#include "midp/mid_Runnable.h"

#include "common/com_ClassInfo.h"

com_ClassInfo* mid_Runnable::getClassInfo() {
  return com_ClassInfo::define<mid_Runnable, com_Interface>("mid_Runnable");
}
