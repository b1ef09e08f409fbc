// Shared libraries opened by path at run time: the operations of the
// library extension, through which the GL subsystem also loads its EGL and
// OpenGL ES libraries. The error state is process-wide and unlocked.
#pragma once

namespace k7r {

// Opens the library with every symbol bound now and visible to later
// libraries. A path whose letter case differs from the file system's opens
// the file that exists. Null on failure.
void* openLibrary(const char* path);
// 1 when the library was closed, 0 otherwise.
int closeLibrary(void* handle);
// Keeps the library (opened with openLibrary) mapped for the rest of the
// process: its handle still closes, but the last close no longer unloads
// it. 1 on success, 0 otherwise.
int keepLibraryLoaded(void* handle);
// The symbol's address, null when absent.
void* getLibrarySymbol(void* handle, const char* name);
// The text of the last failure of the three operations above (null when
// the last one succeeded); asked again without a call in between, the same
// text.
const char* getLibraryError();

}  // namespace k7r
