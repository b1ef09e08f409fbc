// Sound effects are Ogg Vorbis files from the data folder: arbitrary bytes
// go through libvorbisfile's memory callbacks into the decoder, which is
// then read to the end in pieces, rewound and read again, as a looping
// effect's refill does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/com_Ref.h"
#include "kwtv_VorbisDecoder.h"
#include "support/MemoryFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
  com_Ref<archery_test::MemoryStream> stream(new archery_test::MemoryStream(bytes, nullptr));
  kwtv_VorbisDecoder decoder(stream.get());
  stream.reset();
  int16_t piece[1024];
  for (int pass = 0; pass < 2; ++pass) {
    // Bounded: a fuzzed stream may claim any length.
    for (int i = 0; i < 64; ++i)
      if (decoder.decode(piece, 1 + (i * 397) % 1024) == 0) break;
    decoder.rewind();
  }
  return 0;
}
