/*
 * Provides the backend without a window: opening and resizing succeed with no effect, the input
 * sink is dropped so no input comes from here, and screenshots fail with a message. Without X11 it
 * also supplies the null X11 factory.
 */
#include "Backend.h"

namespace zelb {
namespace {

class HeadlessBackend final : public Backend {
 public:
  const char* name() const override { return "headless"; }
  bool open(uint16_t, uint16_t, const std::string&, InputSink) override { return true; }
  void close() override {}
  int32_t displayId() const override { return kHeadlessDisplayId; }
  bool resize(uint16_t, uint16_t) override { return true; }
  bool screenshot(const std::string&, std::string& error) override {
    error = "headless: there is no window to capture";
    return false;
  }
};

}  // namespace

std::unique_ptr<Backend> makeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

#ifndef ZELB_WITH_X11
std::unique_ptr<Backend> makeX11Backend() { return nullptr; }
#endif

}  // namespace zelb
