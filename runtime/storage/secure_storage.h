// Secure storage: one block of a game's own data kept between runs in
// "appdata.q5k" (written on ram://, read from the highest drive that has
// it), as the Adler-32 of the data, little-endian, followed by the data. The
// checksum shows tampering; the data is not enciphered.
//
// Subsystem bit 0x200, error index 16. No lock of its own: it goes through
// the file layer under the runtime's API lock.
#pragma once

#include <cstdint>

namespace k7r {

// The record carries its length in 16 bits: a block may be at most this long.
constexpr uint32_t kMaxSecureDataLength = 65535 - 4;

int initSecureStorage();
void terminateSecureStorage();

// Stores the block whole (0), or erases it when data is null. 1 on failure
// with the code recorded: 1 bad argument or block too long, 6 the file could
// not be written or deleted. A failed store keeps the previous block.
int32_t putSecureData(const void* data, uint32_t length);
// Reads the block into buffer (exactly length bytes expected). 1 on failure:
// 1 bad argument, 4 nothing stored, 6 unreadable, 1000 the block is longer
// than length, 1001 the checksum (or the length) does not match.
int32_t getSecureData(void* buffer, uint32_t length);

}  // namespace k7r
