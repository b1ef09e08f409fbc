/*
 * Wraps C stdio, chdir and remove so that paths with either separator work. Functions that take a
 * path go through PathCopy, a normalised copy that lives only until the call returns. The
 * whole-file helpers open through ozm_pl_fopen, do one transfer or size query and close again,
 * while the handle functions pass the caller's FILE straight to the C library.
 */
#include "pl_FileIOStd.h"

#include <unistd.h>

#include <cstring>

#include "pl_MemoryStd.h"

namespace {

// Private copy of a path with the separators normalised; null when the path
// is null or the copy cannot be made. Freed with ozm_pl_free.
char* normalisedPath(const char* path) {
  if (path == nullptr) return nullptr;
  size_t len = std::strlen(path);
  char* copy = static_cast<char*>(ozm_pl_alloc(len + 1));
  if (copy == nullptr) return nullptr;
  for (size_t i = 0; i < len; ++i) {
    char c = path[i];
    // For the last character path[i + 1] is the terminator, so the look-ahead stays inside the
    // string. In a run of backslashes only the last one turns: two in a row become a backslash and
    // then a slash.
    copy[i] = (c == '\\' && path[i + 1] != '\\') ? '/' : c;
  }
  copy[len] = '\0';
  return copy;
}

// Owns the copy for one scope, so every return path frees it. Copying is deleted because two
// owners would free the same block twice.
class PathCopy {
 public:
  explicit PathCopy(const char* path) : m_path(normalisedPath(path)) {}
  ~PathCopy() { ozm_pl_free(m_path); }
  PathCopy(const PathCopy&) = delete;
  PathCopy& operator=(const PathCopy&) = delete;
  const char* get() const { return m_path; }

 private:
  char* m_path;
};

int64_t wholeFile(const char* path, const char* mode, void* readInto, const void* writeFrom, int64_t size) {
  FILE* f = ozm_pl_fopen(path, mode);
  if (f == nullptr) return -1;
  // A non-null readInto selects reading. With an element size of 1 the result is a byte count, so
  // a short transfer returns fewer bytes than asked, not -1.
  int64_t n = readInto != nullptr ? ozm_pl_fread(readInto, 1, size, f) : ozm_pl_fwrite(writeFrom, 1, size, f);
  ozm_pl_fclose(f);
  return n;
}

char* copyRange(const char* begin, size_t len) {
  char* out = static_cast<char*>(ozm_pl_alloc(len + 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, begin, len);
  out[len] = '\0';
  return out;
}

}  // namespace

extern "C" {

FILE* ozm_pl_fopen(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  PathCopy p(path);
  if (p.get() == nullptr) return nullptr;
  return std::fopen(p.get(), mode);
}

int ozm_pl_fclose(FILE* file) { return std::fclose(file); }

int64_t ozm_pl_fread(void* data, int64_t size, int64_t count, FILE* file) {
  return int64_t(std::fread(data, uint32_t(size), uint32_t(count), file));
}

int64_t ozm_pl_fwrite(const void* data, int64_t size, int64_t count, FILE* file) {
  return int64_t(std::fwrite(data, uint32_t(size), uint32_t(count), file));
}

// The low 32 bits are taken as signed, so an offset of 0xFFFFFFFF seeks by -1.
int64_t ozm_pl_fseek(FILE* file, int64_t offset, int origin) { return std::fseek(file, long(int32_t(offset)), origin); }

int64_t ozm_pl_ftell(FILE* file) { return std::ftell(file); }

int64_t ozm_pl_fsize(FILE* file) {
  long pos = std::ftell(file);
  std::fseek(file, 0, SEEK_END);
  long size = std::ftell(file);
  std::fseek(file, pos, SEEK_SET);
  return size;
}

int ozm_pl_chdir(const char* path) {
  if (path == nullptr) return 1;
  PathCopy p(path);
  return (p.get() != nullptr && ::chdir(p.get()) == 0) ? 0 : 1;
}

int ozm_pl_remove(const char* path) {
  if (path == nullptr) return 1;
  PathCopy p(path);
  return (p.get() != nullptr && std::remove(p.get()) == 0) ? 0 : 1;
}

int64_t ozm_GetFileSize(const char* path) {
  FILE* f = ozm_pl_fopen(path, "rb");
  if (f == nullptr) return -1;
  int64_t size = ozm_pl_fsize(f);
  ozm_pl_fclose(f);
  return size;
}

int64_t ozm_ReadFile(const char* path, void* buffer, int64_t size) {
  return wholeFile(path, "rb", buffer, nullptr, size);
}

int64_t ozm_WriteFile(const char* path, const void* data, int64_t size) {
  return wholeFile(path, "wb", nullptr, data, size);
}

int64_t ozm_AppendFile(const char* path, const void* data, int64_t size) {
  return wholeFile(path, "ab", nullptr, data, size);
}

// Splits the normalised copy, so "data\a.txt" gives "data" and "a.txt", while "/a.txt" gives an
// empty directory text, not null.
int ozm_SplitFilePath(char** directory, char** name, const char* path) {
  *directory = nullptr;
  *name = nullptr;
  if (path == nullptr) return 0;
  PathCopy p(path);
  const char* s = p.get();
  if (s == nullptr) return 0;
  const char* sep = std::strrchr(s, '/');
  if (sep == nullptr) sep = std::strrchr(s, '\\');
  if (sep == nullptr) {
    *name = copyRange(s, std::strlen(s));
  } else {
    *directory = copyRange(s, size_t(sep - s));
    *name = copyRange(sep + 1, std::strlen(sep + 1));
  }
  return 0;
}

void ozm_pl_GetSystemMemoryInfo(ozm_pl_MemoryInfo* info) { std::memset(info, 0, sizeof(*info)); }

}  // extern "C"
