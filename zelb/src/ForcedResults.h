// Forced results for named platform calls (KWTV_FORCE), so a test can make
// the platform fail the way the TV can.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelb {

class ForcedResults {
 public:
  // `entries`: entries separated by ',' or ';', each NAME=RESULT (every call
  // of NAME) or NAME=RESULT*COUNT (the next COUNT calls). Entries for one
  // name are used in the order given. Bad entries are reported in
  // `errors` and left out.
  void configure(std::string_view entries, std::vector<std::string>* errors);
  void clear();

  // The result to force on this call of `call`, using up one count.
  std::optional<int> take(std::string_view call);

 private:
  struct Entry {
    std::string call;
    int result = 0;
    int remaining = -1;  // -1: never runs out
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace zelb
