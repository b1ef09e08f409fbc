// Shared by the soccer game's sound tests: a started, headless platform
// whose media channels record what they play (capture mode) and whose
// journal lists every piece handed over and every media event.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FileContents.h"
#include "ScratchFolder.h"
#include "WaitUntil.h"
#include "zelb.h"

namespace tressik_test {

using test_support::readFile;
using test_support::waitUntil;
using test_support::writeFile;

inline void put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
}
inline void put16(std::string& b, uint16_t v) {
  b.push_back(static_cast<char>(v));
  b.push_back(static_cast<char>(v >> 8));
}

// Distinct sample bytes, so a capture shows which sound played.
inline std::string samples(size_t n, int seed) {
  std::minstd_rand generator(static_cast<uint32_t>(seed) + 1);
  std::string s(n, '\0');
  for (auto& byte : s) byte = static_cast<char>(generator() >> 7);
  return s;
}

// A 44.1 kHz stereo 16-bit WAV file of exactly `fileBytes` bytes.
inline std::string wavFile(size_t fileBytes, int seed, std::string* pcmOut = nullptr) {
  const std::string pcm = samples(fileBytes - 44, seed);
  std::string b = "RIFF";
  put32(b, static_cast<uint32_t>(36 + pcm.size()));
  b += "WAVEfmt ";
  put32(b, 16);
  put16(b, 1);
  put16(b, 2);
  put32(b, 44100);
  put32(b, 44100 * 4);
  put16(b, 4);
  put16(b, 16);
  b += "data";
  put32(b, static_cast<uint32_t>(pcm.size()));
  b += pcm;
  if (pcmOut) *pcmOut = pcm;
  return b;
}

class MediaFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    journal = scratch + "/journal.txt";
    setenv("KWTV_HEADLESS", "1", 1);
    setenv("KWTV_MEDIA_CAPTURE", scratch.c_str(), 1);
    setenv("KWTV_JOURNAL", journal.c_str(), 1);
    setenv("KWTV_SAVE_DIR", (scratch + "/save").c_str(), 1);
    unsetenv("KWTV_FORCE");
    unsetenv("KWTV_SCRIPT");
    const ZELB_CALLBACKS_T callbacks{};
    ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &callbacks));
  }
  void TearDown() override {
    ZELB_SYSTEM_Finalize();
    unsetenv("KWTV_MEDIA_CAPTURE");
    unsetenv("KWTV_JOURNAL");
    unsetenv("KWTV_FORCE");
    unsetenv("KWTV_SAVE_DIR");
  }

  // Sizes of the pieces handed to the channel, in order.
  std::vector<int> pieces(int channel) const {
    std::vector<int> out;
    static const std::regex line(R"(ZELB_MEDIA_PlayBuffer\((\d+), [^,]+, (\d+), 0\) -> 0)");
    const std::string text = readFile(journal);
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
      if (std::stoi((*it)[1]) == channel) out.push_back(std::stoi((*it)[2]));
    return out;
  }
  // Media events delivered for the channel, in order.
  std::vector<int> events(int channel) const {
    std::vector<int> out;
    static const std::regex line(R"(=> media\((\d+), (\d+)\))");
    const std::string text = readFile(journal);
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
      if (std::stoi((*it)[1]) == channel) out.push_back(std::stoi((*it)[2]));
    return out;
  }
  // The samples the channel played.
  std::string captured(int channel) const {
    std::string file = readFile(scratch + "/channel" + std::to_string(channel) + ".wav");
    return file.size() >= 44 ? file.substr(44) : std::string();
  }
  std::string writeSound(const std::string& name, const std::string& bytes) const {
    std::string path = scratch + "/" + name;
    writeFile(path, bytes);
    return path;
  }

  const test_scratch::Folder folder{"tressik_media"};
  const std::string scratch = folder.path().string();
  std::string journal;
};

}  // namespace tressik_test
