// The sound service on the real media path: the shell's media manager and
// 3-D audio over the headless stand-in in capture mode. The effect files
// are rendered and encoded as Ogg Vorbis by soundwriter's libraries.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MediaTest.h"
#include "ap_Settings.h"
#include "ap_Sounds.h"
#include "common/com_Cast.h"
#include "common/com_Ref.h"
#include "io/io_FileSource.h"
#include "io/io_FileSystem.h"
#include "kwtvAmmsManager.h"
#include "kwtv_MMAPIPlayer.h"
#include "midp/FakePlatform.h"
#include "midp/mid_Random.h"
#include "qv_OggWriter.h"
#include "qv_SoundWriter.h"
#include "support/MemoryFiles.h"

namespace {

// Remembers every path asked of the file system, then lets the sources
// below answer.
class RecordingSource : public io_FileSource {
 public:
  void open(io_FileStream** out, io_Path& path) override {
    opened.push_back(archery_test::narrowPath(path));
    com_clear(out);
    if (parent() != nullptr) parent()->open(out, path);
  }
  bool exists(io_Path& path) override { return parent() != nullptr && parent()->exists(path); }
  std::vector<std::string> opened;
};

class StandInPlatform : public FakePlatform {
 public:
  StandInPlatform(mid_MediaManager* media, mid_AmmsManager* amms) : m_media(media), m_amms(amms) {}
  mid_MediaManager* getMediaManager() override { return m_media; }
  mid_AmmsManager* getAmmsManager() override { return m_amms; }

 private:
  mid_MediaManager* m_media;
  mid_AmmsManager* m_amms;
};

class SoundsOnTheStandIn : public archery_test::MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    // A 440 Hz click with a short noise burst, longer than the effect's
    // 185 ms so that several pieces are played.
    std::vector<qvtool::SoundDesc> descs;
    std::string error;
    ASSERT_TRUE(
        qvtool::parseSounds("sound Click.wav rate=22050 length=0.6\n"
                            "tone freq=440 amp=0.6 attack=0.01 release=0.05\n"
                            "noise amp=0.2 length=0.05 seed=3 lowpass=0.5\n",
                            descs, error))
        << error;
    const std::vector<uint8_t> bytes = qvtool::writeOggVorbis(qvtool::renderSound(descs.at(0)), descs.at(0).rate);
    std::ofstream(scratch / "data" / "Click.ogg", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    com_Ref<RecordingSource> recorder(new RecordingSource());
    opens = recorder.get();
    io_FileSystem::get()->mount(recorder.get());
    startManager();
    amms = std::make_unique<kwtvAmmsManager>();
    platform = std::make_unique<StandInPlatform>(manager.get(), amms.get());
    settings = com_Ref<ap_Settings>(new ap_Settings());
    random = com_Ref<mid_Random>(new mid_Random(7));
    sounds = com_Ref<ap_SoundImpl>(new ap_SoundImpl(settings.get(), random.get()));
  }
  void TearDown() override {
    sounds.reset();
    random.reset();
    settings.reset();
    platform.reset();
    amms.reset();
    MediaTest::TearDown();
  }
  kwtv_MMAPIPlayerSound* click() {
    mid_MMAPIPlayer* player = sounds->effects().player(68);
    if (!com_isInstance<kwtv_MMAPIPlayerSound>(player)) return nullptr;
    return static_cast<kwtv_MMAPIPlayerSound*>(static_cast<mid_Object*>(com_referencedOf(player)));
  }
  // Plays until the channel has handed out a few pieces, then ends the
  // service and the manager so that the capture is whole.
  std::vector<int16_t> playedOn(int32_t channel) {
    EXPECT_TRUE(archery_test::waitUntil([&] { return pieces(channel) >= 3; }));
    sounds.reset();
    stopManager();
    return captured(channel);
  }

  RecordingSource* opens = nullptr;
  std::unique_ptr<kwtvAmmsManager> amms;
  std::unique_ptr<StandInPlatform> platform;
  com_Ref<ap_Settings> settings;
  com_Ref<mid_Random> random;
  com_Ref<ap_SoundImpl> sounds;
};

TEST_F(SoundsOnTheStandIn, TheClickOpensItsOggAndSoundsOnAChannel) {
  // Id 68 is preloaded: its player opened the file when the service was
  // made.
  bool clickOpened = false;
  for (const std::string& path : opens->opened)
    clickOpened = clickOpened || (path.size() >= 10 && path.compare(path.size() - 10, 10, "/Click.ogg") == 0);
  EXPECT_TRUE(clickOpened);
  ASSERT_NE(click(), nullptr);
  EXPECT_TRUE(click()->hasDecoder());
  const int32_t handle = sounds->play(68, 68);
  ASSERT_GE(handle, 0);
  const int32_t channel = click()->getChannelId();
  ASSERT_GE(channel, 1);
  const std::vector<int16_t> played = playedOn(channel);
  int32_t loud = 0;
  for (int16_t s : played) loud += s > 1000 || s < -1000 ? 1 : 0;
  EXPECT_GT(loud, 1000);
}

TEST_F(SoundsOnTheStandIn, AnEffectOnTheRightIsLouderOnTheRight) {
  const float right[3] = {5, 0, 0};
  ASSERT_GE(sounds->playAtPosition(68, 68, right), 0);
  ASSERT_NE(click(), nullptr);
  EXPECT_GT(click()->getRightGain(), click()->getLeftGain());
  EXPECT_GT(click()->getRightGain(), 0.0f);
  const int32_t channel = click()->getChannelId();
  ASSERT_GE(channel, 1);
  const std::vector<int16_t> played = playedOn(channel);
  ASSERT_GT(played.size(), 4096u);
  int64_t left = 0;
  int64_t rightSum = 0;
  for (std::size_t i = 0; i + 1 < played.size(); i += 2) {
    left += std::abs(played[i]);
    rightSum += std::abs(played[i + 1]);
  }
  EXPECT_GT(rightSum, 0);
  EXPECT_GT(rightSum, left);
}

}  // namespace
