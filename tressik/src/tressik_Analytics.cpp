#include "tressik_Analytics.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "SaveData.h"
#include "zelb.h"

namespace {

// The soccer game's tracking id with the service's account prefix.
constexpr const char* kTrackingId = "UA-40519632-05";
// The maker's game web service: the page location and the referrer.
constexpr const char* kGameSite = "http://games.example.com";
constexpr const char* kPageLocation = "http://games.example.com/games/kolvirt/";
constexpr size_t kHitBytes = 2048;
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// The sender sleeps in these steps so a stop is seen well within a poll.
constexpr auto kStopCheck = std::chrono::milliseconds(10);
constexpr size_t kMaxClientIdLength = 64;

void copyBounded(char* field, size_t fieldSize, const char* text) {
  std::memset(field, 0, fieldSize);
  if (text) std::strncpy(field, text, fieldSize - 1);
}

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

struct TraceConfig {
  bool textOnly;
};

void dump(const char* title, const unsigned char* data, size_t size) {
  std::fprintf(stderr, "%s, %10.10ld bytes (0x%8.8lx)\n", title, static_cast<long>(size),
               static_cast<unsigned long>(size));
  constexpr size_t kWidth = 64;
  for (size_t i = 0; i < size; i += kWidth) {
    std::fprintf(stderr, "%4.4lx: ", static_cast<unsigned long>(i));
    for (size_t c = 0; c < kWidth && i + c < size; ++c) {
      // A CR LF ends the dump line early and is not printed.
      if (i + c + 1 < size && data[i + c] == 0x0D && data[i + c + 1] == 0x0A) {
        i += c + 2 - kWidth;
        break;
      }
      unsigned char ch = data[i + c];
      std::fputc(ch >= 0x20 && ch < 0x80 ? ch : '.', stderr);
      if (i + c + 2 < size && data[i + c + 1] == 0x0D && data[i + c + 2] == 0x0A) {
        i += c + 3 - kWidth;
        break;
      }
    }
    std::fputc('\n', stderr);
  }
  std::fflush(stderr);
}

}  // namespace

char hex(int value) { return "0123456789ABCDEF"[value & 15]; }

void generate_guid_str(char* out) {
  ZELB_SYSTEM_INFO_T info;
  std::memset(&info, 0, sizeof info);
  ZELB_SYSTEM_GetSystemInfo(&info);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
  uint32_t h = 0;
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

int my_trace(CURL*, curl_infotype type, char* data, size_t size, void* userp) {
  (void)userp;
  const char* title = nullptr;
  switch (type) {
    case CURLINFO_TEXT: std::fprintf(stderr, "== Info: %.*s", static_cast<int>(size), data); return 0;
    case CURLINFO_HEADER_OUT: title = "=> Send header"; break;
    case CURLINFO_DATA_OUT: title = "=> Send data"; break;
    case CURLINFO_SSL_DATA_OUT: title = "=> Send SSL data"; break;
    case CURLINFO_HEADER_IN: title = "<= Recv header"; break;
    case CURLINFO_DATA_IN: title = "<= Recv data"; break;
    case CURLINFO_SSL_DATA_IN: title = "<= Recv SSL data"; break;
    default: return 0;
  }
  dump(title, reinterpret_cast<const unsigned char*>(data), size);
  return 0;
}

void send_report(const char* url, const char* userAgent, const char* body) {
  CURL* curl = curl_easy_init();
  if (!curl) return;
  TraceConfig config{true};
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 15L);
  // The sender is not the main thread: no signals for the time limit.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, my_trace);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &config);

  char agentLine[1024];
  std::snprintf(agentLine, sizeof agentLine, "User-Agent: %s", userAgent ? userAgent : "");
  std::string referer = std::string("Referer: ") + kGameSite + "/";
  curl_slist* headers = curl_slist_append(nullptr, "Connection: close");
  headers = curl_slist_append(headers, agentLine);
  headers = curl_slist_append(headers, referer.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(std::strlen(body)));

  CURLcode result = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  if (result != CURLE_OK) std::fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(result));
  curl_easy_cleanup(curl);
}

namespace analytics {

void Params::add(const char* key, const char* value) {
  const size_t used = static_cast<size_t>(end - start);
  const bool first = used == 0;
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

Anal::Anal() : ring(kRingSize) {
  static std::once_flag curlStarted;
  // libcurl's global set-up is not thread-safe: once, before any sender.
  std::call_once(curlStarted, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::memset(ring.data(), 0, ring.size() * sizeof(Event));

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

void Anal::event(const char* category, const char* action, const char* label, uint32_t value) {
  Event record;
  copyBounded(record.category, sizeof record.category, category);
  copyBounded(record.action, sizeof record.action, action);
  copyBounded(record.label, sizeof record.label, label);
  record.value = value;
  const int w = writeIndex.load();
  const int r = readIndex.load();
  const int next = w + 1 == kRingSize ? 0 : w + 1;
  if (next == r) return;  // full: the new event is lost
  ring[static_cast<size_t>(w)] = record;
  writeIndex.store(next);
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
