/*
 * Posts one hit per call through libcurl and traces the transfer on standard error. start_sender
 * does the process-wide set-up and has to come before the first send_report. send_report makes its
 * own handle and header list, blocks until the transfer ends or times out, and releases both.
 * During the transfer libcurl calls my_trace, which picks a title and hands the bytes to dump.
 */
#include "analytics_Sender.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The maker's game web service: the hits' referrer.
constexpr const char* kGameSite = "http://games.example.com";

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
        // The outer loop still adds kWidth, so this lands just after the CR LF: with i = 0 and c =
        // 10 the next row starts at 12. The unsigned wrap in between cancels out.
        i += c + 2 - kWidth;
        break;
      }
      unsigned char ch = data[i + c];
      std::fputc(ch >= 0x20 && ch < 0x80 ? ch : '.', stderr);
      // Looks one byte ahead, so that a CR LF right after a full row of 64 ends that row and does
      // not print an empty one.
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

int my_trace(CURL*, curl_infotype type, char* data, size_t size, void* userp) {
  (void)userp;
  const char* title = nullptr;
  switch (type) {
    // libcurl does not zero-terminate this text, so the precision limits what is read.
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
  // libcurl keeps the pointer and does not copy, so body must stay valid until curl_easy_perform
  // returns.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(std::strlen(body)));

  CURLcode result = curl_easy_perform(curl);
  // The handle refers to the list during the transfer, so it can be freed only after the perform
  // call.
  curl_slist_free_all(headers);
  // An HTTP error status such as 404 still counts as CURLE_OK here, because CURLOPT_FAILONERROR is
  // not set.
  if (result != CURLE_OK) std::fprintf(stderr, "curl_easy_perform() failed: %s\n", curl_easy_strerror(result));
  curl_easy_cleanup(curl);
}

void start_sender() {
  static std::once_flag curlStarted;
  // libcurl's global set-up is not thread-safe: once, before any sender.
  std::call_once(curlStarted, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
