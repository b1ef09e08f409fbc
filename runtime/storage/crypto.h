// The Crypto subsystem (bit 0x4000000, error index 22): SHA-1 digests in one
// call or through at most four open contexts, verification of an RSA
// signature over a SHA-1 digest, and random words from the operating system.
//
// The contexts and the big-number library are process-wide and unguarded:
// the runtime calls these with the API lock held.
#pragma once

#include <cstdint>

namespace k7r {

// 92 bytes: chaining words, message length in bits (low word, high word),
// the pending block.
struct Sha1Context {
  uint32_t state[5];
  uint32_t bitCountLow;
  uint32_t bitCountHigh;
  uint8_t block[64];
};
static_assert(sizeof(Sha1Context) == 92, "the context has the size games expect");

constexpr int32_t kSha1ContextCount = 4;
constexpr uint32_t kSha1DigestLength = 20;

int initCrypto();
void terminateCrypto();

uint32_t getRandom32();
// 0, or 1 with the reason recorded (1: no output, 6: no free context).
int32_t sha1Digest(const void* data, uint32_t length, uint8_t* digest);
// Null when all four contexts are open (error 2).
Sha1Context* startSha1();
int32_t updateSha1(Sha1Context* handle, const void* data, uint32_t length);
// With a null digest the context is discarded.
int32_t finishSha1(Sha1Context* handle, uint8_t* digest);
// All arguments are unsigned big-endian byte strings. 0 when the signature
// is valid, 1 when it is not (and error 1 when an argument is missing).
int32_t verifyRsaSignature(const uint8_t* signature, uint32_t signatureLength, const uint8_t* digest,
                           uint32_t digestLength, const uint8_t* modulus, uint32_t modulusLength,
                           const uint8_t* exponent, uint32_t exponentLength);

// The internal operations behind the entries.
Sha1Context* allocSha1Context();
int32_t updateSha1Context(Sha1Context* handle, const void* data, uint32_t length);
int32_t finishSha1Context(Sha1Context* handle, uint8_t* digest);
void sha1AddBytes(Sha1Context* context, const uint8_t* data, uint32_t length);
void sha1Finalize(uint8_t* digest, Sha1Context* context);
void sha1CompressBlock(Sha1Context* context, const uint8_t* block);
int32_t rsaVerifySha1(const uint8_t* signature, uint32_t signatureLength, const uint8_t* digest, uint32_t digestLength,
                      const uint8_t* modulus, uint32_t modulusLength, const uint8_t* exponent, uint32_t exponentLength);
uint32_t platformRandom32();
void closeRandomDevice();
// The device platformRandom32 reads; tests point it elsewhere. The string
// must outlive its use.
void setRandomDevicePath(const char* path);

}  // namespace k7r
