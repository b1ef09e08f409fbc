// The runtime an extension test runs in: the media layer's test runtime
// with the built-in extensions registered at the registry's start, and
// gated platform calls run on the platform's own thread, as in the host.
// The input layer's tests add their subsystems (addLayerServices,
// registerLayerSubsystems).
#pragma once

#include "../media/media_runtime.h"
#include "runtime/ext/builtin_extensions.h"
#include "runtime/platform/platform_calls.h"

namespace ext_test {

using runtime_test::delivered;
using runtime_test::displayRotation;
using runtime_test::Event;
using runtime_test::eventDataSize;
using runtime_test::recorder;
using runtime_test::recordEvent;
using runtime_test::tag;
using runtime_test::volumeChanges;

inline void registerBuiltIns() {
  registerExtensionsBeforeThreads();
  registerExtensionsAfterSockets();
}

class PlatformRuntime : public runtime_test::PlatformRuntime {
 protected:
  PlatformRuntime() {
    runtime_test::builtInExtensions = registerBuiltIns;
    services_.set(&HostServices::platformRunGatedCall, platformRunGatedCall);
    EXPECT_EQ(startPlatformCallThread(), 0);
  }
  ~PlatformRuntime() override { stopPlatformCallThread(); }
};

}  // namespace ext_test
