/*
 * Chooses a function for each runtime API entry and builds the tables that callers index by entry
 * number. Host code installs functions one by one; an entry without one falls back to a
 * placeholder that logs once and returns 0. Building a table copies the current choices into
 * loader memory, so a function installed later reaches only tables built after it.
 */
#include "runtime/kernel/api_table.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include "runtime/kernel/debug_report.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/service_table.h"

namespace k7r {

static_assert(kApiEntryNames.size() == kApiEntryCount);

// Unlike a placeholder it logs nothing, and isApiEntryPlaceholder does not recognise it.
extern "C" uintptr_t unavailableApiEntry() { return 0; }

namespace {

// One flag per entry: a placeholder logs its name the first time only, so a
// game polling an entry every frame does not flood the log.
std::atomic<bool> placeholderLogged[kApiEntryCount];

template <int32_t Entry>
uintptr_t placeholderEntry() {
  // exchange returns the previous flag in one atomic step, so of several threads making the first
  // call just one logs.
  if (!placeholderLogged[Entry].exchange(true)) {
    char line[160];
    std::snprintf(line, sizeof line, "Runtime function %s is not available in this host; it returns 0",
                  kApiEntryNames[Entry]);
    writeDebugLine(line);
  }
  return 0;
}

// Instantiates placeholderEntry once per index, because the function takes no entry argument and
// must know its own number to log the name.
template <int32_t... Entries>
constexpr std::array<ApiFunction, kApiEntryCount> makePlaceholders(std::integer_sequence<int32_t, Entries...>) {
  return {reinterpret_cast<ApiFunction>(&placeholderEntry<Entries>)...};
}

const std::array<ApiFunction, kApiEntryCount> placeholders =
    makePlaceholders(std::make_integer_sequence<int32_t, kApiEntryCount>{});

ApiFunction installed[kApiEntryCount];
ApiTable loaderTable;

// Entries that always answer 0: the matrix-palette entry points, the
// unavailable entry itself and the reserved entries.
bool isAlwaysUnavailable(int32_t entry) {
  return entry == 73 || entry == 174 || entry == 265 || entry == 386 || (entry >= 408 && entry <= 411);
}

}  // namespace

void setApiEntryFunction(int32_t entry, ApiFunction function) {
  // Passing null brings the placeholder back.
  if (entry >= 0 && entry < kApiEntryCount) installed[entry] = function;
}

ApiFunction getInstalledApiFunction(int32_t entry) {
  if (entry < 0 || entry >= kApiEntryCount) return nullptr;
  // Tested before the installed function, so installing one for such an entry has no effect.
  if (isAlwaysUnavailable(entry)) return reinterpret_cast<ApiFunction>(&unavailableApiEntry);
  return installed[entry] != nullptr ? installed[entry] : placeholders[entry];
}

bool isApiEntryPlaceholder(ApiFunction function) {
  // Asked once per entry at every image's link: searched in address order
  // rather than walked.
  static const std::array<ApiFunction, kApiEntryCount> byAddress = [] {
    std::array<ApiFunction, kApiEntryCount> sorted = placeholders;
    // std::less gives a total order even for unrelated pointers, and the search below must use the
    // same order.
    std::sort(sorted.begin(), sorted.end(), std::less<ApiFunction>());
    return sorted;
  }();
  return std::binary_search(byAddress.begin(), byAddress.end(), function, std::less<ApiFunction>());
}

int buildApiTable(ApiTable* table) {
  auto* functions = static_cast<ApiFunction*>(allocLoaderMemory(kApiEntryCount * sizeof(ApiFunction)));
  if (functions == nullptr) {
    *table = ApiTable{};
    return 0;
  }
  for (int32_t i = 0; i < kApiEntryCount; ++i) functions[i] = getInstalledApiFunction(i);
  table->count = kApiEntryCount;
  table->names = nullptr;
  table->hashes = kApiEntryHashes.data();
  table->functions = functions;
  table->flags = kApiEntryFlags.data();
  // Both fields share one array, so the GL replacements below show through either, and
  // freeApiTable must compare them to avoid freeing it twice.
  table->lookupFunctions = functions;
  if (!hostServices().isGlAvailable()) {
    for (int32_t i = 0; i < kApiEntryCount; ++i) {
      if (kApiEntryFlags[i] & kApiGlDependent) functions[i] = reinterpret_cast<ApiFunction>(&unavailableApiEntry);
    }
  }
  return 0;
}

void freeApiTable(ApiTable* table) {
  if (table->lookupFunctions != nullptr && table->lookupFunctions != table->functions) {
    freeLoaderMemory(table->lookupFunctions);
  }
  freeLoaderMemory(table->functions);
  *table = ApiTable{};
}

ApiTable& loaderApiTable() { return loaderTable; }

const char* lookUpApiEntryName(const ApiTable* table, ApiFunction function) {
  if (table == nullptr || table->names == nullptr || table->lookupFunctions == nullptr) return nullptr;
  for (int32_t i = 0; i < table->count; ++i) {
    // Entries can share a function, such as unavailableApiEntry; the lowest matching index then
    // supplies the name.
    if (table->lookupFunctions[i] == function) return table->names[i];
  }
  return nullptr;
}

}  // namespace k7r
