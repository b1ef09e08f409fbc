// The stereo views take their projection method from a text of tokens.
// Any text must be read to its end: no read past it, no endless loop, and
// the selection is always one of the two methods.
#include <cstdint>
#include <string>

#include "kw_hal_m3g_OpenGLES.h"
#include "ozm_Log.h"
#include "ozm_Output.h"
#include "qv_s3d_ViewRenderManager.h"

namespace {

// Drops the "type set to" lines.
class DiscardedLog : public ozm_Output {
 public:
  DiscardedLog() {
    m_bufferBegin = m_buffer;
    m_current = m_buffer;
    m_bufferEnd = m_buffer + sizeof m_buffer;
  }
  void flush() override { m_current = m_bufferBegin; }
  void overflow() override { flush(); }

 private:
  char m_buffer[256];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DiscardedLog log;
  static ozm_Context context(0, nullptr);
  static qv::s3d::ViewRenderManager* manager = [] {
    ozm_Log::setCustomLogOutput(&log);
    // The TV's stereo mode is on: the manager installs side by side and
    // needs no renderer until a frame is drawn.
    kw_hal_m3g_stereo3d_enable(1);
    auto* m = new qv::s3d::ViewRenderManager();
    m->init(&context, nullptr, qv::makeObject<qv::s3d::MainRenderViewImpl>());
    return m;
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  manager->readArgs(text.c_str());
  auto* setup = dynamic_cast<qv::s3d::BaseViewSetup*>(manager->getSetup());
  if (setup == nullptr) __builtin_trap();
  const qv::s3d::ProjectionMethod* method = setup->getProjectionMethod();
  if (method != &setup->getToeIn() && method != &setup->getOffAxis()) __builtin_trap();
  return 0;
}
