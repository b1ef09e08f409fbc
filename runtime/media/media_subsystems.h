// The media layer's place in the runtime: its subsystems' start and stop,
// its host services and its function-table entries.
#pragma once

#include "runtime/kernel/service_table.h"

namespace k7r {

void registerMediaSubsystems();
// The media events, the pump's sound, video and audio parts and the three
// players' master volumes.
void addMediaServices(HostServices& table);
void installMediaApiFunctions();

}  // namespace k7r
