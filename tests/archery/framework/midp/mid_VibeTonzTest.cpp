/*
 * Checks that mid_VibeTonz forwards its calls to a vibration device and which device it picks. A
 * device can be handed to the constructor; otherwise the platform object's device is used, then
 * the one set through setPlatformDevice. With none of these, the built-in device answers zero.
 * Mock devices record the calls and supply the answers.
 */
#include "midp/mid_VibeTonz.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "FrameworkTest.h"
#include "midp/kwtvVibrationDevice.h"
#include "midp/mid_VibrationDevice.h"

namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgPointee;

class MockDevice : public mid_VibrationDevice {
 public:
  MOCK_METHOD(int32_t, getDeviceCount, (), (override));
  MOCK_METHOD(int32_t, openDevice, (int32_t, int32_t*), (override));
  MOCK_METHOD(void, closeDevice, (int32_t), (override));
  MOCK_METHOD(int32_t, loadEffect, (const mid_String*, int32_t*), (override));
  MOCK_METHOD(void, unloadEffect, (int32_t), (override));
  MOCK_METHOD(int32_t, getEffectCount, (int32_t), (override));
  MOCK_METHOD(int32_t, playEffect, (int32_t, int32_t, int32_t, int32_t*, int32_t), (override));
  MOCK_METHOD(void, stopEffect, (int32_t, int32_t), (override));
  MOCK_METHOD(void, stopAllEffects, (int32_t), (override));
};

class VibeTonz : public FrameworkTest {
 protected:
  // The device pointer is static and, in tests that set it, refers to a mock local to the test
  // body, which is already destroyed here. Resetting it keeps later tests from calling through it.
  void TearDown() override {
    mid_VibeTonz::setPlatformDevice(nullptr);
    FrameworkTest::TearDown();
  }
};

TEST_F(VibeTonz, EveryOperationPassesToTheDeviceWithItsArguments) {
  MockDevice device;
  com_Ref<mid_VibeTonz> vibe(new mid_VibeTonz(&device));
  com_Ref<mid_String> file = makeString(u"/clk.ivt");
  int32_t handle = -1;
  int32_t data = 0;
  int32_t playing = 0;
  EXPECT_CALL(device, getDeviceCount()).WillOnce(Return(2));
  // Matching on &handle demands that the caller's own pointer reaches the device, so the 7 written
  // there is what later calls pass on.
  EXPECT_CALL(device, openDevice(1, &handle)).WillOnce(DoAll(SetArgPointee<1>(7), Return(0)));
  EXPECT_CALL(device, loadEffect(file.get(), &data)).WillOnce(DoAll(SetArgPointee<1>(11), Return(0)));
  EXPECT_CALL(device, getEffectCount(11)).WillOnce(Return(3));
  // A negative result must come back unchanged, even though a playing handle of 5 is delivered
  // with it.
  EXPECT_CALL(device, playEffect(7, 11, 2, &playing, 0)).WillOnce(DoAll(SetArgPointee<3>(5), Return(-4)));
  EXPECT_CALL(device, stopEffect(7, 5));
  EXPECT_CALL(device, stopAllEffects(7));
  EXPECT_CALL(device, unloadEffect(11));
  EXPECT_CALL(device, closeDevice(7));

  EXPECT_EQ(vibe->getDeviceCount(), 2);
  EXPECT_EQ(vibe->openDevice(1, &handle), 0);
  EXPECT_EQ(vibe->loadEffect(file.get(), &data), 0);
  EXPECT_EQ(vibe->getEffectCount(data), 3);
  EXPECT_EQ(vibe->playEffect(handle, data, 2, &playing, 0), -4);
  vibe->stopEffect(handle, playing);
  vibe->stopAllEffects(handle);
  vibe->unloadEffect(data);
  vibe->closeDevice(handle);
}

TEST_F(VibeTonz, TheTvDeviceHasNoDevicesAndAnswersZero) {
  com_Ref<mid_VibeTonz> vibe(new mid_VibeTonz());
  // The outputs start at -1 and 9 to show that this device returns 0 without writing to them.
  int32_t handle = -1;
  int32_t playing = 9;
  EXPECT_EQ(vibe->getDeviceCount(), 0);
  EXPECT_EQ(vibe->openDevice(0, &handle), 0);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(vibe->playEffect(handle, 1, 0, &playing, 0), 0);
  EXPECT_EQ(playing, 9);
  EXPECT_EQ(vibe->getEffectCount(1), 0);
  vibe->stopAllEffects(handle);
}

TEST_F(VibeTonz, DefaultConstructionTakesThePlatformDevice) {
  MockDevice device;
  mid_VibeTonz::setPlatformDevice(&device);
  com_Ref<mid_VibeTonz> vibe(new mid_VibeTonz());
  EXPECT_CALL(device, getDeviceCount()).WillOnce(Return(1));
  EXPECT_EQ(vibe->getDeviceCount(), 1);
}

TEST_F(VibeTonz, ThePlatformObjectsDeviceComesBeforeTheOneNamedAtStart) {
  MockDevice named;
  MockDevice platformDevice;
  mid_VibeTonz::setPlatformDevice(&named);
  FakePlatform platform;
  // Both sources now offer a device, and any call reaching named fails the test.
  platform.vibration = &platformDevice;
  com_Ref<mid_VibeTonz> vibe(new mid_VibeTonz());
  EXPECT_CALL(platformDevice, getDeviceCount()).WillOnce(Return(2));
  EXPECT_CALL(named, getDeviceCount()).Times(0);
  EXPECT_EQ(vibe->getDeviceCount(), 2);
}

}  // namespace
