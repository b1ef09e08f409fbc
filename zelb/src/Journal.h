// The call journal (KWTV_JOURNAL): one line per platform call and per
// callback delivered, with the time in ms since the journal was opened and
// the kernel thread id:
//   <ms> T<tid> <name>(<arguments>) -> <result>
//   <ms> T<tid> => <callback>(<arguments>)
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

namespace zelb {

class Journal {
 public:
  Journal() = default;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal();

  // Starts a new journal at `path` (truncated); the time restarts at 0.
  bool open(const std::string& path);
  void close();
  bool isOpen() const;

  // Writes one line; `text` is the part after the time and thread.
  void write(std::string_view text);

 private:
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::chrono::steady_clock::time_point start_;
};

// Argument formatting for journal lines.
void appendArg(std::string& out, const char* text);  // quoted and escaped, or null
void appendArg(std::string& out, const void* pointer);
void appendArg(std::string& out, double value);
void appendArg(std::string& out, int64_t value);
void appendArg(std::string& out, uint64_t value);

template <class T>
void appendValue(std::string& out, const T& value) {
  using D = std::decay_t<const T&>;
  if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>)
    appendArg(out, static_cast<const char*>(value));
  else if constexpr (std::is_pointer_v<D>)
    appendArg(out, static_cast<const void*>(value));
  else if constexpr (std::is_floating_point_v<T>)
    appendArg(out, static_cast<double>(value));
  else if constexpr (std::is_signed_v<T>)
    appendArg(out, static_cast<int64_t>(value));
  else
    appendArg(out, static_cast<uint64_t>(value));
}

template <class... Args>
std::string formatCall(std::string_view name, const Args&... args) {
  std::string out(name);
  out += '(';
  bool first = true;
  ((out += (first ? "" : ", "), first = false, appendValue(out, args)), ...);
  out += ')';
  return out;
}

}  // namespace zelb
