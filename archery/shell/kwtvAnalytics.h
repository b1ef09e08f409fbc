#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// The analytics client: hits of the measurement protocol, each one HTTP GET
// with all parameters in the URL, built on the caller's thread and sent by
// one sender thread so that the game never waits for the network.
//
// The collection endpoint is configuration of the deployment, never built
// in: KWTV_ANALYTICS_URL gives its base (hits go to <base>/collect), and
// KWTV_GAME_SERVICE_URL the game service's base used for the page location
// and the Referer. Without an endpoint nothing is queued or sent.
class kwtvAnalytics {
 public:
  // The longest hit URL sent; a longer one is dropped with one log line.
  static constexpr std::size_t MaxUrlLength = 2048;
  static constexpr const char* ClientIdFile = "ga.cid";
  static constexpr std::size_t ClientIdLength = 36;

  // Creates the client unless one exists (main thread).
  static void init(const char* trackingId, const char* saveDirectory);
  // Stops the sender, joins it and frees the client; unsent hits are
  // dropped.
  static void shutdown();
  static bool isRunning();

  // Queue a hit (main thread: escaping shares one handle); nothing when no
  // client runs, the tracking id is empty or no endpoint is configured.
  static void sendEvent(const char* category, const char* action, const char* label, int32_t value);
  // The page name does not enter the hit.
  static void sendPageview(const char* pageName);

  // The client id in use; empty when no client runs.
  static std::string clientId();
  // Hits queued so far.
  static int hitsQueued();

  // The client id file's content is used only when it is exactly 36
  // characters that may stand in a URL unescaped.
  static bool isUsableClientId(const char* bytes, std::size_t length);

 private:
  kwtvAnalytics(const char* trackingId, const char* saveDirectory);
  ~kwtvAnalytics();
  void loadOrMakeClientId(const std::string& saveDirectory);
  void queue(std::string url);
  void senderLoop();

  std::string m_trackingId;
  std::string m_clientId;
  std::string m_endpoint;
  std::string m_gameService;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::string> m_queue;
  bool m_stop = false;
  int m_queued = 0;
  // The transport's per-client state (the header list).
  void* m_transport = nullptr;
  std::thread m_sender;
};

// Level events of the game layer: category "Level: <level>", label "" and
// value 0.
void ap_sendLevelAbortEvent(int32_t level);
void ap_sendLevelLoseEvent(int32_t level);
// Action "Win [a - a+5000]" with a = score / 5000 * 5000 (truncating).
void ap_sendLevelWinEvent(int32_t level, int32_t score);

// The transport under the client: libcurl where the build has it.
namespace kwtvAnalyticsTransport {
// Once per client, on the main thread; the returned state is handed back.
void* start(const std::string& referer, const std::string& userAgent);
void stop(void* state);
// URL-escapes everything but the unreserved characters.
std::string escape(const std::string& text);
// Sends one hit (sender thread); failures are silent.
void send(void* state, const std::string& url);
}  // namespace kwtvAnalyticsTransport
