// The statistics record of save slot 2: any bytes through the record's
// readers. Whatever they keep must hold the records' limits, and what they
// save must load again, and settle to the same bytes. (The saved bytes need
// not equal the input: booleans read any non-zero byte as true, texts are
// re-encoded and the seen sets come back in slot order.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ap_Statistics.h"
#include "common/ap_HashContainer.h"
#include "common/com_ByteArray.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"

namespace {

std::vector<uint8_t> saved(const ap_Statistics* records) {
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(32));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  records->writeRecords(out.get());
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  return std::vector<uint8_t>(array->data(), array->data() + array->length());
}

bool load(ap_Statistics* records, const uint8_t* data, std::size_t size) {
  com_Ref<com_ByteArray> array(com_ByteArray::create(data, static_cast<int32_t>(size)));
  com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
  return records->readRecords(in.get());
}

void checkLimits(const ap_Statistics* records) {
  for (int32_t i = 0; i < ap_Statistics::LevelCount; ++i) {
    const ap_Statistics::Level& level = records->getLevel(i);
    if (level.locked > 1 || level.bestScore < 0 || level.bestTime < 0) std::abort();
    if (level.seen == nullptr || level.seen->used() > ap_Statistics::SeenCapacity) std::abort();
  }
  for (int32_t i = 0; i < ap_Statistics::HallOfFameRows; ++i)
    if (records->getRow(i).score < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size > 65000) return 0;
  com_Exception::clear();
  {
    com_Ref<ap_Statistics> records(new ap_Statistics());
    const bool good = load(records.get(), data, size);
    checkLimits(records.get());
    const std::vector<uint8_t> first = saved(records.get());
    com_Ref<ap_Statistics> again(new ap_Statistics());
    if (!load(again.get(), first.data(), first.size())) std::abort();
    // A text read with a zero character in it is cut there when it is read
    // back (the stream ends its texts at a zero byte), so the saved form
    // settles after one more load.
    const std::vector<uint8_t> second = saved(again.get());
    com_Ref<ap_Statistics> third(new ap_Statistics());
    if (!load(third.get(), second.data(), second.size())) std::abort();
    if (saved(third.get()) != second) std::abort();
    // A record of the current version that was accepted keeps its version.
    if (good && size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == ap_Statistics::Version &&
        (first.size() < 4 || first[3] != ap_Statistics::Version))
      std::abort();
  }
  com_Exception::clear();
  return 0;
}
