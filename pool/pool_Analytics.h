// The pool program's usage reports and web link. One page view when the
// program starts and the interface events of the match (help, rules,
// about, game starts and ends) go to the web-analytics collection service
// through the shared sender; the rules screen opens a page in the TV's
// browser through the platform's launcher.
//
// Threads: the frame queues events (under its frame mutex); the sender
// thread (run) drains them; they share only the ring and the stop flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "analytics_Hit.h"

namespace pool {
namespace analytics {

using ::analytics::EventRing;
using ::analytics::Params;

class Anal : public EventRing {
 public:
  // The client id from "ga.cid" in the save directory when it holds one;
  // else a new one, written there (replacing the file). An empty folder
  // name keeps the new id unsaved.
  explicit Anal(const std::string& saveDirectory);

  std::string clientId;
  std::string agent;
  // Set by the frame at destroy; the sender returns within 100 ms.
  std::atomic<bool> stop{false};
};

// A client id as the program writes it: 36 characters, each a letter, a
// digit or one of "-._~" (safe in a hit as it is).
bool usableClientId(const std::string& id);

// The two hits, in the collection service's parameter order. False (and
// nothing to send) when the text would not fit the hit buffer.
bool buildPageView(Params& hit, const std::string& clientId);
bool buildEventHit(Params& hit, const std::string& clientId, const EventRing::Event& event);

// The hit buffer's size.
constexpr size_t kHitBytes = 2048;

// The sender thread: the page view, then every queued event, one at a
// time at least 100 ms apart, until stop. Nothing is sent when no
// collection endpoint is configured (KWTV_ANALYTICS_URL).
void run(Anal* client);

}  // namespace analytics

// The rules page in the language of link selector 1 (English) or 0
// (Russian).
const char* rulesPageAddress(int32_t selector);

// Opens the TV's browser on the page (the launcher, application 70006);
// true when the launcher answered 0.
bool open_browser(const char* address);

}  // namespace pool

// The same launcher call for C callers; the launcher's result.
extern "C" int ZELB_OPEN_BROWSER(const char* address);
