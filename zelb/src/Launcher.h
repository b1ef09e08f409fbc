// What the stand-in's application launcher was asked to start, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelb {

constexpr int32_t kBrowserApplication = 70006;

struct Launch {
  int32_t applicationId;
  int32_t flags;
  std::string commandLine;
  int32_t mode;
};

std::vector<Launch> launchedApplications();
void clearLaunchedApplications();

}  // namespace zelb
