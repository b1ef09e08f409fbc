/*
 * Builds hits for one page view and for queued events, passes them to the shared sender, and opens
 * web pages through the platform's launcher. The constructor starts the sender and settles the
 * client id, so run needs a fully constructed client before it can put that id into a hit. run
 * sends the page view first, then drains the ring until stop is set, laying one hit at a time into
 * a single stack buffer.
 */
#include "pool_Analytics.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "analytics_Sender.h"
#include "ozm_Log.h"
#include "zelb.h"

namespace pool {

namespace {

// The pool game's tracking id with the service's account prefix.
constexpr const char* kTrackingId = "UA-40519632-07";
// The page address on the maker's game web service.
constexpr const char* kPageAddress = "http://games.example.com/games/durnsey/post/";
constexpr const char* kPageViewSignature = "0914985801";
constexpr const char* kEventSignature = "4120060434";
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// The sender sleeps in these steps so a stop is seen well within a poll.
constexpr auto kStopCheck = std::chrono::milliseconds(10);
constexpr size_t kClientIdLength = 36;
constexpr int32_t kBrowserApplication = 70006;

// Reads stop before each 10 ms step: ten steps make the full 100 ms, and a stop ends the wait
// after the step in progress.
void sleepUnlessStopped(const analytics::Anal& client) {
  for (auto slept = std::chrono::milliseconds(0); slept < kPollInterval && !client.stop.load(); slept += kStopCheck)
    std::this_thread::sleep_for(kStopCheck);
}

bool urlSafe(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' ||
         ch == '_' || ch == '~';
}

void deliver(const analytics::Anal& client, const std::string& url, const analytics::Params& hit) {
  // Without an endpoint the hit is dropped here, while run goes on taking events, so the ring
  // still empties.
  if (url.empty()) return;
  send_report(url.c_str(), client.agent.c_str(), hit.start);
}

}  // namespace

namespace analytics {

bool usableClientId(const std::string& id) {
  // The length must match exactly: a stored id with a trailing newline has 37 bytes, is refused,
  // and leads to a new id.
  if (id.size() != kClientIdLength) return false;
  for (unsigned char ch : id)
    if (!urlSafe(ch)) return false;
  return true;
}

Anal::Anal(const std::string& saveDirectory) {
  start_sender();
  const std::string path = saveDirectory.empty() ? std::string() : saveDirectory + "/ga.cid";
  if (!path.empty()) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (usableClientId(stored)) {
        clientId = stored;
        return;
      }
    }
  }
  ozm_log_internal(1, "durnsey.analytics: creating new CID\n");
  char id[kClientIdLength + 1];
  generate_guid_str(id);
  clientId = id;
  if (path.empty()) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // If the file could not be opened this writes nothing, and the new id still serves the running
  // program.
  out << clientId;
}

bool buildPageView(Params& hit, const std::string& clientId) {
  hit.add("v", "1");
  hit.add("tid", kTrackingId);
  hit.add("cid", clientId.c_str());
  hit.add("t", "pageview");
  hit.add("dl", kPageAddress);
  hit.add("z", kPageViewSignature);
  return hit.complete;
}

bool buildEventHit(Params& hit, const std::string& clientId, const EventRing::Event& event) {
  // Room for the longest 32-bit text, "-2147483648": 11 characters and the terminator.
  char value[16];
  std::snprintf(value, sizeof value, "%d", static_cast<int32_t>(event.value));
  hit.add("v", "1");
  hit.add("t", "event");
  hit.add("tid", kTrackingId);
  hit.add("cid", clientId.c_str());
  hit.add("ec", event.category);
  hit.add("ea", event.action);
  hit.add("el", event.label);
  hit.add("ev", value);
  hit.add("z", kEventSignature);
  return hit.complete;
}

void run(Anal* client) {
  const std::string url = ::analytics::collectUrl();
  char buffer[kHitBytes];
  {
    // The block ends the page hit's life before the loop builds further hits in the same buffer.
    Params page(buffer, sizeof buffer);
    if (buildPageView(page, client->clientId)) deliver(*client, url, page);
  }
  while (!client->stop.load()) {
    EventRing::Event record;
    // stop is read before take, so a stop leaves the remaining events in the ring, unsent.
    while (!client->stop.load() && client->take(record)) {
      std::printf("Anal: event %s\n", record.action);
      std::fflush(stdout);
      Params hit(buffer, sizeof buffer);
      if (buildEventHit(hit, client->clientId, record)) deliver(*client, url, hit);
      sleepUnlessStopped(*client);
    }
    sleepUnlessStopped(*client);
  }
}

}  // namespace analytics

const char* rulesPageAddress(int32_t selector) {
  return selector == 1 ? "http://games.example.com/games/durnsey/rules/en/"
                       : "http://games.example.com/games/durnsey/rules/ru/";
}

bool open_browser(const char* address) { return ZELB_OPEN_BROWSER(address) == 0; }

}  // namespace pool

extern "C" int ZELB_OPEN_BROWSER(const char* address) {
  // A null address becomes an empty query, because appending a null pointer to a std::string is
  // undefined.
  const std::string commandLine = std::string("--args query=") + (address ? address : "") + " exitmode=back";
  const int result = QEV_APP_ExecuteAppEx(pool::kBrowserApplication, 0, commandLine.c_str(), 1, 0);
  ozm_log_internal(2, "QEV_APP_ExecuteAppEx: %d\n", result);
  return result;
}
