// The TV's locale text as the platform hands it over: any bytes, ended by
// the first zero.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/kernel/device_services.h"

using namespace k7r;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string locale(reinterpret_cast<const char*>(data), size);
  languageFromLocale(locale.c_str());
  return 0;
}
