/*
 * Turns game events into hit URLs on the caller's thread and hands them through a locked queue to
 * a sender thread. The static calls share one client, which init creates and shutdown frees. Its
 * ids, endpoint and header state are fixed before the thread starts, so the mutex guards just the
 * queue, the counter and the stop flag. The level functions at the end compose text for sendEvent.
 */
#include "kwtvAnalytics.h"

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/com_LogStream.h"
#include "kwtvTrace.h"

namespace {
// Created and destroyed on the main thread only.
kwtvAnalytics* client = nullptr;

constexpr const char* UserAgent = "Ombrast 4.x";

// An unset variable reads as empty. Trailing slashes go, so "base/" and "base" both lead to
// "base/collect".
std::string analyticsSetting(const char* name) {
  const char* value = std::getenv(name);
  std::string text = value != nullptr ? value : "";
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

int64_t analyticsNowMillis() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return int64_t{now.tv_sec} * 1000 + now.tv_usec / 1000;
}

bool analyticsUnreserved(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void sendLevelEvent(int32_t level, const std::string& action) {
  kwtvAnalytics::sendEvent(("Level: " + std::to_string(level)).c_str(), action.c_str(), "", 0);
}

}  // namespace

// The id enters the hit URLs without escaping, so a single reserved character such as '&' rejects
// it.
bool kwtvAnalytics::isUsableClientId(const char* bytes, std::size_t length) {
  if (length != ClientIdLength) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (!analyticsUnreserved(bytes[i])) return false;
  return true;
}

kwtvAnalytics::kwtvAnalytics(const char* trackingId, const char* saveDirectory)
    : m_trackingId(trackingId != nullptr ? trackingId : ""),
      m_endpoint(analyticsSetting("KWTV_ANALYTICS_URL")),
      m_gameService(analyticsSetting("KWTV_GAME_SERVICE_URL")) {
  loadOrMakeClientId(saveDirectory != nullptr ? saveDirectory : "");
  m_transport = kwtvAnalyticsTransport::start(m_gameService + "/", UserAgent);
  // Started last: the thread reads m_transport without a lock, so the state must be in place
  // first.
  m_sender = std::thread(&kwtvAnalytics::senderLoop, this);
}

kwtvAnalytics::~kwtvAnalytics() { kwtvAnalyticsTransport::stop(m_transport); }

void kwtvAnalytics::loadOrMakeClientId(const std::string& saveDirectory) {
  const std::string path = saveDirectory + "/" + ClientIdFile;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    // One byte more than an id: a longer file is not an id either.
    char bytes[ClientIdLength + 1];
    const std::size_t n = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    // An id followed by a newline reads as 37 bytes and is refused; the id then stays empty and a
    // new one is made below.
    if (isUsableClientId(bytes, n)) m_clientId.assign(bytes, n);
  }
  if (!m_clientId.empty()) return;
  static const char digits[] = "0123456789abcdef";
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  auto group = [&] {
    for (int i = 0; i < 4; ++i) m_clientId.push_back(digits[std::rand() % 16]);
  };
  // The groups come out as 8-4-4-4-12: 32 hex digits and 4 dashes give the 36 characters that
  // isUsableClientId demands on the next run.
  group();
  for (int i = 0; i < 4; ++i) {
    group();
    m_clientId.push_back('-');
  }
  for (int i = 0; i < 3; ++i) group();
  // Not saved when the file cannot be written: the id serves this run.
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(m_clientId.data(), 1, m_clientId.size(), file);
    std::fclose(file);
  }
}

void kwtvAnalytics::init(const char* trackingId, const char* saveDirectory) {
  if (client == nullptr) client = new kwtvAnalytics(trackingId, saveDirectory);
}

void kwtvAnalytics::shutdown() {
  if (client == nullptr) return;
  {
    // Set under the mutex, or the sender could miss it between testing its condition and going to
    // sleep.
    std::lock_guard<std::mutex> lock(client->m_mutex);
    client->m_stop = true;
  }
  client->m_wake.notify_one();
  // Waits for a hit that is being sent; the destructor may free the header state only after that.
  client->m_sender.join();
  delete client;
  client = nullptr;
  kwtv_trace("analytics joined");
}

bool kwtvAnalytics::isRunning() { return client != nullptr; }

std::string kwtvAnalytics::clientId() { return client != nullptr ? client->m_clientId : std::string(); }

int kwtvAnalytics::hitsQueued() {
  if (client == nullptr) return 0;
  std::lock_guard<std::mutex> lock(client->m_mutex);
  // A running total: taking a hit off the queue does not lower it.
  return client->m_queued;
}

void kwtvAnalytics::sendEvent(const char* category, const char* action, const char* label, int32_t value) {
  if (client == nullptr || client->m_trackingId.empty() || client->m_endpoint.empty()) return;
  using kwtvAnalyticsTransport::escape;
  std::string url = client->m_endpoint + "/collect?v=1&t=event";
  url += "&tid=" + client->m_trackingId;
  url += "&cid=" + client->m_clientId;
  url += "&ec=" + escape(category != nullptr ? category : "");
  url += "&ea=" + escape(action != nullptr ? action : "");
  url += "&el=" + escape(label != nullptr ? label : "");
  url += "&ev=" + std::to_string(value);
  url += "&z=" + std::to_string(analyticsNowMillis());
  client->queue(std::move(url));
}

void kwtvAnalytics::sendPageview(const char* /*pageName*/) {
  if (client == nullptr || client->m_trackingId.empty() || client->m_endpoint.empty()) return;
  std::string url = client->m_endpoint + "/collect?v=1";
  url += "&tid=" + client->m_trackingId;
  url += "&cid=" + client->m_clientId;
  url += "&t=pageview";
  url += "&dl=" + kwtvAnalyticsTransport::escape(client->m_gameService + "/games/molvane/");
  url += "&z=" + std::to_string(analyticsNowMillis());
  client->queue(std::move(url));
}

void kwtvAnalytics::queue(std::string url) {
  // A URL of exactly 2048 characters still passes; a dropped one is not counted in m_queued.
  if (url.size() > MaxUrlLength) {
    com_LogStream::get(com_LogStream::Error).write("kwtvAnalytics: hit longer than the URL limit dropped\n");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(std::move(url));
    ++m_queued;
  }
  m_wake.notify_one();
}

void kwtvAnalytics::senderLoop() {
  for (;;) {
    std::string url;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      // Tested before the queue, so a stop wins over hits that still wait.
      if (m_stop) return;
      url = std::move(m_queue.front());
      m_queue.pop_front();
    }
    // Sent with the mutex released, so queue() is not held up by a slow transfer.
    kwtvAnalyticsTransport::send(m_transport, url);
  }
}

void ap_sendLevelAbortEvent(int32_t level) { sendLevelEvent(level, "Abort"); }

void ap_sendLevelLoseEvent(int32_t level) { sendLevelEvent(level, "Lose"); }

void ap_sendLevelWinEvent(int32_t level, int32_t score) {
  // A score of 12345 gives 12345 / 5000 = 2, so low is 10000 and the action reads "Win [10000 -
  // 15000]"; exactly 15000 falls into the next range.
  const int32_t low = score / 5000 * 5000;
  sendLevelEvent(level, "Win [" + std::to_string(low) + " - " + std::to_string(low + 5000) + "]");
}
