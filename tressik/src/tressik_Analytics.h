// The soccer game's usage reports: one page view when the game starts and
// one event hit per game start, game end and help visit, posted to a web
// analytics collection service by a sender thread. The game thread only
// drops events into a lock-free ring of ten records.
//
// The collection endpoint is configuration, never built in: the
// environment variable KWTV_ANALYTICS_URL names the service's base address
// (hits go to <base>/collect). Without it the client still runs, logs each
// event and keeps its ring, but sends nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <curl/curl.h>

namespace analytics {

class Anal {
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

  // Reads the client id from "ga.cid" in the save directory, or makes a
  // new one and stores it there.
  Anal();

  // Game thread: queues one event; dropped when nine are waiting. Never
  // blocks and allocates nothing. Longer texts are cut to their fields.
  void event(const char* category, const char* action, const char* label, uint32_t value);

  // Set by the frame before the sender starts; read-only afterwards.
  std::string userAgent;
  std::string clientId;
  // Set (once) by the frame at destroy; the sender returns soon after.
  std::atomic<bool> stop{false};

  // The sender's side of the ring. One producer (event) and one consumer
  // (run): each publishes its index after it is done with the slot.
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

// The sender thread's body: the page view, then the events until stop.
void run(Anal* client);
// Appends "z" = 16 random upper-case hexadecimal digits.
void add_random_sig(Params& params);
// The collection endpoint ("<base>/collect"), empty when none is set.
std::string collectUrl();

}  // namespace analytics

// One HTTP POST of the hit; failures are reported on standard error.
void send_report(const char* url, const char* userAgent, const char* body);
// Writes a new 36-character client id and its terminating zero.
void generate_guid_str(char* out);
// The upper-case hexadecimal digit of 0..15.
char hex(int value);
// libcurl's debug callback: a trace of the transfer on standard error.
int my_trace(CURL* handle, curl_infotype type, char* data, size_t size, void* userp);
