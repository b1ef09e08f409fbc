// The analytics transport of builds without libcurl (the ARM sysroot has
// none): hits are escaped alike and dropped instead of sent.
#include "kwtvAnalytics.h"

#include "common/com_LogStream.h"

void* kwtvAnalyticsTransport::start(const std::string& /*referer*/, const std::string& /*userAgent*/) {
  return nullptr;
}

void kwtvAnalyticsTransport::stop(void* /*state*/) {}

std::string kwtvAnalyticsTransport::escape(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 15]);
    }
  }
  return out;
}

void kwtvAnalyticsTransport::send(void* /*state*/, const std::string& /*url*/) {
  com_LogStream::get(com_LogStream::Information).write("kwtvAnalytics: no network transport in this build\n");
}
