/*
 * Checks the table of 516 API entries: first its constant names, flags and hashes against values
 * worked out separately here, then the function tables built from it at run time. Entries 0 to 265
 * are EGL and GL functions, the rest belong to the runtime. An entry with nothing installed
 * answers through a placeholder of its own, except for a few that share unavailableApiEntry;
 * without GL, buildApiTable() gives that function to the whole GL range. Installed functions are
 * global, so the fixture removes them after each test.
 */
#include "runtime/kernel/api_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "service_test_support.h"

using namespace k7r;

namespace {

// The flags of every entry typed by entry number, independently of the name
// rules the table is built from: a default per range, then the exceptions.
std::vector<uint8_t> expectedFlags() {
  // Later assignments overwrite earlier ones, so a range must come before its exceptions: entry 2
  // first gets 0x74 with its range and then 0x64.
  std::vector<uint8_t> flags(516, 0x04);
  for (int i = 0; i <= 33; ++i) flags[i] = 0x74;
  flags[2] = 0x64;   // eglChooseConfig
  flags[5] = 0x64;   // eglCreatePbufferFromClientBuffer
  flags[28] = 0x24;  // eglSwapBuffers
  for (int i = 34; i <= 265; ++i) flags[i] = 0x70;
  for (int i : {50, 70, 71, 112, 117, 134, 141}) flags[i] = 0x74;
  for (int i = 148; i <= 154; ++i) flags[i] = 0x71;
  for (int i : {66, 67, 68, 69, 100, 102, 103, 109, 110, 178, 179, 183, 184, 197, 208, 223, 230, 245, 247, 260, 262}) {
    flags[i] = 0x60;
  }
  flags[491] = 0x54;
  flags[493] = 0x58;
  flags[494] = 0x58;
  for (int i : {340, 356, 358, 360}) flags[i] = 0x08;
  for (int i : {492, 495}) flags[i] = 0x18;
  for (int i : {273, 285, 318, 319, 326, 331, 332, 336, 339, 341, 378, 391, 472, 473, 475, 501, 514}) flags[i] = 0x00;
  for (int i : {313, 314, 320, 322, 379, 397, 480}) flags[i] = 0x10;
  for (int i : {277, 333, 334, 347, 351, 396, 506}) flags[i] = 0x01;
  for (int i : {278, 312, 317, 323, 324, 507}) flags[i] = 0x11;
  flags[398] = 0x02;
  for (int i : {389, 394}) flags[i] = 0x12;
  for (int i : {305, 311, 316, 329, 330, 337, 359, 387, 388, 392, 393, 395, 399, 402, 403, 413, 416, 421, 426,
                430, 431, 437, 461, 463, 464, 465, 466, 467, 470, 474, 476, 479, 481, 499, 500, 502, 505}) {
    flags[i] = 0x14;
  }
  return flags;
}

// djb2 over signed bytes, written out step by step.
uint32_t referenceHash(const char* name) {
  uint32_t hash = 5381;
  for (const char* p = name; *p != '\0'; ++p) {
    // The cast is needed because plain char is unsigned on some platforms, ARM among them. The
    // byte 0xE9 must count as 233 - 256 = -23, which gives 5381 * 33 - 23 = 177550. The unsigned
    // sum wraps at 32 bits.
    const int32_t c = static_cast<signed char>(*p);
    hash = hash * 33u + static_cast<uint32_t>(c);
  }
  return hash;
}

// The samples include both sides of the range borders, such as 33 and 34 or 265 and 266, where an
// inserted or missing name would shift the numbers.
TEST(ApiTableConstants, NamesAtTheirNumbers) {
  struct Known {
    int entry;
    const char* name;
  };
  for (const Known& known :
       {Known{0, "eglBindAPI"}, Known{33, "eglWaitNative"}, Known{34, "glActiveTexture"},
        Known{265, "glWeightPointerOES"}, Known{266, "takeAccelerometerError"}, Known{313, "writeDebugLine"},
        Known{325, "runImageNext"}, Known{326, "exitWithCode"}, Known{329, "getDeviceProperty"},
        Known{386, "unavailableApiEntry"}, Known{407, "updateKeyboardState"}, Known{412, "allocateMemory"},
        Known{437, "k7rReallocBase"}, Known{515, "removeVideoCallback"}}) {
    EXPECT_STREQ(kApiEntryNames[known.entry], known.name) << known.entry;
  }
}

TEST(ApiTableConstants, FlagsMatchTheTypedTable) {
  const std::vector<uint8_t> expected = expectedFlags();
  for (int i = 0; i < kApiEntryCount; ++i) {
    EXPECT_EQ(kApiEntryFlags[i], expected[i]) << i << " " << kApiEntryNames[i];
  }
}

TEST(ApiTableConstants, HashesAreDjb2AndDistinct) {
  std::set<uint32_t> seen;
  for (int i = 0; i < kApiEntryCount; ++i) {
    EXPECT_EQ(kApiEntryHashes[i], referenceHash(kApiEntryNames[i])) << kApiEntryNames[i];
    // insert() reports false for a value already seen. Two names with one hash could not be told
    // apart by hash alone.
    EXPECT_TRUE(seen.insert(kApiEntryHashes[i]).second) << "hash of " << kApiEntryNames[i] << " repeats";
  }
  // Bytes above 0x7F count as negative.
  EXPECT_EQ(hashApiName("\xE9"), 5381u * 33u - 23u);
  EXPECT_EQ(hashApiName(""), 5381u);
}

// A name containing a bracket or a space cannot be a C function's name. These same four entries
// must also stay unavailable in a built table.
TEST(ApiTableConstants, ReservedNamesAreNoIdentifiers) {
  for (int i = 408; i <= 411; ++i) {
    const std::string name = kApiEntryNames[i];
    EXPECT_NE(name.find_first_of("<> "), std::string::npos) << name;
  }
}

class ApiTables : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override { ASSERT_EQ(initLoaderHeap(), 0); }
  void TearDown() override {
    // Removes whatever a test installed, so that the next test finds the placeholders again.
    for (int32_t i = 0; i < kApiEntryCount; ++i) setApiEntryFunction(i, nullptr);
    terminateLoaderHeap();
    resetStateBlocks();
  }
};

