// The hit sender both programs' analytics threads use: one HTTP POST per
// hit through libcurl (not in builds without it, such as the ARM one).
#pragma once

#include <cstddef>

#include <curl/curl.h>

// libcurl's process-wide set-up, once, before the first sender thread.
void start_sender();
// One HTTP POST of the hit; failures are reported on standard error.
void send_report(const char* url, const char* userAgent, const char* body);
// libcurl's debug callback: a trace of the transfer on standard error.
int my_trace(CURL* handle, curl_infotype type, char* data, size_t size, void* userp);
