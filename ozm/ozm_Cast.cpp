/*
 * Compile-time checks that ozm_saturatingCast clamps at the limits and truncates toward zero.
 */
#include "ozm_Cast.h"

static_assert(ozm_saturatingCast<int32_t>(2147483648.0) == 2147483647);
static_assert(ozm_saturatingCast<int32_t>(-2147483649.0) == -2147483647 - 1);
static_assert(ozm_saturatingCast<uint32_t>(-1.0f) == 0u);
static_assert(ozm_saturatingCast<int32_t>(-1.75) == -1);
