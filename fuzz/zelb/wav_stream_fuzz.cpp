// Programs hand the media channels any bytes, cut anywhere: the WAV reader
// must never read past what it was given, and must give the same samples
// (or the same refusal) whatever the piece boundaries.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "MediaDecode.h"
#include "MediaWav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the piece size, the rest is the stream.
  const size_t piece = 1 + data[0] % 64;
  const uint8_t* stream = data + 1;
  const size_t length = size - 1;

  zelb::media::WavStreamParser whole;
  std::vector<uint8_t> wholePcm;
  const bool wholeOk = whole.feed(stream, length, wholePcm);

  zelb::media::WavStreamParser pieces;
  std::vector<uint8_t> piecePcm;
  bool piecesOk = true;
  for (size_t at = 0; at < length && piecesOk; at += piece) {
    const size_t n = length - at < piece ? length - at : piece;
    // A copy of exactly the piece, so a read past it is caught.
    std::vector<uint8_t> copy(stream + at, stream + at + n);
    piecesOk = pieces.feed(copy.data(), copy.size(), piecePcm);
  }
  if (wholeOk != piecesOk) std::abort();
  if (wholeOk && wholePcm != piecePcm) std::abort();
  if (whole.hasFormat() && !zelb::media::playableFormat(whole.format())) std::abort();

  (void)zelb::media::sniff(stream, length);
  return 0;
}
