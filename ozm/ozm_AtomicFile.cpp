#include "ozm_AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ozm_Log.h"

namespace {

bool writeAllBytes(int fd, const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t wrote = ::write(fd, bytes + done, size - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(wrote);
  }
  return true;
}

}  // namespace

bool ozm_writeFileAtomically(const std::string& path, const void* data, size_t size) {
  // One fixed name per file: a temporary left behind by a killed save is
  // simply overwritten by the next one instead of piling up.
  const std::string temporary = path + ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    ozm_log_internal(0, "Save: cannot create '%s': %s\n", temporary.c_str(), std::strerror(errno));
    return false;
  }
  // The data must be on the disk before the rename makes it the file;
  // otherwise a power cut could leave the new name on empty blocks.
  bool written = writeAllBytes(fd, static_cast<const char*>(data), size) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    ozm_log_internal(0, "Save: cannot write '%s': %s\n", temporary.c_str(), std::strerror(error));
    ::unlink(temporary.c_str());
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
    ozm_log_internal(0, "Save: cannot replace '%s': %s\n", path.c_str(), std::strerror(error));
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}
