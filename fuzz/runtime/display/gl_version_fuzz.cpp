// The GL_VERSION text as the loaded GL library reports it, through the
// function table's glGetString: in GL ES 2 mode the version token is
// replaced by "2.0" unless it already reads 2, within the runtime's buffer;
// in GL ES 1 mode, and for other names, the driver's text comes back as it
// is. The answer is checked against the rule written out here again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/display/gl_binding.h"
#include "runtime/display/gl_subsystem.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"

using namespace k7r;

namespace {

constexpr GLenum kGlVendor = 0x1F00;
constexpr size_t kAnswerLimit = 255;  // the runtime's buffer less its terminator

std::string driverText;

const GLubyte* driverGetString(GLenum) { return reinterpret_cast<const GLubyte*>(driverText.c_str()); }

bool startRuntime() {
  if (installHostServices(defaultHostServices()) != nullptr) return false;
  registerKernelSubsystems();
  if (initSubsystems(0) != 0) return false;
  createThreadState();
  if (initSubsystems(kSubsystemConfig) != 0) return false;
  const int32_t slot = findGlBindingSlot("glGetString");
  if (slot < 0) return false;
  glBindingTable[slot] = reinterpret_cast<GlFunction>(&driverGetString);
  return true;
}

// The answer the rule gives in GL ES 2 mode.
std::string expectedInGlesTwo(const std::string& s) {
  const size_t dot = s.find('.');
  if (dot == std::string::npos) return s;
  const size_t space = s.rfind(' ', dot);
  const size_t begin = space == std::string::npos ? 0 : space + 1;
  const size_t stop = s.find(' ', dot);
  const size_t end = stop == std::string::npos ? s.size() : stop;
  if (std::strtol(s.c_str() + begin, nullptr, 10) == 2) return s;
  return (s.substr(0, begin) + "2.0" + s.substr(end)).substr(0, kAnswerLimit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = startRuntime();
  if (!started) std::abort();
  // The driver's text ends at its first NUL, as a C string does.
  driverText.assign(reinterpret_cast<const char*>(data), size);
  driverText.resize(std::strlen(driverText.c_str()));

  setConfigValue("k7r", "SysGlesVersion", "2", 1);
  const char* answer = reinterpret_cast<const char*>(k7rGlGetString(kGlVersion));
  if (answer == nullptr || expectedInGlesTwo(driverText) != answer) std::abort();
  if (std::strchr(driverText.c_str(), '.') == nullptr && answer != driverText.c_str()) std::abort();
  if (reinterpret_cast<const char*>(k7rGlGetString(kGlVendor)) != driverText.c_str()) std::abort();

  setConfigValue("k7r", "SysGlesVersion", "1", 1);
  if (reinterpret_cast<const char*>(k7rGlGetString(kGlVersion)) != driverText.c_str()) std::abort();
  return 0;
}
