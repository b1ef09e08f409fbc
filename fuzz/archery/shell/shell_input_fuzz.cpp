// The platform's bytes as the shell takes them: a program path (the first
// line) and then records of platform events, 16 bytes each (kind, key,
// condition, raw event type and code, value, x, y), posted through the
// callbacks and dispatched to the test module's canvas by steps of the one
// application made for the run (headless stand-in, no GL).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kwtvApp.h"
#include "kwtvDirectories.h"
#include "testmodule/kwtvTestModule.h"

namespace {

kwtvApp* application() {
  static kwtvTestModule* module = nullptr;
  static kwtvApp* app = nullptr;
  if (app == nullptr) {
    setenv("KWTV_HEADLESS", "1", 1);
    unsetenv("KWTV_SCRIPT");
    unsetenv("KWTV_JOURNAL");
    module = new kwtvTestModule();
    static char name[] = "/fuzz/Molvane";
    char* argv[] = {name, nullptr};
    app = new kwtvApp(1, argv);
    app->Init(*module);
  }
  return app;
}

int32_t read32(const uint8_t* p) {
  int32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const uint8_t* newline = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
  const std::size_t pathLength = newline != nullptr ? static_cast<std::size_t>(newline - data) : size;
  const std::string programPath(reinterpret_cast<const char*>(data), pathLength);
  kwtv_setApplicationDirectory(programPath.c_str());
  kwtv_getDataDirectory();

  kwtvApp* app = application();
  std::size_t at = newline != nullptr ? pathLength + 1 : size;
  int posted = 0;
  for (; at + 16 <= size; at += 16) {
    const uint8_t* r = data + at;
    ZELB_ADDITIONAL_INPUT_INFO_T info{};
    info.type = r[4];
    info.code = r[5];
    info.value = static_cast<int8_t>(r[6]);
    const uint32_t key = static_cast<uint32_t>(r[1] | (r[2] << 8));
    const auto condition = static_cast<ZELB_KEY_COND_T>(r[3] % 8);
    switch (r[0] % 4) {
      case 0: kwtv_onKeyEvent(key, condition, &info); break;
      case 1: kwtv_onMouseEvent(read32(r + 8), read32(r + 12), key, condition, r[7] & 1 ? &info : nullptr); break;
      // Message 3 would end the loop; the run goes on with the others.
      case 2: kwtv_onMessageEvent(r[1] == 3 ? 4 : r[1], 0, nullptr, 0); break;
      default: break;
    }
    if (++posted % 8 == 0) app->step();
  }
  app->step();
  return 0;
}
