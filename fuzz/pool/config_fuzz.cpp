// The program's configuration and settings as it loads them at start-up
// (loadConfigs, loadSettings): any text in main.yaml, platform.yaml,
// screens.yaml, textures.yaml, settings-default.yaml and the saved
// settings loads, with every key the program reads present and every
// number a number, or fails the load with its log line; never a crash, a
// hang, a leak or an undefined conversion. The input holds the six files
// in that order, separated by NUL bytes (fewer leave the rest missing).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "pool_Config.h"
#include "qv_Storage.h"

namespace {

const char* const kFiles[] = {"main.yaml",     "platform.yaml",         "screens.yaml",
                              "textures.yaml", "settings-default.yaml", "save/settings"};

std::string folder() {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string path = std::string(base) + "/poolfuzz-config-" + std::to_string(getpid());
  mkdir(path.c_str(), 0700);
  mkdir((path + "/save").c_str(), 0700);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = folder();
  size_t at = 0;
  for (const char* name : kFiles) {
    const std::string path = dir + "/" + name;
    std::remove(path.c_str());
    if (at > size) continue;
    const void* end = std::memchr(data + at, 0, size - at);
    const size_t length = end != nullptr ? size_t(static_cast<const uint8_t*>(end) - (data + at)) : size - at;
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
      if (length > 0) std::fwrite(data + at, 1, length, out);
      std::fclose(out);
    }
    at += length + 1;
  }
  boost::intrusive_ptr<qv::StorageImpl> storage = qv::StorageImpl::instance();
  pool::PoolConfig config;
  if (config.loadConfigs(*storage, dir + "/")) {
    volatile float sink = config.values.ball_radius_scale + config.values.text_opacity;
    (void)sink;
  }
  pool::PoolConfig settings;
  settings.loadSettings(*storage, dir + "/save", dir + "/");
  return 0;
}
