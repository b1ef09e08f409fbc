#include "kwtvAnalytics.h"

#include "kwtvTrace.h"

namespace {
// Created and destroyed on the main thread only.
kwtvAnalytics* client = nullptr;
}  // namespace

kwtvAnalytics::kwtvAnalytics(const char* trackingId, const char* saveDirectory)
    : m_trackingId(trackingId != nullptr ? trackingId : ""),
      m_saveDirectory(saveDirectory != nullptr ? saveDirectory : "") {
  m_sender = std::thread(&kwtvAnalytics::senderLoop, this);
}

void kwtvAnalytics::init(const char* trackingId, const char* saveDirectory) {
  if (client == nullptr) client = new kwtvAnalytics(trackingId, saveDirectory);
}

void kwtvAnalytics::shutdown() {
  if (client == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(client->m_mutex);
    client->m_stop = true;
  }
  client->m_wake.notify_one();
  client->m_sender.join();
  delete client;
  client = nullptr;
  kwtv_trace("analytics joined");
}

bool kwtvAnalytics::isRunning() { return client != nullptr; }

void kwtvAnalytics::queueHit(const std::string& url) {
  if (client == nullptr || client->m_trackingId.empty()) return;
  {
    std::lock_guard<std::mutex> lock(client->m_mutex);
    client->m_queue.push_back(url);
  }
  client->m_wake.notify_one();
}

int kwtvAnalytics::hitsTaken() {
  if (client == nullptr) return 0;
  std::lock_guard<std::mutex> lock(client->m_mutex);
  return client->m_taken;
}

void kwtvAnalytics::senderLoop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
    if (m_stop) return;
    // No endpoint: the hit is taken and dropped.
    m_queue.pop_front();
    ++m_taken;
  }
}
