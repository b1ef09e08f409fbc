#pragma once

#include <cstddef>

// The directory of the program file: the first command-line argument up to
// (not including) its last '/'; empty without a '/'. Bounded: a directory
// that does not fit is refused and the text stays empty.
constexpr std::size_t kwtvApplicationDirectoryCapacity = 512;
extern char kwtv_applicationDirectory[kwtvApplicationDirectoryCapacity];

// Stores the directory of `programPath` (null: empty); false when it was
// too long to keep.
bool kwtv_setApplicationDirectory(const char* programPath);

// The application directory followed by "/data", as UTF-16 text; built on
// the first call after the application directory was set.
const char16_t* kwtv_getDataDirectory();

// What the platform named as the save directory, or "." (the working
// directory) when it named none: names joined to it then stay relative
// instead of landing in the filesystem root.
const char* kwtv_saveDirectoryOrWorking(const char* platformAnswer);
