// The host drive: the operations through which the built-in and extra
// drives reach the host file system.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/kernel/error_state.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/storage/file_system.h"

namespace k7r {

namespace {

constexpr int64_t kLargestSize = 0x7fffffffffffffffLL;

// Only the codes listed can be opened; -1 makes hostOpen give up before it takes a stream. Codes 9
// and 25 need an existing file, 20 and 28 empty it, and with 50 and 58 the host puts every write
// at the end, whatever was sought before.
int hostOpenFlags(int32_t modeCode) {
  switch (modeCode) {
    case 9: return O_RDONLY;
    case 20: return O_WRONLY | O_CREAT | O_TRUNC;
    case 25: return O_RDWR;
    case 28: return O_RDWR | O_CREAT | O_TRUNC;
    case 50: return O_WRONLY | O_CREAT | O_APPEND;
    case 58: return O_RDWR | O_CREAT | O_APPEND;
    default: return -1;
  }
}

// Hands out a zeroed stream, searching onward from the one tried last; null when all are in use.
// The caller owns it until releaseStream.
DriveStream* takeStream() {
  FileSystemState* state = fileSystemState();
  for (int32_t k = 0; k < kDriveStreamCount; ++k) {
    // The counter is not reset at the table's end; the remainder wraps it, so 34 means slot 1.
    const int32_t slot = static_cast<int32_t>(static_cast<uint32_t>(state->nextStream) % kDriveStreamCount);
    state->nextStream += 1;
    if (state->streamInUse[slot] != 0) continue;
    state->streamInUse[slot] = 1;
    std::memset(&state->streams[slot], 0, sizeof(DriveStream));
    return &state->streams[slot];
  }
  return nullptr;
}

void releaseStream(DriveStream* stream) {
  FileSystemState* state = fileSystemState();
  const int32_t slot = static_cast<int32_t>(stream - state->streams);
  if (slot < 0 || slot >= kDriveStreamCount) return;
  state->streamInUse[slot] = 0;
  std::memset(stream, 0, sizeof *stream);
}

// A failed stat is not recorded here, so asking whether a path is a file or a folder does not
// raise a File error merely because the host lacks it.
bool hostStat(DriveRecord* drive, const char* path, struct stat* info) {
  char host[kWorkPathSize];
  if (hostDrivePath(drive, path, host) != 0) return false;
  return stat(host, info) == 0;
}

// The operations that map one path and make one host call, 0 done, 1 after
// recording the host's reason.
template <typename Call>
int32_t pathCall(DriveRecord* drive, const char* path, Call call) {
  char host[kWorkPathSize];
  if (hostDrivePath(drive, path, host) != 0) return 1;
  if (call(host) == 0) return 0;
  // errno is read directly after the failed call, before another library call can change it.
  recordHostError(errno);
  return 1;
}

void* hostOpen(DriveRecord* drive, const char* path, const char*, int32_t modeCode) {
  char host[kWorkPathSize];
  if (hostDrivePath(drive, path, host) != 0) return nullptr;
  const int flags = hostOpenFlags(modeCode);
  if (flags < 0) return nullptr;
  // The stream is taken before the file is opened, so a full table cannot leave a descriptor
  // without an owner or a file newly created or emptied.
  DriveStream* stream = takeStream();
  if (stream == nullptr) return nullptr;
  const mode_t permissions = std::strcmp(drive->name, "rst://") == 0 ? 0666 : 0600;
  const int descriptor = open(host, flags, permissions);
  if (descriptor < 0) {
    recordHostError(errno);
    releaseStream(stream);
    return nullptr;
  }
  stream->descriptor = descriptor;
  return stream;
}

int32_t hostRead(DriveRecord*, void* buffer, int32_t count, void* handle) {
  auto* stream = static_cast<DriveStream*>(handle);
  // May return fewer bytes than asked for; 0 is the end of the file and -1 a recorded failure.
  const ssize_t got = read(stream->descriptor, buffer, static_cast<size_t>(count));
  if (got < 0) recordHostError(errno);
  return static_cast<int32_t>(got);
}

int32_t hostSeek(DriveRecord*, void* handle, int32_t offset, int32_t whence) {
  auto* stream = static_cast<DriveStream*>(handle);
  // whence goes to the host unchanged, and the result is the new position counted from the file's
  // start.
  const off_t position = lseek(stream->descriptor, offset, whence);
  if (position < 0) {
    recordHostError(errno);
    return -1;
  }
  return static_cast<int32_t>(position);
}

void hostClose(DriveRecord*, void* handle) {
  auto* stream = static_cast<DriveStream*>(handle);
  if (close(stream->descriptor) != 0) recordHostError(errno);
  // The stream is given back even when close reports an error, so a failure does not use up a
  // slot. The handle must not be used afterwards.
  releaseStream(stream);
}

void* hostFolderOpen(DriveRecord* drive, const char* path) {
  char host[kWorkPathSize];
  if (hostDrivePath(drive, path, host) != 0) return nullptr;
  // The DIR pointer itself is the folder handle; it takes no stream slot, and hostFolderClose must
  // release it. A failure gives null without recording the host's reason.
  return opendir(host);
}

int32_t hostFolderNext(DriveRecord*, void* folder, char* buffer, int32_t size) {
  while (struct dirent* entry = readdir(static_cast<DIR*>(folder))) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // A name that does not fit the buffer would arrive cut, naming another
    // file or none: it is skipped.
    if (std::strlen(entry->d_name) >= static_cast<size_t>(size)) continue;
    // Nothing is cut here, since longer names were passed over above: a size of 128 admits names
    // of up to 127 bytes.
    copyStringTruncated(buffer, entry->d_name, static_cast<uint32_t>(size));
    return 0;
  }
  return 1;
}

void hostFolderClose(DriveRecord*, void* folder) { closedir(static_cast<DIR*>(folder)); }

int32_t hostWrite(DriveRecord*, const void* buffer, int32_t count, void* handle) {
  auto* stream = static_cast<DriveStream*>(handle);
  const ssize_t wrote = write(stream->descriptor, buffer, static_cast<size_t>(count));
  if (wrote < count) recordHostError(errno);
  // The result is a byte count, so a failed write becomes 0 and not -1.
  return wrote < 0 ? 0 : static_cast<int32_t>(wrote);
}

int32_t hostRemove(DriveRecord* drive, const char* path) {
  // On a POSIX host std::remove also deletes an empty folder.
  return pathCall(drive, path, [](const char* host) { return std::remove(host); });
}

int32_t hostMakeFolder(DriveRecord* drive, const char* path) {
  // Creates only the last component; a missing parent fails with ENOENT, which is recorded as code
  // 4.
  return pathCall(drive, path, [](const char* host) { return mkdir(host, 0770); });
}

int32_t hostRemoveFolder(DriveRecord* drive, const char* path) {
  return pathCall(drive, path, [](const char* host) { return rmdir(host); });
}

bool hostIsFolder(DriveRecord* drive, const char* path) {
  struct stat info;
  return hostStat(drive, path, &info) && S_ISDIR(info.st_mode);
}

int32_t hostTruncate(DriveRecord* drive, const char* path, int32_t length) {
  // A length beyond the current size extends the file with zero bytes: 10 bytes set to 16 gain six
  // zeros.
  return pathCall(drive, path, [length](const char* host) { return truncate(host, length); });
}

int64_t hostModifiedTime(DriveRecord* drive, const char* path) {
  struct stat info;
  if (!hostStat(drive, path, &info)) return -1;
  // Seconds become milliseconds; the widening comes before the multiplication so that a 32-bit
  // time does not overflow.
  return static_cast<int64_t>(info.st_mtime) * 1000;
}

bool hostIsFile(DriveRecord* drive, const char* path) {
  struct stat info;
  return hostStat(drive, path, &info) && S_ISREG(info.st_mode);
}

// hostWrite passes its bytes straight to the host, so this layer holds nothing back. It does not
// force them onto the disk.
int32_t hostFlush(DriveRecord*, void*) { return 0; }

int32_t hostRename(DriveRecord* drive, const char* from, const char* to) {
  char hostFrom[kWorkPathSize];
  char hostTo[kWorkPathSize];
  // Both names are mapped on the same drive before anything is changed. The host's rename replaces
  // an existing target file.
  if (hostDrivePath(drive, from, hostFrom) != 0 || hostDrivePath(drive, to, hostTo) != 0) return 1;
  if (std::rename(hostFrom, hostTo) == 0) return 0;
  recordHostError(errno);
  return 1;
}

int64_t hostSize(DriveRecord* drive, const char* path) {
  struct stat info;
  // A folder has no size and is answered like a missing path.
  if (!hostStat(drive, path, &info) || S_ISDIR(info.st_mode)) return -1;
  const int64_t size = static_cast<int64_t>(info.st_size);
  return size < 0 ? kLargestSize : size;
}

int64_t hostSpace(DriveRecord* drive, const char* path, bool free) {
  char host[kWorkPathSize];
  if (hostDrivePath(drive, path, host) != 0) return 0;
  struct statvfs info;
  if (statvfs(host, &info) != 0) return 0;
  // f_bavail counts the blocks an unprivileged process may still use, leaving out those reserved
  // for the superuser. Both counts are in units of f_frsize: 1000 blocks of 4096 bytes make
  // 4096000.
  const uint64_t blocks = free ? info.f_bavail : info.f_blocks;
  return static_cast<int64_t>(blocks * static_cast<uint64_t>(info.f_frsize));
}

int64_t hostFreeSpace(DriveRecord* drive, const char* path) { return hostSpace(drive, path, true); }
int64_t hostTotalSpace(DriveRecord* drive, const char* path) { return hostSpace(drive, path, false); }

}  // namespace

