// What the soccer and pool programs' analytics clients share: the ring of
// events the game thread drops and the sender thread takes, the text of a
// hit in a fixed buffer, the client id maker and the endpoint setting.
//
// The collection endpoint is configuration, never built in: the
// environment variable KWTV_ANALYTICS_URL names the service's base address
// (hits go to <base>/collect). Without it a client runs but sends nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace analytics {

// A single-producer, single-consumer ring of ten event records: the game
// thread queues (event), the sender takes; each publishes its index after
// it is done with the slot.
class EventRing {
 public:
  // Category, action and label are zero-padded texts of 151, 501 and 501
  // bytes; the last byte of each is always zero.
  struct Event {
    char category[151];
    char action[501];
    char label[501];
    uint32_t value;
  };
  static constexpr int kRingSize = 10;

  EventRing();

  // Game thread: queues one event; dropped when nine are waiting. Never
  // blocks and allocates nothing. Longer texts are cut to their fields.
  void event(const char* category, const char* action, const char* label, uint32_t value);
  // Sender thread: takes the oldest waiting event; false when none waits.
  bool take(Event& out);

  std::vector<Event> ring;
  std::atomic<int> readIndex{0};
  std::atomic<int> writeIndex{0};
};

// The text of one hit in a fixed buffer: "key=value" pairs joined by "&".
struct Params {
  char* start;
  size_t capacity;
  char* end;
  // False when the buffer overflowed: then the hit must not be sent.
  bool complete = true;

  Params(char* buffer, size_t size) : start(buffer), capacity(size), end(buffer) {
    if (size > 0) buffer[0] = '\0';
  }
  // Appends "&key=value" (no "&" in an empty buffer); on overflow marks
  // the hit incomplete and leaves the text as it was.
  void add(const char* key, const char* value);
};

// Appends "z" = 16 random upper-case hexadecimal digits.
void add_random_sig(Params& params);
// The collection endpoint ("<base>/collect"), empty when none is set.
std::string collectUrl();

}  // namespace analytics

// Writes a new 36-character client id and its terminating zero.
void generate_guid_str(char* out);
// The upper-case hexadecimal digit of 0..15.
char hex(int value);
