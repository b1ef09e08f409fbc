// Configuration files in binary form: through loadConfig into a key/value
// configuration whose every key is then read, and parsed as every other
// kind of configuration message.
#include <cstddef>
#include <cstdint>

#include "FuzzConfigSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = tressik_fuzz::privateFolder() + "/config";
  tressik_fuzz::writeInput(path + ".binary", data, size);
  SimpleConfig config(path);
  tressik_fuzz::readEveryKey(config);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  tressik_fuzz::parseAsEveryKind([&](google::protobuf::Message& m) { return configRestore(m, bytes); });
  return 0;
}