// Reasons without a case of their own become code 9. ENOTDIR, a path that leads through a plain
// file, counts as not found.
void recordHostError(int hostErrno) {
  int32_t code = 9;
  switch (hostErrno) {
    case ENOENT:
    case ENOTDIR: code = 4; break;
    case EACCES: code = 1003; break;
    case EEXIST: code = 1001; break;
    case ENOTEMPTY: code = 1002; break;
    default: break;
  }
  setSubsystemError(kErrorIndexFile, code, 1);
}

// Sets every operation of DriveOps, so a host drive has no null entry to test for.
void fillHostDriveOps(DriveOps* ops) {
  *ops = DriveOps{};
  ops->kind = kDriveKindHost;
  ops->stackSwitch = 0;
  ops->open = hostOpen;
  ops->read = hostRead;
  ops->seek = hostSeek;
  ops->close = hostClose;
  ops->folderOpen = hostFolderOpen;
  ops->folderNext = hostFolderNext;
  ops->folderClose = hostFolderClose;
  ops->write = hostWrite;
  ops->remove = hostRemove;
  ops->makeFolder = hostMakeFolder;
  ops->removeFolder = hostRemoveFolder;
  ops->isFolder = hostIsFolder;
  ops->truncate = hostTruncate;
  ops->modifiedTime = hostModifiedTime;
  ops->isFile = hostIsFile;
  ops->flush = hostFlush;
  ops->rename = hostRename;
  ops->size = hostSize;
  ops->freeSpace = hostFreeSpace;
  ops->totalSpace = hostTotalSpace;
}

}  // namespace k7r
