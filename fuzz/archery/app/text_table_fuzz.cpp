// Text tables ("/lang_<language>.res"): the resource service's start-up
// reads any bytes as the English table, checks the markup of every text
// and hands them out; a table it keeps must give back what it counted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ap_RES.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "io/io_FileSystem.h"
#include "midp/mid_String.h"
#include "midp/mid_System.h"
#include "support/MemoryFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  com_Ref<archery_test::MemorySource> source = archery_test::mountDataFolder();
  source->put("/data/lang_en.res", std::string(reinterpret_cast<const char*>(data), size));
  ap_RES::init(1280, 720);
  const int32_t count = ap_RES::getTextCount();
  if (count < 0 || static_cast<std::size_t>(count) > size / 2) std::abort();
  for (int32_t id = 0; id < count; ++id) {
    com_Ref<mid_String> text;
    ap_RES::getText(text.slot(), id);
    if (text) ap_RES::checkMarkup(id + 1, text.get());
  }
  com_Ref<mid_String> name;
  ap_RES::getResName(name.slot(), 3);
  if (!name || !name->equals(u"/txt_eu")) std::abort();
  ap_RES::release();
  source.reset();
  io_FileSystem::destroy();
  com_Exception::clear();
  return 0;
}
