// Wiring of the runtime host's layers: quendary's host-services table, which
// names every entry and the layer that serves it, and the subsystems' start
// and stop operations. The host entry installs both once, before anything
// else runs.
#pragma once

#include <cstdio>

#include "runtime/kernel/service_table.h"

namespace k7r {

// The host's table. Every entry is set here, from the part that serves it
// or to its named default; an entry this misses stays empty, and the
// start-up refuses the table.
HostServices quendaryServices();

// Installs the table and registers every subsystem's operations. A table
// with an empty entry is not installed: the message "quendary: host service
// <name> is missing" goes to errors and the result is 1; else 0.
int startHostServices(const HostServices& table, std::FILE* errors);

}  // namespace k7r
