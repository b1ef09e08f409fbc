// Shared by the archery media tests: a started headless stand-in whose
// media channels record what they play (capture mode) and whose journal
// lists every call, a file system over a scratch data folder, and Ogg
// Vorbis fixtures made with libvorbisenc.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "FileContents.h"
#include "MediaEncode.h"
#include "ScratchFolder.h"
#include "WaitUntil.h"
#include "common/com_Exception.h"
#include "io/io_FileSystem.h"
#include "kwtvMediaManager.h"
#include "zelb.h"

namespace archery_test {

using test_support::readFile;
using test_support::waitUntil;

// A mono tone of `count` samples.
inline std::vector<int16_t> monoTone(uint32_t count, double hertz, uint32_t rate = 22050) {
  std::vector<int16_t> samples(count);
  for (uint32_t i = 0; i < count; ++i)
    samples[i] = static_cast<int16_t>(std::lround(0.6 * 32767.0 * std::sin(2.0 * M_PI * hertz * i / rate)));
  return samples;
}

// What libvorbisfile alone makes of the file: the reference the media path
// must reproduce.
inline std::vector<int16_t> decodeReference(const std::filesystem::path& path) {
  std::vector<int16_t> out;
  OggVorbis_File file;
  if (ov_fopen(path.c_str(), &file) != 0) return out;
  char buffer[4096];
  int section = 0;
  for (;;) {
    const long n = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section);
    if (n <= 0) break;
    const auto* samples = reinterpret_cast<const int16_t*>(buffer);
    out.insert(out.end(), samples, samples + n / 2);
  }
  ov_clear(&file);
  return out;
}

class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(scratch / "data");
    std::filesystem::create_directories(scratch / "capture");
    setenv("KWTV_HEADLESS", "1", 1);
    setenv("KWTV_MEDIA_CAPTURE", (scratch / "capture").c_str(), 1);
    setenv("KWTV_JOURNAL", (scratch / "journal.txt").c_str(), 1);
    setenv("KWTV_SAVE_DIR", (scratch / "save").c_str(), 1);
    setenv("KWTV_FORCE", force().c_str(), 1);
    unsetenv("KWTV_SCRIPT");
    com_Exception::clear();
    const ZELB_CALLBACKS_T callbacks{};
    ASSERT_EQ(ZELB_OK, ZELB_SYSTEM_Initialize(0, nullptr, &callbacks));
    io_FileSystem::create();
    io_FileSystem::get()->mountNative();
    io_FileSystem::get()->setBaseDirectory(io_Path((scratch / "data").c_str()));
  }
  void TearDown() override {
    manager.reset();
    io_FileSystem::destroy();
    ZELB_SYSTEM_Finalize();
    com_Exception::clear();
    for (const char* name : {"KWTV_MEDIA_CAPTURE", "KWTV_JOURNAL", "KWTV_FORCE", "KWTV_SAVE_DIR"}) unsetenv(name);
  }
  // Forced platform results for the whole test.
  virtual std::string force() const { return ""; }

  void startManager() { manager = std::make_unique<kwtvMediaManager>(); }
  // Stops the manager: the platform finalises and the captures are whole.
  void stopManager() { manager.reset(); }

  std::filesystem::path writeOgg(const std::string& name, const std::vector<int16_t>& mono, uint32_t rate = 22050) {
    const std::vector<uint8_t> bytes = zelb_test::encodeOggVorbis(mono, rate, 1);
    const std::filesystem::path path = scratch / "data" / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::string journal() const { return readFile(scratch / "journal.txt"); }

  // Pieces handed to the channel so far.
  int pieces(int channel) const {
    const std::regex line("ZELB_MEDIA_PlayBuffer\\(" + std::to_string(channel) + ", ");
    const std::string text = journal();
    return static_cast<int>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator()));
  }

  // The 16-bit values the channel played.
  std::vector<int16_t> captured(int channel) const {
    const std::string file = readFile(scratch / "capture" / ("channel" + std::to_string(channel) + ".wav"));
    std::vector<int16_t> out;
    if (file.size() <= 44) return out;
    out.resize((file.size() - 44) / 2);
    std::memcpy(out.data(), file.data() + 44, out.size() * 2);
    return out;
  }

  const test_scratch::Folder folder{"archery_media"};
  const std::filesystem::path scratch = folder.path();
  std::unique_ptr<kwtvMediaManager> manager;
};

}  // namespace archery_test
