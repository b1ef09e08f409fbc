// The display's subsystems in the runtime's registry: Surface (0x40) and
// GL (0x80000).
#pragma once

namespace k7r {

void registerDisplaySubsystems();

}  // namespace k7r
