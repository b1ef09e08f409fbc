// Resident memory of the test process, for soaks that weigh it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace test_support {

// VmRSS of this process in KiB; -1 when /proc does not tell.
inline long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

}  // namespace test_support
