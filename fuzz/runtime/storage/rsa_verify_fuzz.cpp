// Signature verification with a fuzzed signature, modulus and exponent
// (and digest): the answer is 0 or 1, and every number made on the way is
// released again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/subsystems.h"
#include "runtime/storage/big_numbers.h"
#include "runtime/storage/crypto.h"
#include "runtime/storage/file_system.h"

using namespace k7r;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    registerStorageSubsystems();
    if (initLoaderHeap() != 0 || initSubsystems(kSubsystemCrypto) != 0) std::abort();
    started = true;
  }
  // Layout: signature length, modulus length, exponent length (one byte
  // each, in units of 2 bytes for the first two), then the three strings
  // and the rest as the digest.
  if (size < 3) return 0;
  const size_t signatureLength = 2u * data[0] + 1, modulusLength = 2u * data[1] + 1, exponentLength = data[2] % 4 + 1;
  if (size < 3 + signatureLength + modulusLength + exponentLength + 1) return 0;
  const uint8_t* signature = data + 3;
  const uint8_t* modulus = signature + signatureLength;
  const uint8_t* exponent = modulus + modulusLength;
  const uint8_t* digest = exponent + exponentLength;
  const size_t digestLength = size - (digest - data);
  if (digestLength > 64) return 0;
  const int32_t result = verifyRsaSignature(
      signature, static_cast<uint32_t>(signatureLength), digest, static_cast<uint32_t>(digestLength), modulus,
      static_cast<uint32_t>(modulusLength), exponent, static_cast<uint32_t>(exponentLength));
  if (result != 0 && result != 1) __builtin_trap();
  if (getBigNumberLiveCount() != 0) __builtin_trap();
  return 0;
}
