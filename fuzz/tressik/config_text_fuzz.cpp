// Configuration files in text form: through loadConfig (the ".cfg" form)
// into a key/value configuration whose every key is then read, and parsed
// as every other kind of configuration message.
#include <cstddef>
#include <cstdint>

#include "ConfigFile_internal.h"
#include "FuzzConfigSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = tressik_fuzz::privateFolder() + "/config";
  tressik_fuzz::writeInput(path + ".cfg", data, size);
  SimpleConfig config(path);
  tressik_fuzz::readEveryKey(config);
  const std::string text(reinterpret_cast<const char*>(data), size);
  tressik_fuzz::parseAsEveryKind([&](google::protobuf::Message& m) { return configRestoreText(m, text); });
  return 0;
}
