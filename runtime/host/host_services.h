// Wiring of the runtime host's layers: the kernel and storage hooks that
// reach the layers above them, and the subsystems' start and stop
// operations. Called once by the host entry before anything else runs.
#pragma once

void installHostServices();
