// The file API: numbered handles over files of any drive, opened with
// C-style mode strings and read and written through one shared 512-byte
// buffer, plus the operations by path and the folder listings.
//
// A handle is 1000..1031, or kInternalFileHandle for the one internal record
// that a thread inside internal use gets while it is free. Handles are plain
// 32-bit numbers on every host (the internal record is not named by its
// address, which would not fit a 32-bit handle on a 64-bit host). Results follow the
// runtime's convention (0 success, 1 failure, 0 for no handle) with the
// File code recorded under error index 1.
#pragma once

#include <cstdint>

namespace k7r {

using FileHandle = int32_t;

constexpr FileHandle kFirstFileHandle = 1000;
constexpr FileHandle kInternalFileHandle = 1032;

enum OpenModeCode : int32_t {
  kModeRead = 9,
  kModeWrite = 20,
  kModeReadUpdate = 25,
  kModeWriteUpdate = 28,
  kModeAppend = 50,
  kModeAppendUpdate = 58,
};

// Mode code of a C-style mode string, or 0 after error 1000. binary and
// hostOnly ("U") may be null.
int32_t parseOpenMode(const char* text, bool* binary, bool* hostOnly);

FileHandle openFile(const char* path, const char* mode);
// asGiven: the path is taken unchanged on raw:// without any search.
FileHandle openFileEx(const char* path, const char* mode, bool asGiven);
FileHandle openFileFromMemory(void* buffer, int32_t size);
int32_t closeFile(FileHandle handle);
int32_t readFileData(void* buffer, uint32_t size, uint32_t count, FileHandle handle);
int32_t writeFileData(const void* buffer, uint32_t size, uint32_t count, FileHandle handle);
int32_t readFileChar(FileHandle handle);
int32_t writeFileChar(int32_t byte, FileHandle handle);
char* readFileLine(char* buffer, uint32_t maximum, FileHandle handle);
int32_t seekFile(FileHandle handle, int32_t offset, int32_t whence);
int32_t tellFile(FileHandle handle);
int32_t getFileSize(FileHandle handle);
int32_t isFileAtEnd(FileHandle handle);
int32_t flushFile(FileHandle handle);

// Operations by path.
int32_t fileExists(const char* path);
int32_t deleteFile(const char* path);
int32_t deleteDirectory(const char* path);
int32_t createDirectory(const char* path);
int32_t renameFile(const char* from, const char* to);
int32_t truncateFile(const char* path, int32_t length);
int64_t getFileModifiedTime(const char* path);
int64_t getFileSizeByPath(const char* path);
int64_t queryPathDrive(const char* path, int32_t kind);
char* getFileStringProperty(const char* path, int32_t kind, char* out, uint32_t outSize);
int32_t getFileSystemProperty(int32_t kind);
int64_t getDriveFreeSpace(int32_t slot);
int32_t apiStub374();

// Listings: a snapshot of the names, sorted, without duplicates. A null path
// lists the active drives.
struct FileList;
FileList* openFileList(const char* path);
int32_t nextFileListEntry(FileList* listing, char* out, uint32_t outSize);
int32_t closeFileList(FileList* listing);

}  // namespace k7r
