// Socket addresses from games: a 268-byte record as a game may fill it
// (unterminated paths, any flags) is formatted, and dotted text is parsed
// and written back.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/kernel/config.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/storage/file_system.h"
#include "runtime/storage/sockets.h"

using namespace k7r;

// Feeds the same bytes to the socket address code first as a raw record and then as dotted text,
// and traps when a result breaks its rule. The subsystems are initialised on the first call and
// stay up for the later ones. An address that parses must survive being written out and parsed
// again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    registerStorageSubsystems();
    setSubsystemOperations(kSubsystemConfig, {initConfig, terminateConfig});
    if (initSubsystems(kSubsystemConfig | kSubsystemSocket) != 0) std::abort();
    started = true;
  }
  if (size > 1024) return 0;
  SocketAddress address;
  std::memset(&address, 0, sizeof address);
  std::memcpy(&address, data, size < sizeof address ? size : sizeof address);
  const char* text = formatSocketAddress(&address);
  if (text != address.text || strnlen(text, sizeof address.text) >= 128) __builtin_trap();

  const std::string dotted(reinterpret_cast<const char*>(data), size);
  uint32_t parsed = 0;
  if (textToAddress(&parsed, dotted.c_str()) == 0) {
    char back[16];
    if (addressToText(parsed, back, sizeof back) == nullptr) __builtin_trap();
    uint32_t again = 0;
    if (textToAddress(&again, back) != 0 || again != parsed) __builtin_trap();
  }
  // The first byte picks a buffer size from 0 to 19, so 47 gives 7; a text written must fit that
  // size together with its terminator.
  const uint32_t room = size > 0 ? data[0] % 20 : 0;
  char small[20];
  char* written = addressToText(parsed, small, room);
  if (written != nullptr && std::strlen(written) >= room) __builtin_trap();
  return 0;
}
