// The raster-font reader on bytes from outside (.rf2 files of the game's
// data): any bytes build a font or are refused with the engine's own
// exception, never crash, hang or leak. A font that loads is laid out and
// turned into renderables with every glyph it has.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ozm_Error.h"
#include "qv_RasterFont.h"
#include "qv_RasterText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  try {
    boost::intrusive_ptr<qv::RasterFontImpl> font = qv::loadRasterFont(data, uint32_t(size));
    // Every code of the file as text, with blanks and a newline between,
    // wrapped at a width taken from the file.
    std::vector<int16_t> text;
    for (size_t at = 16; at + 20 <= size && text.size() < 600; at += 20) {
      text.push_back(int16_t(uint16_t(data[at]) | uint16_t(data[at + 1]) << 8));
      text.push_back(text.size() % 7 == 0 ? 10 : 32);
    }
    auto node = qv::makeObject<qv::RasterTextImpl>();
    node->setFont(0, font, -1);
    node->setFont(1, font, 0x7F00FF00);
    node->setWrapWidth(size > 8 ? int32_t(data[8]) : 0);
    node->setAlignment(size > 9 ? int32_t(data[9]) : 9);
    node->setText(text.data(), int32_t(text.size()));
    volatile int32_t sink = node->getWidth() + node->getHeight() + node->getRenderableCount();
    (void)sink;
  } catch (const ozm::Exception&) {
  }
  return 0;
}
