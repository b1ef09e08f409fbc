/*
 * Gathers analytics events and builds the text of hits. EventRing::event fills a slot and then
 * moves writeIndex, while take empties a slot and then moves readIndex, so neither side writes the
 * other's index. Params::add appends to the caller's buffer until the first overflow.
 * add_random_sig and generate_guid_str share the std::rand sequence, which generate_guid_str seeds
 * anew.
 */
#include "analytics_Hit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "zelb.h"

namespace {

void copyBounded(char* field, size_t fieldSize, const char* text) {
  std::memset(field, 0, fieldSize);
  if (text) std::strncpy(field, text, fieldSize - 1);
}

}  // namespace

char hex(int value) { return "0123456789ABCDEF"[value & 15]; }

void generate_guid_str(char* out) {
  ZELB_SYSTEM_INFO_T info;
  std::memset(&info, 0, sizeof info);
  ZELB_SYSTEM_GetSystemInfo(&info);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
  uint32_t h = 0;
  // Mixes the 32 bytes at offsets 192 to 223 into one hash; a byte's position matters as well as
  // its value.
  for (int i = 192; i < 224; ++i) h = (h >> 2) + (h << 6) + 0x9E3779B9u + bytes[i];
  std::srand(static_cast<uint32_t>(std::time(nullptr)) + (h << 6) + 0x9E3779B9u + (h >> 2));
  // 18 draws give the 36 characters; the four dashes then take the place
  // of digits 8, 13, 18 and 23.
  for (int pair = 0; pair < 18; ++pair) {
    const int r = std::rand() & 0xFF;
    out[2 * pair] = hex(r & 15);
    out[2 * pair + 1] = hex(r >> 4);
  }
  out[8] = out[13] = out[18] = out[23] = '-';
  out[36] = '\0';
}

namespace analytics {

EventRing::EventRing() : ring(kRingSize) { std::memset(ring.data(), 0, ring.size() * sizeof(Event)); }

void EventRing::event(const char* category, const char* action, const char* label, uint32_t value) {
  Event record;
  copyBounded(record.category, sizeof record.category, category);
  copyBounded(record.action, sizeof record.action, action);
  copyBounded(record.label, sizeof record.label, label);
  record.value = value;
  const int w = writeIndex.load();
  const int r = readIndex.load();
  // One slot stays empty so that equal indexes mean an empty ring: with w = 9 and r = 0, next is 0
  // and nine events are waiting.
  const int next = w + 1 == kRingSize ? 0 : w + 1;
  if (next == r) return;  // full: the new event is lost
  ring[static_cast<size_t>(w)] = record;
  // Stored after the slot is filled, so take cannot see the index before the record.
  writeIndex.store(next);
}

bool EventRing::take(Event& out) {
  const int r = readIndex.load();
  if (r == writeIndex.load()) return false;
  out = ring[static_cast<size_t>(r)];
  readIndex.store(r + 1 == kRingSize ? 0 : r + 1);
  return true;
}

void Params::add(const char* key, const char* value) {
  const size_t used = static_cast<size_t>(end - start);
  const bool first = used == 0;
  // With "a=1" in the buffer, adding b=22 needs 5 characters, so capacity must be at least 3 + 5 +
  // 1 = 9.
  const size_t need = (first ? 0 : 1) + std::strlen(key) + 1 + std::strlen(value);
  if (!complete || used + need + 1 > capacity) {
    complete = false;
    return;
  }
  end += std::snprintf(end, capacity - used, "%s%s=%s", first ? "" : "&", key, value);
}

void add_random_sig(Params& params) {
  char digits[17];
  int at = 0;
  for (int draw = 0; draw < 2; ++draw) {
    unsigned value = static_cast<unsigned>(std::rand());
    // The lowest four bits come first: 0x1234 becomes "43210000".
    for (int group = 0; group < 8; ++group) digits[at++] = hex(static_cast<int>((value >> (4 * group)) & 15));
  }
  digits[16] = '\0';
  params.add("z", digits);
}

std::string collectUrl() {
  const char* base = std::getenv("KWTV_ANALYTICS_URL");
  if (!base || !base[0]) return {};
  std::string url = base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url + "/collect";
}

}  // namespace analytics
