// Standard-error output of the platform log. Debug lines start with
// "[zelb:dbg] " and raw lines with "[zelb:raw] " so the two can be told
// apart; a text may arrive in pieces (the soccer log prints its tag and its
// line in two raw calls), so the prefix goes only at the start of a line.
#pragma once

#include <cstdio>
#include <mutex>
#include <string_view>

namespace zelb {

class LogSink {
 public:
  enum class Kind { Debug, Raw };

  explicit LogSink(std::FILE* out) : out_(out) {}
  void write(Kind kind, std::string_view text);

 private:
  std::mutex mutex_;
  std::FILE* out_;
  bool atLineStart_ = true;
  Kind lastKind_ = Kind::Debug;
};

LogSink& standardErrorLog();

}  // namespace zelb
