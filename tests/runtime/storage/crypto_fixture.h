// A started Crypto subsystem with the loader heap, and the calling thread
// recording errors as a game thread does.
#pragma once

#include <gtest/gtest.h>

#include "../kernel/service_test_support.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/service_table.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/storage/crypto.h"
#include "runtime/storage/file_system.h"

using namespace k7r;

class CryptoTest : public ::testing::Test {
 protected:
  service_test::ScopedServices services_;

  void SetUp() override {
    registerStorageSubsystems();
    ASSERT_EQ(initSubsystems(kSubsystemCrypto), 0);
    ASSERT_TRUE(isSubsystemInitialised(kSubsystemCrypto));
    ASSERT_EQ(initLoaderHeap(), 0);
    createThreadState();
    ASSERT_NE(getThreadState(), nullptr);
    resumeErrorRecording();
  }
  void TearDown() override {
    destroyThreadState();
    terminateSubsystems(kAllSubsystems);
    terminateLoaderHeap();
    resetStateBlocks();
  }
  // The crypto code and its severity; clears the code.
  static int32_t takeError(int32_t* severity = nullptr) {
    if (severity != nullptr) *severity = getThreadState()->errorSlots[kErrorIndexCrypto].severity;
    return takeCryptoError();
  }
};
