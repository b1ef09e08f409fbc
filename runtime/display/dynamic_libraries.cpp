#include "runtime/display/dynamic_libraries.h"

#include <dlfcn.h>

#include "runtime/kernel/string_helpers.h"
#include "runtime/storage/file_system.h"

namespace k7r {

namespace {

bool errorPending = false;
// dlerror's text lives in the loader's buffer until its next failure: the
// remembered text is a copy.
char lastErrorText[512];
const char* lastError = nullptr;

// Every operation starts with no failure pending in the loader, so that
// the text asked for afterwards is its own.
void startOperation() {
  dlerror();
  errorPending = true;
}

}  // namespace

void* openLibrary(const char* path) {
  startOperation();
  if (path == nullptr) return nullptr;
  char corrected[kWorkPathSize];
  copyStringTruncated(corrected, path, sizeof corrected);
  if (matchPathCase(corrected) == 0) copyStringTruncated(corrected, path, sizeof corrected);
  return dlopen(corrected, RTLD_NOW | RTLD_GLOBAL);
}

int closeLibrary(void* handle) {
  startOperation();
  return handle != nullptr && dlclose(handle) == 0 ? 1 : 0;
}

void* getLibrarySymbol(void* handle, const char* name) {
  startOperation();
  if (handle == nullptr || name == nullptr) return nullptr;
  return dlsym(handle, name);
}

const char* getLibraryError() {
  if (errorPending) {
    const char* text = dlerror();
    lastError = nullptr;
    if (text != nullptr) {
      copyStringTruncated(lastErrorText, text, sizeof lastErrorText);
      lastError = lastErrorText;
    }
    errorPending = false;
  }
  return lastError;
}

}  // namespace k7r
