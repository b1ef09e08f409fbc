/*
 * Keeps a list of results to force on named calls. configure parses the text into a fresh list and
 * swaps it in under the lock, so a concurrent take sees either the old list or the new one. Text
 * without a valid entry therefore empties the list.
 */
#include "ForcedResults.h"

#include <charconv>

namespace zelb {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The whole text must be a number: "12x" fails although out may already hold 12, so callers drop
// the entry on false.
bool toInt(std::string_view s, int& out) {
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size() && !s.empty();
}

}  // namespace

void ForcedResults::configure(std::string_view entries, std::vector<std::string>* errors) {
  std::vector<Entry> parsed;
  while (!entries.empty()) {
    size_t sep = entries.find_first_of(",;");
    std::string_view item = trim(entries.substr(0, sep));
    entries = sep == std::string_view::npos ? std::string_view() : entries.substr(sep + 1);
    if (item.empty()) continue;

    auto bad = [&] {
      if (errors) errors->push_back("bad forced result '" + std::string(item) + "'");
    };
    size_t eq = item.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      bad();
      continue;
    }
    Entry entry;
    entry.call = std::string(trim(item.substr(0, eq)));
    std::string_view value = trim(item.substr(eq + 1));
    size_t star = value.find('*');
    if (!toInt(trim(value.substr(0, star)), entry.result)) {
      bad();
      continue;
    }
    if (star != std::string_view::npos) {
      // A count below 1 is refused because 0 marks a used-up entry and a negative value one that
      // never runs out.
      if (!toInt(trim(value.substr(star + 1)), entry.remaining) || entry.remaining < 1) {
        bad();
        continue;
      }
    }
    parsed.push_back(std::move(entry));
  }
  std::lock_guard lock(mutex_);
  entries_ = std::move(parsed);
}

void ForcedResults::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::optional<int> ForcedResults::take(std::string_view call) {
  std::lock_guard lock(mutex_);
  for (auto& entry : entries_) {
    // Used-up entries stay in the list and are skipped. With "A=-1*2,A=0", the first two calls of
    // A get -1 and all later ones 0.
    if (entry.call != call || entry.remaining == 0) continue;
    if (entry.remaining > 0) --entry.remaining;
    return entry.result;
  }
  return std::nullopt;
}

}  // namespace zelb
