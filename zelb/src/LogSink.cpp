#include "LogSink.h"

namespace zelb {

void LogSink::write(Kind kind, std::string_view text) {
  std::lock_guard lock(mutex_);
  // A line of the other kind left open is ended first, so no line mixes
  // debug and raw text under one prefix.
  if (!atLineStart_ && kind != lastKind_) {
    std::fputc('\n', out_);
    atLineStart_ = true;
  }
  lastKind_ = kind;
  const char* prefix = kind == Kind::Debug ? "[zelb:dbg] " : "[zelb:raw] ";
  while (!text.empty()) {
    if (atLineStart_) {
      std::fputs(prefix, out_);
      atLineStart_ = false;
    }
    size_t newline = text.find('\n');
    size_t length = newline == std::string_view::npos ? text.size() : newline + 1;
    std::fwrite(text.data(), 1, length, out_);
    if (newline != std::string_view::npos) atLineStart_ = true;
    text.remove_prefix(length);
  }
  std::fflush(out_);
}

LogSink& standardErrorLog() {
  static LogSink sink(stderr);
  return sink;
}

}  // namespace zelb
