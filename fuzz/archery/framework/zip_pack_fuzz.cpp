// Zip packs are read from the data folder: mount arbitrary bytes as a pack,
// then open every entry it lists and read it to the end in uneven pieces.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/com_Ref.h"
#include "io/io_FileStream.h"
#include "io/io_FileSystem.h"
#include "io/io_ZipFS.h"
#include "support/MemoryFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  io_FileSystem::create();
  io_FileSystem* fileSystem = io_FileSystem::get();
  fileSystem->setBaseDirectory(io_Path("/p"));
  {
    com_Ref<archery_test::MemorySource> source(new archery_test::MemorySource());
    source->put("/p/pack.zip", std::string(reinterpret_cast<const char*>(data), size));
    fileSystem->mount(source.get());
    com_Ref<io_ZipFS> pack(new io_ZipFS());
    if (pack->openPack(fileSystem, io_Path("/p/pack.zip"))) {
      uint8_t buffer[1500];
      for (int32_t i = 0; i < pack->entryCount(); ++i) {
        io_Path path("/p/");
        const char* name = pack->entry(i).name;
        if (name[0] == '\0') continue;
        path.append(name);
        com_Ref<io_FileStream> stream;
        pack->open(stream.slot(), path);
        if (!stream) continue;
        const int32_t length = stream->length();
        int32_t total = 0;
        for (int32_t piece = 1; total <= length; piece = piece * 3 % 1499 + 1) {
          const int32_t n = stream->read(buffer, piece);
          if (n <= 0) break;
          total += n;
        }
        // An entry never yields more than its stated length.
        if (total > length) __builtin_trap();
      }
    }
  }
  io_FileSystem::destroy();
  return 0;
}
