// Game data reaches the archery code through the typed big-endian stream
// over a byte array: any bytes, read as a record of typed fields chosen by
// the input, must give values or the error flag, never a read outside the
// array. Once the flag is set every typed read gives 0 and leaves the
// stream alone.
#include <cstdint>
#include <cstdlib>

#include "common/com_ByteArray.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "midp/com_parseInt.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_String.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  com_Exception::clear();
  // The first byte picks the fields: each pair of bits one of four reads.
  const uint8_t plan = data[0];
  com_Ref<com_ByteArray> bytes(com_ByteArray::create(data + 1, static_cast<int32_t>(size - 1)));
  com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(bytes.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
  for (int round = 0; round < 64 && !in->hasError(); ++round) {
    switch ((plan >> ((round % 4) * 2)) & 3) {
      case 0: {
        com_Ref<mid_String> text;
        in->readUTF(text.slot());
        if (text.get() != nullptr) com_parseInt(text.get());
        break;
      }
      case 1:
        in->readInt();
        in->readShort();
        in->readUnsignedByte();
        break;
      case 2:
        in->readLong();
        in->readDouble();
        in->readFloat();
        in->readChar();
        break;
      case 3: {
        int32_t length = in->readUnsignedShort() % 64;
        com_Ref<com_ByteArray> chunk(com_ByteArray::create(length));
        if (chunk.get() != nullptr) in->readFully(chunk.get(), 0, length);
        in->skipBytes(in->readByte());
        break;
      }
    }
  }
  if (in->hasError() && (in->readInt() != 0 || in->readLong() != 0)) std::abort();
  com_Exception::clear();
  return 0;
}
