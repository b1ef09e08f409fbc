// The program's configuration and settings as it loads them at start-up
// (loadConfigs, loadSettings): any text in main.yaml, platform.yaml,
// screens.yaml, textures.yaml, settings-default.yaml and the saved
// settings loads, with every key the program reads present and every
// number a number, or fails the load with its log line; never a crash, a
// hang, a leak or an undefined conversion. A configuration that loads
// builds and draws every screen without a throw (a throw here would stop
// the program's loading or a frame). The input holds the six files
// in that order, separated by NUL bytes (fewer leave the rest missing).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "pool_Config.h"
#include "pool_Screen.h"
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

// Every picture 64 x 32; the pointer sweeps the canvas as the frames go.
class BlankPicture : public pool::UiPicture {
 public:
  glm::vec2 size() const override { return {64.0f, 32.0f}; }
};

class NullCanvas : public pool::ScreenCanvas {
 public:
  void draw(const pool::UiPicture&, glm::vec2, float) override { ++drawn; }
  int32_t language() const override { return 1; }
  bool pointerMode() const override { return true; }
  glm::vec2 pointer() const override { return {float(drawn % 1280), float(drawn % 720)}; }
  glm::vec2 displaySize() const override { return {1280.0f, 720.0f}; }
  int drawn = 0;
};

void drawEveryScreen(const pool::PoolConfig& config) {
  const auto picture = std::make_shared<BlankPicture>();
  const pool::TextureResourceMaker maker = [&](const std::string& name) {
    const pool::YamlNode& entry = config.textures.map.at(name);
    pool::TextureResource resource;
    resource.localized = entry.has_key("localized") && entry.map.at("localized").value == "True";
    resource.slots = {picture, resource.localized ? picture : nullptr};
    return resource;
  };
  NullCanvas canvas;
  for (const char* screen : {"leave", "options", "help", "rules", "about"}) {
    const pool::Screen::Control root =
        pool::makeScreenFromConfig(config.screens[screen]["controls"], config.textures, maker);
    for (int frame = 0; frame < 2; ++frame) pool::drawFromConfig(root, pool::UIFrame{}, canvas);
  }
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
    drawEveryScreen(config);
  }
  pool::PoolConfig settings;
  settings.loadSettings(*storage, dir + "/save", dir + "/");
  return 0;
}
