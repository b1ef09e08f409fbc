#pragma once

#include <cstdint>

// The platform media service as far as the start-up and shutdown order
// needs it: started with the program's configuration, stopped and
// finalised at the end. Players, channels and their refill thread belong to
// the media layer, which is not part of the program yet.
class kwtvMediaManager {
 public:
  static constexpr int32_t ChannelCount = 7;

  kwtvMediaManager();
  ~kwtvMediaManager();
  kwtvMediaManager(const kwtvMediaManager&) = delete;
  kwtvMediaManager& operator=(const kwtvMediaManager&) = delete;

  int32_t getChannelCount() const { return ChannelCount; }
};