// The two functions return different values, so identical code cannot be merged into one address,
// which the pointer comparisons below rely on.
uintptr_t fakeRuntimeEntry() { return 42; }
uintptr_t fakeGlEntry() { return 43; }

TEST_F(ApiTables, WithoutGlEveryGlDependentEntryIsUnavailable) {
  setApiEntryFunction(313, reinterpret_cast<ApiFunction>(&fakeRuntimeEntry));
  setApiEntryFunction(51, reinterpret_cast<ApiFunction>(&fakeGlEntry));
  const auto unavailable = reinterpret_cast<ApiFunction>(&unavailableApiEntry);
  for (const bool glAvailable : {false, true}) {
    // The unary plus turns each lambda into a function pointer; without it the two branches would
    // have unrelated types.
    services_.set(
        &HostServices::isGlAvailable, glAvailable ? +[] { return true; } : +[] { return false; });
    ApiTable table{};
    buildApiTable(&table);
    ASSERT_EQ(table.count, 516);
    EXPECT_EQ(table.names, nullptr);
    // Without a separate lookup table, both pointers name the same array.
    EXPECT_EQ(table.lookupFunctions, table.functions);
    EXPECT_EQ(table.hashes, kApiEntryHashes.data());
    EXPECT_EQ(table.flags, kApiEntryFlags.data());
    EXPECT_EQ(table.functions[313], reinterpret_cast<ApiFunction>(&fakeRuntimeEntry));
    // The GL function is installed in both rounds, yet without GL the table must hide it, while
    // runtime entry 313 stays reachable.
    EXPECT_EQ(table.functions[51], glAvailable ? reinterpret_cast<ApiFunction>(&fakeGlEntry) : unavailable);
    int unavailableCount = 0;
    for (int i = 0; i < 266; ++i) unavailableCount += table.functions[i] == unavailable;
    // Entries 73, 174 and 265 are unavailable even with GL, and without it the whole range of 266
    // is.
    EXPECT_EQ(unavailableCount, glAvailable ? 3 : 266);  // 73, 174, 265 always
    for (int i : {386, 408, 409, 410, 411}) EXPECT_EQ(table.functions[i], unavailable) << i;
    EXPECT_EQ(lookUpApiEntryName(&table, table.functions[313]), nullptr) << "the table carries no names";
    freeApiTable(&table);
    EXPECT_EQ(table.functions, nullptr);
  }
}

TEST_F(ApiTables, PlaceholdersAnswerZeroAndLogTheirNameOnce) {
  std::vector<std::string> lines;
  // The service is a plain function pointer, so its lambda can reach the local lines only through
  // a static.
  static std::vector<std::string>* sink = &lines;
  services_.set(&HostServices::platformPrintDebug, [](const char* text) { sink->emplace_back(text); });
  // Nothing is installed for entry 301, so this returns its placeholder.
  const ApiFunction placeholder = getInstalledApiFunction(301);
  ASSERT_TRUE(isApiEntryPlaceholder(placeholder));
  const auto call = reinterpret_cast<uintptr_t (*)()>(placeholder);
  EXPECT_EQ(call(), 0u);
  EXPECT_EQ(call(), 0u);
  // Two calls give a single line, so a game that calls a missing function in each frame does not
  // flood the log.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("getRandom32"), std::string::npos) << lines[0];
}

TEST_F(ApiTables, EveryEntrysPlaceholderIsKnownAndNothingElseIs) {
  // Three GL entries and five of the runtime's own, the same ones the built table gives to
  // unavailableApiEntry.
  const std::set<int> alwaysUnavailable = {73, 174, 265, 386, 408, 409, 410, 411};
  std::set<ApiFunction> seen;
  for (int32_t entry = 0; entry < kApiEntryCount; ++entry) {
    const ApiFunction function = getInstalledApiFunction(entry);
    const bool expected = alwaysUnavailable.count(entry) == 0;
    EXPECT_EQ(isApiEntryPlaceholder(function), expected) << entry;
    // Placeholders must differ between entries, because each one logs the name of its own entry.
    if (expected) EXPECT_TRUE(seen.insert(function).second) << "entry " << entry << " shares its placeholder";
  }
  const ApiFunction others[] = {reinterpret_cast<ApiFunction>(&unavailableApiEntry),
                                reinterpret_cast<ApiFunction>(&fakeRuntimeEntry), nullptr};
  for (ApiFunction other : others) EXPECT_FALSE(isApiEntryPlaceholder(other));
  // Addresses next to a placeholder's are not placeholders.
  const auto* first = reinterpret_cast<const char*>(getInstalledApiFunction(0));
  // Only exact addresses count: one byte before or after a placeholder must be rejected, so a mere
  // range check would not do.
  EXPECT_FALSE(isApiEntryPlaceholder(reinterpret_cast<ApiFunction>(first + 1)));
  EXPECT_FALSE(isApiEntryPlaceholder(reinterpret_cast<ApiFunction>(first - 1)));
}

}  // namespace
