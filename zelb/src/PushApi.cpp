// ZELB_PUSH_ functions: registration for push notifications. The stand-in
// has no push service behind it; the token it hands out names the
// registered application, so a program's use of it can be checked.

#include <cstring>
#include <string>

#include "Platform.h"
#include "zelb.h"

using zelb::platform;

extern "C" {

int ZELB_PUSH_RegisterApp(const char* applicationId) {
  auto& p = platform();
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, applicationId);
  if (!applicationId || !*applicationId) return p.record(__func__, ZELB_ERR_INVALID_ARG, applicationId);
  {
    std::lock_guard lock(p.mutex);
    if (!p.initialized) return p.record(__func__, ZELB_ERR_FAILED, applicationId);
    p.pushApplication = applicationId;
  }
  return p.record(__func__, ZELB_OK, applicationId);
}

int ZELB_PUSH_GetToken(char* token, uint32_t size) {
  auto& p = platform();
  void* out = static_cast<void*>(token);
  if (auto f = p.forced(__func__)) return p.record(__func__, *f, out, size);
  std::string text;
  {
    std::lock_guard lock(p.mutex);
    if (!p.initialized || p.pushApplication.empty()) return p.record(__func__, ZELB_ERR_FAILED, out, size);
    text = "zelb-push-" + p.pushApplication;
  }
  if (!token || size < text.size() + 1) return p.record(__func__, ZELB_ERR_INVALID_ARG, out, size);
  std::memcpy(token, text.c_str(), text.size() + 1);
  return p.record(__func__, ZELB_OK, out, size);
}

}  // extern "C"
