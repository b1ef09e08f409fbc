// A media test's capture folder: the stand-in writes there what it was fed
// (media.txt, channel<N>.fed) instead of playing to a device.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media_test_support.h"
#include "runtime/storage/file_system.h"

namespace media_test {

class CapturedMedia : public MediaRuntime {
 protected:
  std::filesystem::path folder_;

  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("qv-media-" + std::to_string(getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    setenv("KWTV_MEDIA_CAPTURE", folder_.c_str(), 1);
    MediaRuntime::SetUp();
  }

  void TearDown() override {
    MediaRuntime::TearDown();
    unsetenv("KWTV_MEDIA_CAPTURE");
    std::filesystem::remove_all(folder_);
  }

  std::string readCaptured(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The lines of media.txt that begin with the word.
  std::vector<std::string> logLines(const std::string& word) const {
    std::istringstream in(readCaptured("media.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(word + " ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  // Yields (as the pump does) until the condition holds; false after 20 s.
  template <typename Condition>
  static bool pumpUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      hostServices().audioPoll();
      hostServices().videoPump();
      usleep(2000);
    }
    return true;
  }
};

// A PCM WAV file of count 16-bit mono samples at 8000 Hz.
inline std::vector<uint8_t> wavFile(uint32_t count) {
  std::vector<uint8_t> out;
  auto text = [&](const char* t) { out.insert(out.end(), t, t + 4); };
  auto word = [&](uint32_t v, int bytes) {
    for (int at = 0; at < bytes; ++at) out.push_back(static_cast<uint8_t>(v >> (8 * at)));
  };
  text("RIFF");
  word(36 + count * 2, 4);
  text("WAVE");
  text("fmt ");
  word(16, 4);
  word(1, 2);
  word(1, 2);
  word(8000, 4);
  word(16000, 4);
  word(2, 2);
  word(16, 2);
  text("data");
  word(count * 2, 4);
  for (uint32_t at = 0; at < count; ++at) word(static_cast<uint16_t>((at * 37) & 0x3FFF), 2);
  return out;
}

// A media test that plays from runtime paths: rom:// is a scratch folder
// beside the captures.
template <class Media>
class RomFiles : public Media {
 protected:
  void SetUp() override {
    Media::SetUp();
    if (this->HasFatalFailure()) return;
    k7r::registerStorageSubsystems();
    this->start(k7r::kSubsystemFile);
    rom_ = this->folder_ / "rom";
    std::filesystem::create_directories(rom_);
    k7r::setDriveRoot("rom://", rom_.c_str());
  }
  void writeRom(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(rom_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path rom_;
};

}  // namespace media_test
