// The library extension's loader: a library closes away unless it was kept
// loaded, and what keeping refuses.
#include "runtime/display/dynamic_libraries.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

using namespace k7r;

bool isLoaded(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// One test, in this order: once kept, a library stays for the process.
TEST(DynamicLibraries, ALibraryKeptLoadedOutlivesItsLastCloseAndOthersDoNot) {
  ASSERT_FALSE(isLoaded(FAKE_GL_PATH));
  void* handle = openLibrary(FAKE_GL_PATH);
  ASSERT_NE(handle, nullptr) << getLibraryError();
  EXPECT_EQ(closeLibrary(handle), 1);
  EXPECT_FALSE(isLoaded(FAKE_GL_PATH)) << "the last close unloads a library not kept";

  handle = openLibrary(FAKE_GL_PATH);
  ASSERT_NE(handle, nullptr) << getLibraryError();
  EXPECT_EQ(keepLibraryLoaded(handle), 1);
  EXPECT_EQ(getLibraryError(), nullptr);
  EXPECT_EQ(closeLibrary(handle), 1);
  EXPECT_TRUE(isLoaded(FAKE_GL_PATH));
  // Opened and closed again, it still stays.
  handle = openLibrary(FAKE_GL_PATH);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(closeLibrary(handle), 1);
  EXPECT_TRUE(isLoaded(FAKE_GL_PATH));
}

TEST(DynamicLibraries, KeepingNoLibraryFails) { EXPECT_EQ(keepLibraryLoaded(nullptr), 0); }

}  // namespace
