// File shims of the runtime layer. Paths are used through a private copy in
// which a backslash becomes '/' (a backslash directly followed by another
// one is kept), so data paths written with either separator work.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {

FILE* ozm_pl_fopen(const char* path, const char* mode);
int ozm_pl_fclose(FILE* file);
// Sizes, counts and offsets are 64-bit here; only their low 32 bits reach
// the C library (a size of 2^32 + 5 is passed on as 5).
int64_t ozm_pl_fread(void* data, int64_t size, int64_t count, FILE* file);
int64_t ozm_pl_fwrite(const void* data, int64_t size, int64_t count, FILE* file);
int64_t ozm_pl_fseek(FILE* file, int64_t offset, int origin);
int64_t ozm_pl_ftell(FILE* file);
// Size of an open file; its position is kept.
int64_t ozm_pl_fsize(FILE* file);
// 0 on success, 1 on failure or for a null path.
int ozm_pl_chdir(const char* path);
int ozm_pl_remove(const char* path);

// Whole-file helpers: byte counts, or -1 when the file cannot be opened.
int64_t ozm_GetFileSize(const char* path);
int64_t ozm_ReadFile(const char* path, void* buffer, int64_t size);
int64_t ozm_WriteFile(const char* path, const void* data, int64_t size);
int64_t ozm_AppendFile(const char* path, const void* data, int64_t size);

// Splits at the last '/' (or, without one, the last backslash). Both outputs
// are new texts from ozm_pl_alloc, freed by the caller with ozm_pl_free;
// without a separator the directory stays null. Returns 0.
int ozm_SplitFilePath(char** directory, char** name, const char* path);

// Memory figures are not available on this platform: always zero.
struct ozm_pl_MemoryInfo {
  uint32_t total;
  uint32_t available;
  uint32_t used;
  uint32_t reserved;
};
void ozm_pl_GetSystemMemoryInfo(ozm_pl_MemoryInfo* info);

}  // extern "C"
