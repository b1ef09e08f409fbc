// The window of the tests that draw through the pool program's own frame
// (under Xvfb): one platform start, one TV window and one frame that loads
// the generated data inline, with a recorder of its GL calls, for a whole
// test binary. Register it with testing::AddGlobalTestEnvironment.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ScratchFolder.h"
#include "dk_Main.h"
#include "pool_GLRecorder.h"
#include "pool_MainFrame.h"
#include "pool_Options.h"
#include "pool_SteppedClock.h"
#include "zelb.h"

namespace pool {

using pool_test::GLRecorder;

// One platform start, one window, one frame (with its renderer) and one
// recorder for the whole binary: the driver keeps a little memory for
// every context it ever made.
class PictureWindow : public testing::Environment {
 public:
  explicit PictureWindow(std::string folder = "pool_picture_save") : folderName(std::move(folder)) {}

  void SetUp() override {
    static const ZELB_CALLBACKS_T callbacks = {nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(ZELB_SYSTEM_Initialize(0, nullptr, &callbacks), 0);
    int displayId = 0;
    ASSERT_EQ(ZELB_SYSTEM_GetDisplayId(&displayId), 0);
    target = kw_vm_tagRenderTargetInfo();
    target.width = 1280;
    target.height = 720;
    target.targetType = 1;
    target.pSurface = uintptr_t(uint32_t(displayId));
    qv::gl::useSystemGL();
    recorder = std::make_unique<GLRecorder>();
    resetStartOptions();
    durnsey_load_async = false;
    saveFolder = std::make_unique<test_scratch::Folder>(folderName);
    frame = std::make_unique<MainFrame>(&context);
    frame->dataDirectory = std::string(POOL_DATA_DIR) + "/";
    frame->saveDirectory = saveFolder->path().string();
    frame->setClock(clock);
    frame->onCreate();
    ASSERT_TRUE(frame->picture && frame->picture->loaded());
  }
  void TearDown() override {
    frame.reset();
    recorder.reset();
    saveFolder.reset();
    resetStartOptions();
    qv::gl::installFunctions(nullptr);
    ZELB_SYSTEM_Finalize();
  }

  static inline kw_vm_tagRenderTargetInfo target;
  static inline std::unique_ptr<GLRecorder> recorder;
  static inline std::unique_ptr<MainFrame> frame;
  static inline pool_test::SteppedClock clock{10'000'000};
  static inline std::unique_ptr<test_scratch::Folder> saveFolder;

 private:
  std::string folderName;
  ozm_Context context{dk_ApplicationMemoryUser, nullptr};
};

}  // namespace pool
