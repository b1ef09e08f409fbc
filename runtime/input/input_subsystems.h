// The input layer's place in the runtime: its subsystems' start and stop,
// its host services and its function-table entries.
#pragma once

#include "runtime/kernel/service_table.h"

namespace k7r {

void registerInputSubsystems();
// The keyboard's and pointer's entries of the host-services table.
void addInputServices(HostServices& table);
void installInputApiFunctions();

}  // namespace k7r
