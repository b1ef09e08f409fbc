// The File subsystem's drives and paths.
//
// Every file name the runtime and its games use is a drive path: a drive
// name ("rom://", "ram://", "rst://", "raw://", "tmp://", "cache://" or an
// extra drive's id) followed by a path, or a path without drive name that is
// looked for on several drives. The drive table maps drive paths to host
// folders; rom:// is read-only and, when a file that only rom:// holds is
// opened for writing, it is first copied to ram://.
//
// No lock of its own: every File entry runs with the API lock held, and the
// runtime's own uses (start-up, configuration, reports) do not overlap with
// game calls.
#pragma once

#include <cstdint>

namespace k7r {

constexpr int32_t kDriveSlotCount = 15;
constexpr int32_t kFileSlotCount = 32;
constexpr int32_t kDriveStreamCount = 33;  // one per FileRecord, the internal one included
constexpr int32_t kFileListSlotCount = 4;
constexpr int32_t kSharedBufferSize = 512;
constexpr int32_t kWorkPathSize = 4096;
// Longest drive path, and longest "raw://" path.
constexpr uint32_t kMaxPathLength = 127;
constexpr uint32_t kMaxRawPathLength = 4095;
// Buffer a folder-next operation writes one name into.
constexpr int32_t kListingNameSize = 128;

enum DriveSlot : int32_t {
  kDriveRom = 0,
  kDriveRam = 1,
  kDriveRst = 2,
  kDriveRaw = 3,
  kDriveTmp = 4,
  kDriveCache = 5,
  kFirstExtraDrive = 6,
  kLastExtraDrive = 10,
  kFirstGameDrive = 11,
  kLastGameDrive = 14,
};

enum DriveKind : int32_t {
  kDriveKindHost = 0,
  kDriveKindGame = 1,
  kDriveKindMemory = 3,
};

// Flags of findDrive.
enum FindDriveFlag : uint32_t {
  kFindWriteIntent = 0x001,  // no drive name: only ram://; a read-only drive is refused
  kFindSkipGameDrives = 0x002,
  kFindParentExists = 0x004,  // the parent folder must exist, the path need not
  kFindFolder = 0x010,
  kFindFileOrFolder = 0x020,
  kFindQuiet = 0x100,  // not-found and access-refused are not recorded
  kFindNoCopyOnWrite = 0x200,
};

struct DriveRecord;

// A drive's operations. Paths handed to them are drive paths (with or
// without drive name); the drive maps them itself. A null operation means
// the drive lacks it. With stackSwitch set every operation is game code.
struct DriveOps {
  int32_t kind;
  uint8_t stackSwitch;
  void* (*open)(DriveRecord* drive, const char* path, const char* mode, int32_t modeCode);
  int32_t (*read)(DriveRecord* drive, void* buffer, int32_t count, void* handle);
  int32_t (*seek)(DriveRecord* drive, void* handle, int32_t offset, int32_t whence);
  void (*close)(DriveRecord* drive, void* handle);
  void* (*folderOpen)(DriveRecord* drive, const char* path);
  // 0 and a name in the buffer; non-zero at the end.
  int32_t (*folderNext)(DriveRecord* drive, void* folder, char* buffer, int32_t size);
  void (*folderClose)(DriveRecord* drive, void* folder);
  int32_t (*write)(DriveRecord* drive, const void* buffer, int32_t count, void* handle);
  int32_t (*remove)(DriveRecord* drive, const char* path);
  int32_t (*makeFolder)(DriveRecord* drive, const char* path);
  int32_t (*removeFolder)(DriveRecord* drive, const char* path);
  bool (*isFolder)(DriveRecord* drive, const char* path);
  int32_t (*truncate)(DriveRecord* drive, const char* path, int32_t length);
  int64_t (*modifiedTime)(DriveRecord* drive, const char* path);
  bool (*isFile)(DriveRecord* drive, const char* path);
  int32_t (*flush)(DriveRecord* drive, void* handle);
  int32_t (*rename)(DriveRecord* drive, const char* from, const char* to);
  int64_t (*size)(DriveRecord* drive, const char* path);
  int64_t (*freeSpace)(DriveRecord* drive, const char* path);
  int64_t (*totalSpace)(DriveRecord* drive, const char* path);
};

struct DriveRecord {
  uint8_t active;
  uint8_t readOnly;
  int32_t index;
  const DriveOps* ops;
  char name[16];   // with its "://"; an extra drive's id; empty for a game drive
  char root[256];  // host folder of the drive's paths; a game drive's table
};

// FileRecord flags.
enum FileRecordFlag : int32_t {
  kFileTextMode = 0x10,
  kFileAtEnd = 0x20,
  kFileInternal = 0x40,
  kFileDirect = 0x80,  // reads and writes bypass the shared buffer
};

struct FileRecord {
  int32_t flags;
  void* driveHandle;  // 0 marks the internal record free
  DriveRecord* drive;
  int32_t pushedBack;  // text mode: byte read ahead after a CR, -1 when none
  uint8_t written;
  uint32_t pathHash;
  int32_t modeCode;
};

// One per open file of the host or the memory drive.
struct DriveStream {
  int32_t descriptor;  // host drive
  uint8_t* data;       // memory drive: buffer, size, position
  int32_t size;
  int32_t position;
};

struct FileList {
  char* names;   // NUL-terminated names in order, ended by an empty name
  char* cursor;  // next name to hand out
};

struct FileSystemState {
  char dataSubfolder[128];
  FileRecord internalRecord;
  DriveRecord drives[kDriveSlotCount];
  DriveRecord memoryDrive;
  DriveOps hostOps;
  DriveOps gameOps;
  DriveOps memoryOps;
  uint8_t sharedBuffer[kSharedBufferSize];
  FileRecord* bufferOwner;
  int32_t bufferCursor;
  int32_t bufferEnd;
  // Bytes the last refill took from the drive: the drive's position is the
  // buffer's start plus this count.
  int32_t bufferReadAhead;
  uint8_t bufferDirty;
  uint8_t useCase;  // FileUseCase: 1 host paths as given, 0 matched without case
  uint8_t fileInUse[kFileSlotCount];
  FileRecord files[kFileSlotCount];
  int32_t nextFile;
  uint8_t streamInUse[kDriveStreamCount];
  DriveStream streams[kDriveStreamCount];
  int32_t nextStream;
  uint8_t listInUse[kFileListSlotCount];
  FileList lists[kFileListSlotCount];
  int32_t nextList;
};

// The File subsystem's state block; valid between initFile and terminateFile.
FileSystemState* fileSystemState();

// Subsystem start and stop (bit 0x4000). After initFile only raw:// is active.
int initFile();
void terminateFile();
// Registers the start and stop of File, Compression, Crypto,
// SecureStorage and Socket with the subsystem registry.
void registerStorageSubsystems();

// Drive table.
void initDriveTable();
// name: one of the six built-in names (whole, without case); a null folder
// deactivates the drive. rom:// is activated read-only, the others writable.
void setDriveRoot(const char* name, const char* folder);
int32_t activateDrive(int32_t slot, bool writable);
int32_t installDrive(const DriveRecord* record, int32_t slot);
// Closes the drive's open files and clears the slot; 1 when not active.
int32_t deactivateDrive(int32_t slot);
void clearGameDrives();
int32_t setDataSubfolder(const char* text);
// FileExtraDrive%dID / FileExtraDrive%dPrefix and FileUseCase; read after
// the configuration is found.
void readExtraDriveSettings();
int32_t addExtraDrive(const char* folder, const char* id);
int32_t removeExtraDrive(const char* id);

// Paths.
char* normalisePath(char* path);
// Null path: error 1; too long: error 11; else the canonical working path in
// out (kWorkPathSize bytes). 0 or 1.
int32_t preparePath(const char* path, char* out, uint32_t errorIndex);
int32_t driveIndexOfPath(const char* path);
DriveRecord* findDrive(const char* path, uint32_t flags, uint32_t errorIndex);
int32_t drivePathToHost(char* out, const char* path, int32_t slot, uint32_t outSize, uint32_t errorIndex);
// out holds kWorkPathSize bytes.
int32_t hostDrivePath(const DriveRecord* drive, const char* path, char* out);
int32_t toOSPath(char* out, const char* path, int32_t modeCode, uint32_t outSize, uint32_t errorIndex);
// "" for raw://; null for an inactive slot or a drive that is not a host one.
const char* driveRootFolder(int32_t slot);
// 1 when the host path exists, possibly after its letter case was corrected
// in place (the buffer holds kWorkPathSize bytes).
int32_t matchPathCase(char* path);

int32_t makeDirectoryChain(const char* folder, DriveRecord* drive);
int32_t copyRomFileToRam(const char* path);

// Path helpers; each returns its output.
char* getPathExtension(const char* path, char* out);
char* getPathFileName(const char* path, char* out, bool keepExtension);
char* getPathDirectory(const char* path, char* out);
bool hasDrivePrefix(const char* path);
char* stripDrivePrefix(char* path);
char* joinPath(char* buffer, const char* part, uint32_t size);

// Maps the errno of a failed host call to a File code and records it.
void recordHostError(int hostErrno);
// Sets up the host drive's operations (the host drive's unit).
void fillHostDriveOps(DriveOps* ops);

}  // namespace k7r
