// The analytics transport over libcurl.
#include <curl/curl.h>

#include "kwtvAnalytics.h"

namespace {
// The escape handle is used from the main thread only.
CURL* escapeHandle = nullptr;
}  // namespace

void* kwtvAnalyticsTransport::start(const std::string& referer, const std::string& userAgent) {
  // Must come before the other libcurl calls and before the sender thread exists.
  curl_global_init(CURL_GLOBAL_ALL);
  escapeHandle = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Connection: close");
  // The list keeps its own copy of each string, so the temporaries may go.
  headers = curl_slist_append(headers, ("Referer: " + referer).c_str());
  headers = curl_slist_append(headers, ("User-Agent: " + userAgent).c_str());
  return headers;
}

void kwtvAnalyticsTransport::stop(void* state) {
  // The sender must have been joined by now, since its transfers read this list. The global
  // cleanup comes after the last handle is gone.
  curl_slist_free_all(static_cast<curl_slist*>(state));
  if (escapeHandle != nullptr) curl_easy_cleanup(escapeHandle);
  escapeHandle = nullptr;
  curl_global_cleanup();
}

std::string kwtvAnalyticsTransport::escape(const std::string& text) {
  char* escaped = curl_easy_escape(escapeHandle, text.c_str(), static_cast<int>(text.size()));
  if (escaped == nullptr) return std::string();
  std::string result(escaped);
  // The buffer belongs to libcurl and goes back through curl_free once copied.
  curl_free(escaped);
  return result;
}

void kwtvAnalyticsTransport::send(void* state, const std::string& url) {
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 3L);
  // The handle only refers to the list, so cleaning up the handle leaves it intact for the next
  // hit.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(state));
  // Keeps libcurl from using signals for timeouts, which is unsafe with several threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_perform(handle);
  curl_easy_cleanup(handle);
}
