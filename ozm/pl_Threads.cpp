// ozm_mutex is header-only over the C++ runtime's mutex; this unit keeps the
// layer's one-file-per-unit layout and checks the type's guarantees.
#include "pl_Threads.h"

#include <type_traits>

static_assert(!std::is_copy_constructible_v<ozm_mutex>, "a mutex is not copyable");
