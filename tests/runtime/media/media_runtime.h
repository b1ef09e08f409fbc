// The runtime a test of the media layer or a layer above runs in: the
// stand-in started headless (without callbacks), the kernel's and display's
// subsystems registered, with the built-in extensions a layer gives
// (builtInExtensions), the calling thread a game thread of a running game
// with Config, Callbacks, Timer and Ext running. A test sets what a start
// reads, then starts its subsystems. Events the game would get are recorded
// from the callback queue. The layers' tests add their subsystems and
// services (addLayerServices, registerLayerSubsystems).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "../kernel/service_test_support.h"
#include "runtime/display/display_subsystems.h"
#include "runtime/kernel/callbacks.h"
#include "runtime/kernel/config.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/kernel/thread_core.h"
#include "zelb.h"

using namespace k7r;

namespace runtime_test {

// What the game's callbacks were handed: subsystem's event id and the
// event's data words, in delivery order.
struct Event {
  int32_t id;
  std::vector<int32_t> words;
  bool operator==(const Event&) const = default;
};

inline void PrintTo(const Event& event, std::ostream* out) {
  *out << "(" << event.id << ":";
  for (int32_t word : event.words) *out << " " << word;
  *out << ")";
}

inline std::vector<Event> delivered;
inline int32_t eventDataSize = 0;
inline int32_t displayRotation = 0;
inline std::vector<std::string> volumeChanges;

// Game callbacks: (event data, user data). The user data is the event id
// and the data's size in bytes.
inline uint64_t recordEvent(uintptr_t data, uintptr_t userData, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  const int32_t id = static_cast<int32_t>(userData >> 8);
  const uint32_t size = static_cast<uint32_t>(userData & 0xFF);
  Event event{id, {}};
  for (uint32_t at = 0; at + 4 <= size; at += 4) {
    int32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(data) + at, 4);
    event.words.push_back(word);
  }
  if (size == 2) {
    uint16_t half = 0;
    std::memcpy(&half, reinterpret_cast<const void*>(data), 2);
    event.words.push_back(half);
  }
  delivered.push_back(event);
  return 0;
}

inline void* recorder() { return reinterpret_cast<void*>(recordEvent); }
inline void* tag(int32_t id, uint32_t size) {
  return reinterpret_cast<void*>((static_cast<uintptr_t>(id) << 8) | size);
}

// What the registry's start registers; the extensions' tests set the
// built-in extensions.
inline void (*builtInExtensions)() = nullptr;
inline void registerBuiltIns() {
  if (builtInExtensions != nullptr) builtInExtensions();
}

class PlatformRuntime : public ::testing::Test {
 protected:
  static constexpr uint32_t kBase = kSubsystemConfig | kSubsystemCallbacks | kSubsystemTimer | kSubsystemExt;

  service_test::ScopedServices services_;

  void SetUp() override {
    delivered.clear();
    displayRotation = 0;
    volumeChanges.clear();
    services_.set(&HostServices::registerBuiltInExtensions, registerBuiltIns);
    services_.set(&HostServices::displayRotation, [] { return displayRotation; });
    services_.set(&HostServices::setMasterVolume, [](int32_t player, int32_t volume) {
      volumeChanges.push_back(std::to_string(player) + " " + std::to_string(volume));
    });
    HostServices table = services_.table();
    addLayerServices(table);
    services_.reset(table);
    setenv("KWTV_HEADLESS", "1", 1);
    startPlatform();
    registerKernelSubsystems();
    registerDisplaySubsystems();
    registerLayerSubsystems();
    ASSERT_EQ(initLoaderHeap(), 0);
    ASSERT_EQ(initSubsystems(0), 0);
    createThreadState();
    ASSERT_NE(getThreadState(), nullptr);
    ASSERT_EQ(initSubsystems(kBase), 0);
    getDeviceState()->gameRunning = 1;
    resumeErrorRecording();
  }

  void TearDown() override {
    // The extensions' platform callbacks (a pad plugged in) reach the game
    // thread's record until the extensions have ended and given up their
    // registrations; only then may the record go.
    terminateSubsystems(kSubsystemExt);
    getDeviceState()->gameRunning = 0;
    suspendErrorRecording();
    destroyThreadState();
    terminateSubsystems(kAllSubsystems | kSubsystemDevice);
    terminateLoaderHeap();
    resetStateBlocks();
    finalizePlatform();
    unsetenv("KWTV_FORCE");
    unsetenv("KWTV_HEADLESS");
  }

  static void startPlatform() {
    const ZELB_CALLBACKS_T none{};
    ASSERT_EQ(ZELB_SYSTEM_Initialize(0, nullptr, &none), 0);
  }
  static void finalizePlatform() { ZELB_SYSTEM_Finalize(); }
  // The platform started again (with the environment's forced results).
  static void restartPlatform() {
    finalizePlatform();
    startPlatform();
  }

  // What a layer above adds: its host services and subsystems.
  virtual void addLayerServices(HostServices&) {}
  virtual void registerLayerSubsystems() {}

  static void set(const char* key, const std::string& value) { setConfigValue("k7r", key, value.c_str(), 1); }
  static void start(uint32_t subsystems) { ASSERT_EQ(initSubsystems(subsystems), 0); }
  // The events queued for this thread so far, delivered and taken.
  static std::vector<Event> takeEvents() {
    deliverQueuedEvents();
    std::vector<Event> events = delivered;
    delivered.clear();
    return events;
  }
};

}  // namespace runtime_test
