/*
 * Writes timed lines to a journal file and turns call arguments into text for them. One mutex
 * guards the file and its start time, so lines from different threads do not mix. While no file is
 * open, write does nothing. The appendArg overloads only extend the caller's string and need no
 * lock.
 */
#include "Journal.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <cinttypes>

namespace zelb {

Journal::~Journal() { close(); }

bool Journal::open(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = std::fopen(path.c_str(), "w");
  start_ = std::chrono::steady_clock::now();
  return file_ != nullptr;
}

void Journal::close() {
  std::lock_guard lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

bool Journal::isOpen() const {
  std::lock_guard lock(mutex_);
  return file_ != nullptr;
}

void Journal::write(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!file_) return;
  auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
  long tid = static_cast<long>(syscall(SYS_gettid));
  // Microseconds are split into whole and fractional milliseconds: 12345 prints as 12.345. The
  // explicit length is needed because a string_view need not end in a null character.
  std::fprintf(file_, "%" PRId64 ".%03d T%ld %.*s\n", static_cast<int64_t>(elapsed / 1000),
               static_cast<int>(elapsed % 1000), tid, static_cast<int>(text.size()), text.data());
  // Flushed per line: a test reads the journal while the program runs, and
  // a crashing program keeps what it did up to the crash.
  std::fflush(file_);
}

void appendArg(std::string& out, const char* text) {
  if (!text) {
    out += "null";
    return;
  }
  out += '"';
  for (const char* p = text; *p; ++p) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are not taken for negative control
    // characters; they pass through unchanged. Escaping line breaks keeps each call on one journal
    // line.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

void appendArg(std::string& out, const void* pointer) {
  if (!pointer) {
    out += "null";
    return;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", pointer);
  out += buf;
}

void appendArg(std::string& out, double value) {
  char buf[40];
  // Six significant digits at most: 1234567 is written as 1.23457e+06.
  std::snprintf(buf, sizeof buf, "%g", value);
  out += buf;
}

void appendArg(std::string& out, int64_t value) { out += std::to_string(value); }

void appendArg(std::string& out, uint64_t value) { out += std::to_string(value); }

}  // namespace zelb
