// The test-game kit's declarations against the function table: every named
// entry is declared, its result has the size the entry's flags byte gives
// (what the thunk passes back to the game), and an entry that may take the
// fast stack switch gets all its arguments in r0..r3. Argument words are
// counted as on the TV (soft-float calling convention: a float is one word,
// a 64-bit value two, starting at an even register; pointers one word).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/kernel/api_table.h"

using namespace k7r;

// The kit's declarations, in a namespace of their own so that they cannot
// meet the host's functions of the same names. Only their types are used:
// nothing here is called or linked.
namespace kit {
#include "k7r_game.h"
}  // namespace kit

namespace {

struct Signature {
  uint32_t resultBytes;    // 0 for void
  uint32_t argumentWords;  // the named ones
};

template <typename T>
constexpr uint32_t gameBytes() {
  if constexpr (std::is_void_v<T>) {
    return 0;
  } else if constexpr (std::is_pointer_v<T>) {
    return 4;  // a game address
  } else if constexpr (std::is_same_v<T, long> || std::is_same_v<T, unsigned long>) {
    return 4;  // the TV's long (and intptr_t) is 32 bits; 64-bit values are long long
  } else {
    return sizeof(T);
  }
}

template <typename... Arguments>
constexpr uint32_t argumentWords() {
  uint32_t words = 0;
  for (uint32_t bytes : {gameBytes<Arguments>()..., 0u}) {
    if (bytes == 8) words = (words + 1) & ~1u;  // 64-bit values start at an even register
    words += bytes == 0 ? 0 : (bytes + 3) / 4;
  }
  return words;
}

template <typename Result, typename... Arguments>
constexpr Signature signatureOf(Result (*)(Arguments...)) {
  return {gameBytes<Result>(), argumentWords<Arguments...>()};
}

template <typename Result, typename... Arguments>
constexpr Signature signatureOf(Result (*)(Arguments..., ...)) {
  return {gameBytes<Result>(), argumentWords<Arguments...>()};
}

struct Declared {
  const char* name;
  Signature signature;
};

#define K7R_NAME(name) {#name, signatureOf(&kit::name)},
const std::vector<Declared> declared = {
#include "k7r_names.h"
};
#undef K7R_NAME

int32_t entryNamed(const std::string& name) {
  for (int32_t i = 0; i < kApiEntryCount; ++i) {
    if (name == kApiEntryNames[i]) return i;
  }
  return -1;
}

TEST(KitHeader, DeclaresEveryNamedEntryOnce) {
  EXPECT_EQ(declared.size(), 512u);
  std::vector<int> seen(kApiEntryCount, 0);
  for (const Declared& entry : declared) {
    const int32_t index = entryNamed(entry.name);
    ASSERT_GE(index, 0) << entry.name << " is no entry of the table";
    ++seen[index];
  }
  for (int32_t i = 0; i < kApiEntryCount; ++i) {
    const bool reserved = i >= 408 && i <= 411;
    EXPECT_EQ(seen[i], reserved ? 0 : 1) << "entry " << i << " " << kApiEntryNames[i];
  }
}

TEST(KitHeader, ResultSizeMatchesTheEntryFlags) {
  for (const Declared& entry : declared) {
    const int32_t index = entryNamed(entry.name);
    ASSERT_GE(index, 0) << entry.name;
    const uint32_t size = kApiEntryFlags[index] & kApiResultSizeMask;
    EXPECT_EQ(entry.signature.resultBytes, size) << entry.name << " (entry " << index << ")";
  }
}

TEST(KitHeader, FastSwitchEntriesTakeAtMostFourArgumentWords) {
  for (const Declared& entry : declared) {
    const int32_t index = entryNamed(entry.name);
    ASSERT_GE(index, 0) << entry.name;
    const bool fast = (kApiEntryFlags[index] & kApiFastSwitch) != 0;
    if (fast) {
      EXPECT_LE(entry.signature.argumentWords, 4u) << entry.name << " (entry " << index << ")";
    }
    // Among the GL entries the fast switch is left out exactly for those
    // with more than four argument words.
    if (index >= 34 && index <= 265) {
      EXPECT_EQ(fast, entry.signature.argumentWords <= 4) << entry.name << " (entry " << index << ")";
    }
  }
}

}  // namespace
