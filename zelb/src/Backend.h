// Where the stand-in's picture and input live: an X11 window, or nothing
// (headless). The platform code never knows which one runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Event.h"

namespace zelb {

class Backend {
 public:
  // Input that the backend receives; called on the backend's own thread.
  using InputSink = std::function<void(Event)>;

  virtual ~Backend() = default;
  virtual const char* name() const = 0;
  virtual bool open(uint16_t width, uint16_t height, const std::string& title, InputSink sink) = 0;
  // After close returns, the sink is not called any more.
  virtual void close() = 0;
  virtual int32_t displayId() const = 0;
  virtual bool resize(uint16_t width, uint16_t height) = 0;
  // Writes the window's picture to `path` as PNG; false with `error` set
  // when there is no picture or the file cannot be written.
  virtual bool screenshot(const std::string& path, std::string& error) = 0;
};

// The id that GetDisplayId answers without a window.
constexpr int32_t kHeadlessDisplayId = ZELB_HEADLESS_DISPLAY_ID;

std::unique_ptr<Backend> makeHeadlessBackend();
// Null in builds without X11.
std::unique_ptr<Backend> makeX11Backend();

}  // namespace zelb
