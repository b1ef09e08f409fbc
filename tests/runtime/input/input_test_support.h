// The runtime an input test runs in: the extensions' test runtime with the
// input layer's subsystems and host services added.
#pragma once

#include "../ext/ext_test_support.h"
#include "runtime/input/input_subsystems.h"
#include "runtime/platform/tv_platform.h"

namespace input_test {

using ext_test::Event;
using ext_test::recorder;
using ext_test::tag;
inline auto& displayRotation = ext_test::displayRotation;
inline auto& volumeChanges = ext_test::volumeChanges;

class InputRuntime : public ext_test::PlatformRuntime {
 protected:
  void addLayerServices(HostServices& table) override {
    addInputServices(table);
    table.initPlatformSurface = initPlatformSurface;
  }
  void registerLayerSubsystems() override { registerInputSubsystems(); }
};

}  // namespace input_test
