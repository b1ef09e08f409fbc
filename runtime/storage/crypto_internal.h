// Shared between the Crypto subsystem and its big-number library.
#pragma once

#include "runtime/storage/big_numbers.h"

namespace k7r {

// The big-number library's part of the Crypto subsystem's state block.
BigNumberState& bigNumberState();
// Records a failure inside a crypto operation: code 6, severity 1.
void recordCryptoFailure();

}  // namespace k7r
