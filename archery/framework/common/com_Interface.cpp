/*
 * Gives the interface root its destructor body and its class record.
 */
#include "common/com_Interface.h"

#include "common/com_ClassInfo.h"

com_Interface::~com_Interface() = default;

com_ClassInfo* com_Interface::getClassInfo() { return com_ClassInfo::define<com_Interface>("com_Interface"); }
