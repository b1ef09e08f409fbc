#include "runtime/display/dynamic_libraries.h"

#include <dlfcn.h>
#include <link.h>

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

int keepLibraryLoaded(void* handle) {
  startOperation();
  link_map* map = nullptr;
  if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return 0;
  // The loader marks a library that is already loaded as never to be
  // unloaded when it is opened again with RTLD_NODELETE; that second handle
  // is not needed past the call.
  void* again = dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  if (again == nullptr) return 0;
  dlclose(again);
  return 1;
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
