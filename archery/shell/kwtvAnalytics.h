#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// The analytics client's life as the shell drives it: created at start-up
// with the tracking id and the save directory, its sender thread running,
// and stopped and joined first thing at shutdown. This program has no
// collection endpoint configured, so the sender takes queued hits off the
// queue and drops them; building hits and sending them over HTTP belong to
// the analytics layer.
class kwtvAnalytics {
 public:
  // Creates the client unless one exists.
  static void init(const char* trackingId, const char* saveDirectory);
  // Stops the sender, joins it and frees the client; unsent hits are
  // dropped.
  static void shutdown();
  static bool isRunning();
  // Any thread: queues a hit for the sender (nothing when no client runs).
  static void queueHit(const std::string& url);
  // Hits the sender has taken off the queue so far.
  static int hitsTaken();

 private:
  kwtvAnalytics(const char* trackingId, const char* saveDirectory);
  void senderLoop();

  std::string m_trackingId;
  std::string m_saveDirectory;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::string> m_queue;
  bool m_stop = false;
  int m_taken = 0;
  std::thread m_sender;
};
