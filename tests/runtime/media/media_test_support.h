// The runtime a media test runs in: the test runtime with the media
// layer's subsystems, host services and sound-recording extension added,
// and the platform started as the host starts it (system and media
// service), headless.
#pragma once

#include "media_runtime.h"
#include "runtime/media/media_subsystems.h"
#include "runtime/media/sound_record.h"
#include "runtime/platform/tv_platform.h"

namespace media_test {

using runtime_test::Event;
using runtime_test::recorder;
using runtime_test::tag;

class MediaRuntime : public runtime_test::PlatformRuntime {
 protected:
  MediaRuntime() { runtime_test::builtInExtensions = registerSoundRecordExtension; }

  void SetUp() override {
    runtime_test::PlatformRuntime::SetUp();
    if (HasFatalFailure()) return;
    // Again as the host starts it, with the media service.
    ZELB_SYSTEM_Finalize();
    ASSERT_EQ(k7r::initPlatform(0, nullptr), 1);
    ASSERT_TRUE(k7r::isMediaReady());
  }

  void TearDown() override {
    terminateSubsystems(kSubsystemSound | kSubsystemAudio | kSubsystemVideo);
    k7r::finalizePlatform();
    runtime_test::PlatformRuntime::startPlatform();
    runtime_test::PlatformRuntime::TearDown();
  }

  void addLayerServices(HostServices& table) override { addMediaServices(table); }
  void registerLayerSubsystems() override { registerMediaSubsystems(); }
};

}  // namespace media_test
