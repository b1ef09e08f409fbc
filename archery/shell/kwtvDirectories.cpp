/*
 * Splits the program's directory off its path and builds the UTF-16 data directory from it once.
 * The built text lives in one static buffer, so storing a new path makes the next request
 * overwrite what earlier callers still point to.
 */
#include "kwtvDirectories.h"

#include <cstring>

char kwtv_applicationDirectory[kwtvApplicationDirectoryCapacity] = {};

namespace {
constexpr std::size_t DataDirectoryCapacity = 512;
constexpr char DataSuffix[] = "/data";
char16_t dataDirectory[DataDirectoryCapacity] = {};
bool dataDirectoryBuilt = false;
}  // namespace

bool kwtv_setApplicationDirectory(const char* programPath) {
  kwtv_applicationDirectory[0] = 0;
  dataDirectoryBuilt = false;
  if (programPath == nullptr) return true;
  const char* lastSlash = std::strrchr(programPath, '/');
  if (lastSlash == nullptr) return true;
  // "/a/b/game" keeps the 4 characters "/a/b"; "/game" keeps none, the same result as a path
  // without a slash. The suffix counts 6 with its terminator, so 506 characters are the most
  // accepted, and the copy loop below stops at that same length.
  const std::size_t length = static_cast<std::size_t>(lastSlash - programPath);
  // The data directory adds its suffix to the same text in a buffer of the
  // same size: refuse what would not fit there either.
  if (length + sizeof DataSuffix > DataDirectoryCapacity) return false;
  std::memcpy(kwtv_applicationDirectory, programPath, length);
  kwtv_applicationDirectory[length] = 0;
  return true;
}

const char16_t* kwtv_getDataDirectory() {
  if (!dataDirectoryBuilt) {
    std::size_t n = 0;
    for (const char* c = kwtv_applicationDirectory; *c != 0 && n + sizeof DataSuffix < DataDirectoryCapacity; ++c)
      dataDirectory[n++] = static_cast<char16_t>(static_cast<unsigned char>(*c));
    for (const char* c = DataSuffix; *c != 0; ++c) dataDirectory[n++] = static_cast<char16_t>(*c);
    dataDirectory[n] = 0;
    dataDirectoryBuilt = true;
  }
  return dataDirectory;
}

const char* kwtv_saveDirectoryOrWorking(const char* platformAnswer) {
  return (platformAnswer != nullptr && platformAnswer[0] != 0) ? platformAnswer : ".";
}
