// The soccer game's usage reports: one page view when the game starts and
// one event hit per game start, game end and help visit, posted to a web
// analytics collection service by a sender thread. The game thread only
// drops events into a lock-free ring of ten records.
//
// The shared parts (ring, hit text, sender) are the analytics layer's.
#pragma once

#include <atomic>
#include <string>

#include "analytics_Hit.h"
#include "analytics_Sender.h"

namespace analytics {

class Anal : public EventRing {
 public:
  // Reads the client id from "ga.cid" in the save directory, or makes a
  // new one and stores it there.
  Anal();

  // Set by the frame before the sender starts; read-only afterwards.
  std::string userAgent;
  std::string clientId;
  // Set (once) by the frame at destroy; the sender returns soon after.
  std::atomic<bool> stop{false};
};

// The sender thread's body: the page view, then the events until stop.
void run(Anal* client);

}  // namespace analytics
