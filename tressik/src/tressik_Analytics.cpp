#include "tressik_Analytics.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "SaveData.h"
#include "zelb.h"

namespace {

// The soccer game's tracking id with the service's account prefix.
constexpr const char* kTrackingId = "UA-40519632-05";
// The maker's game web service: the page location.
constexpr const char* kPageLocation = "http://games.example.com/games/kolvirt/";
constexpr size_t kHitBytes = 2048;
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// The sender sleeps in these steps so a stop is seen well within a poll.
constexpr auto kStopCheck = std::chrono::milliseconds(10);
constexpr size_t kMaxClientIdLength = 64;

// A client id read back must look like one: 1..64 printable characters.
bool usableClientId(const std::string& id) {
  if (id.empty() || id.size() > kMaxClientIdLength) return false;
  for (unsigned char ch : id)
    if (ch <= 32 || ch >= 127 || ch == '&' || ch == '=') return false;
  return true;
}

void sleepUnlessStopped(const analytics::Anal& client) {
  for (auto slept = std::chrono::milliseconds(0); slept < kPollInterval && !client.stop.load(); slept += kStopCheck)
    std::this_thread::sleep_for(kStopCheck);
}

}  // namespace

namespace analytics {

Anal::Anal() {
  start_sender();

  SaveData save;
  const std::string path = save.files().getPath("ga.cid");
  // Probe first: the loader logs and throws for a file that does not open.
  if (std::FILE* probe = path.empty() ? nullptr : std::fopen(path.c_str(), "r")) {
    std::fclose(probe);
    const std::vector<uint8_t> bytes = save.loadFile(path);
    const std::string stored(bytes.begin(), bytes.end());
    if (usableClientId(stored)) {
      clientId = stored;
      return;
    }
  }
  // Missing, or not an id a hit could carry: a new one.
  char id[37];
  generate_guid_str(id);
  clientId = id;
  if (!path.empty()) save.files().write(path, clientId);
}

namespace {

// Sends the hit, or says why it is not sent.
void deliver(const Anal& client, const std::string& url, const Params& hit) {
  if (!hit.complete) {
    std::fprintf(stderr, "Anal: hit longer than %u bytes dropped\n", static_cast<unsigned>(kHitBytes - 1));
    return;
  }
  if (url.empty()) return;
  send_report(url.c_str(), client.userAgent.c_str(), hit.start);
}

}  // namespace

void run(Anal* client) {
  const std::string url = collectUrl();
  if (url.empty()) std::fprintf(stderr, "Anal: no collection endpoint (KWTV_ANALYTICS_URL): hits are not sent\n");

  char pageBuffer[kHitBytes];
  Params page(pageBuffer, sizeof pageBuffer);
  page.add("v", "1");
  page.add("tid", kTrackingId);
  page.add("cid", client->clientId.c_str());
  page.add("t", "pageview");
  page.add("dl", kPageLocation);
  add_random_sig(page);
  deliver(*client, url, page);

  char eventBuffer[kHitBytes];
  while (!client->stop.load()) {
    while (!client->stop.load() && client->readIndex.load() != client->writeIndex.load()) {
      const int r = client->readIndex.load();
      const Anal::Event record = client->ring[static_cast<size_t>(r)];
      client->readIndex.store(r + 1 == Anal::kRingSize ? 0 : r + 1);
      std::printf("Anal: event %s\n", record.action);
      std::fflush(stdout);

      Params hit(eventBuffer, sizeof eventBuffer);
      char value[16];
      std::snprintf(value, sizeof value, "%d", static_cast<int32_t>(record.value));
      hit.add("v", "1");
      hit.add("t", "event");
      hit.add("tid", kTrackingId);
      hit.add("cid", client->clientId.c_str());
      hit.add("ec", record.category);
      hit.add("ea", record.action);
      hit.add("el", record.label);
      hit.add("ev", value);
      add_random_sig(hit);
      deliver(*client, url, hit);
      sleepUnlessStopped(*client);
    }
    sleepUnlessStopped(*client);
  }
}

}  // namespace analytics
