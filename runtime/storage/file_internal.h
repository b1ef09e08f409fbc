// Shared between the units of the File subsystem only.
#pragma once

#include "runtime/storage/file_system.h"

namespace k7r {

void initMemoryDrive();
// Closes every handle slot open on the drive (the internal record is not
// examined).
void closeFileRecordsOfDrive(const DriveRecord* drive);
void closeAllFileRecords();
void freeAllFileLists();
// Gives the shared buffer back: written bytes reach the owner's drive, read
// ahead bytes are handed back by a seek.
void flushSharedBuffer();

}  // namespace k7r
