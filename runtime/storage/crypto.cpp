/*
 * Computes SHA-1 digests, checks RSA signatures over a digest the caller has already computed, and
 * supplies 32-bit random values from a device file. Hash contexts come from a fixed pool in one
 * static block, which also holds the state of the big-number code; a context is allocated, fed any
 * number of times and then finished, which frees its slot. sha1Digest runs that whole cycle in one
 * call. Signature checking raises the signature to the exponent and compares the result with
 * encodings rebuilt from the digest. The random device is kept outside that block and opened on
 * first use.
 */
#include "runtime/storage/crypto.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/kernel/debug_report.h"
#include "runtime/kernel/error_state.h"
#include "runtime/kernel/game_memory.h"
#include "runtime/kernel/state_blocks.h"
#include "runtime/storage/big_numbers.h"
#include "runtime/storage/crypto_internal.h"

namespace k7r {

namespace {

// Claimed and released as a single state block, so the hash slots and the big-number state start
// and stop together.
struct CryptoState {
  // Nonzero while the context at the same index is handed out; a pointer to a closed slot is
  // refused by slotOf.
  uint8_t slotOpen[kSha1ContextCount];
  Sha1Context contexts[kSha1ContextCount];
  uint32_t slotCounter;  // rotates where the search for a free slot starts
  // Reached from outside this namespace through bigNumberState().
  BigNumberState bigNumbers;
};

CryptoState crypto;

// The standard SHA-1 starting state, copied into each newly allocated context.
constexpr uint32_t kSha1Initial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

// DigestInfo of a SHA-1 digest in the PKCS #1 v1.5 encoding.
constexpr uint8_t kSha1DigestInfo[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                         0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};

// Process-wide, opened on first use and closed at exit.
int randomDevice = -1;
// Stays true after the device is closed, so a reopened device does not register the exit handler a
// second time.
bool randomCloseRegistered = false;
const char* randomDevicePath = "/dev/urandom";

void recordBadHandle() { setSubsystemError(kErrorIndexCrypto, 1, 2); }

// Finds the slot by comparing addresses and never reads through the handle, so a null, foreign or
// stray pointer simply gives -1, as does a slot that is not open.
int32_t slotOf(const Sha1Context* handle) {
  for (int32_t i = 0; i < kSha1ContextCount; ++i) {
    if (handle == &crypto.contexts[i]) return crypto.slotOpen[i] != 0 ? i : -1;
  }
  return -1;
}

// bits must be 1 to 31, since a shift by 32 is undefined; the rounds below use 1, 5 and 30.
inline uint32_t rotl(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }
// Assembling the word byte by byte makes the result independent of host byte order and of the
// alignment of p.
inline uint32_t loadBigEndian(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline void storeBigEndian(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

// Strips leading zero bytes: the significant part of a big-endian string.
void significant(const uint8_t*& bytes, uint32_t& length) {
  // The length is tested first, so an all-zero string ends with length 0 without reading past its
  // end.
  while (length > 0 && *bytes == 0) {
    ++bytes;
    --length;
  }
}

// -1, 0, +1 between two unsigned big-endian strings taken as numbers.
int compareUnsigned(const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength) {
  significant(a, aLength);
  significant(b, bLength);
  // With leading zeros gone, the longer string is the larger number; at equal lengths memcmp's
  // byte order is also numeric order. So 00 02 equals 02, and 01 00 is above FF.
  if (aLength != bLength) return aLength < bLength ? -1 : 1;
  int order = aLength == 0 ? 0 : std::memcmp(a, b, aLength);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// m = signature^exponent mod modulus, from fresh numbers.
BigNumber* recoverMessage(const uint8_t* signature, uint32_t signatureLength, const uint8_t* modulus,
                          uint32_t modulusLength, const uint8_t* exponent, uint32_t exponentLength) {
  return powModBigNumbers(bigNumberFromBytes(signature, static_cast<int32_t>(signatureLength)),
                          bigNumberFromBytes(exponent, static_cast<int32_t>(exponentLength)),
                          bigNumberFromBytes(modulus, static_cast<int32_t>(modulusLength)));
}

// k bytes 00 01 FF..FF 00 00..00 with the separator at `separator` when that
// is above 2, else at 2 with no FF bytes.
void buildPadding(uint8_t* buffer, uint32_t k, int64_t separator) {
  // Clearing everything first supplies the leading 00, the separator and the zero tail into which
  // the caller adds the digest. With k = 128 and separator = 92, byte 1 becomes 01, bytes 2 to 91
  // become FF and bytes 92 to 127 stay 00.
  std::memset(buffer, 0, k);
  if (separator <= 2) separator = 2;
  if (k > 1) buffer[1] = 1;
  // The second bound keeps the fill inside the buffer whatever separator is passed.
  for (int64_t i = 2; i < separator && i < static_cast<int64_t>(k); ++i) buffer[i] = 0xFF;
}

}  // namespace

BigNumberState& bigNumberState() { return crypto.bigNumbers; }
void recordCryptoFailure() { setSubsystemError(kErrorIndexCrypto, 6, 1); }

int initCrypto() {
  claimStateBlock(kStateBlockCrypto, &crypto, sizeof crypto);
  return 0;
}

void terminateCrypto() {
  for (int32_t i = 0; i < kSha1ContextCount; ++i) {
    // A null digest abandons the open hash without finalizing it; the slot is still wiped and
    // closed.
    if (crypto.slotOpen[i] != 0) finishSha1Context(&crypto.contexts[i], nullptr);
  }
  std::memset(crypto.slotOpen, 0, sizeof crypto.slotOpen);
  std::memset(crypto.contexts, 0, sizeof crypto.contexts);
  crypto.slotCounter = 0;
  releaseStateBlock(kStateBlockCrypto, &crypto, sizeof crypto);
}

uint32_t getRandom32() { return platformRandom32(); }

int32_t sha1Digest(const void* data, uint32_t length, uint8_t* digest) {
  if (digest == nullptr) {
    setSubsystemError(kErrorIndexCrypto, 1, 1);
    return 1;
  }
  Sha1Context* context = allocSha1Context();
  if (context == nullptr) {
    recordCryptoFailure();
    return 1;
  }
  // Null data or a zero length skips this step, which yields the digest of the empty message.
  if (data != nullptr && length != 0) sha1AddBytes(context, static_cast<const uint8_t*>(data), length);
  finishSha1Context(context, digest);
  return 0;
}

Sha1Context* startSha1() { return allocSha1Context(); }

int32_t updateSha1(Sha1Context* handle, const void* data, uint32_t length) {
  // An empty update succeeds before the handle is looked at, whereas updateSha1Context checks the
  // handle and reports null data as error 1.
  if (data == nullptr || length == 0) return 0;
  return updateSha1Context(handle, data, length);
}

int32_t finishSha1(Sha1Context* handle, uint8_t* digest) { return finishSha1Context(handle, digest); }

// Returns 0 only for a match; a bad argument and a failed check both return 1, but the bad
// argument also records error 1.
int32_t verifyRsaSignature(const uint8_t* signature, uint32_t signatureLength, const uint8_t* digest,
                           uint32_t digestLength, const uint8_t* modulus, uint32_t modulusLength,
                           const uint8_t* exponent, uint32_t exponentLength) {
  if (signature == nullptr || digest == nullptr || modulus == nullptr || exponent == nullptr || signatureLength == 0 ||
      digestLength == 0 || modulusLength == 0 || exponentLength == 0) {
    setSubsystemError(kErrorIndexCrypto, 1, 1);
    return 1;
  }
  return rsaVerifySha1(signature, signatureLength, digest, digestLength, modulus, modulusLength, exponent,
                       exponentLength);
}

Sha1Context* allocSha1Context() {
  for (uint32_t step = 0; step < static_cast<uint32_t>(kSha1ContextCount); ++step) {
    uint32_t slot = (crypto.slotCounter + step) % kSha1ContextCount;
    if (crypto.slotOpen[slot] != 0) continue;
    // Advances only on success and by one, not to the slot after the one taken. Successive
    // allocations therefore start their search at different slots, and a just-freed slot is not
    // necessarily the next one reused.
    ++crypto.slotCounter;
    crypto.slotOpen[slot] = 1;
    Sha1Context* context = &crypto.contexts[slot];
    std::memcpy(context->state, kSha1Initial, sizeof kSha1Initial);
    context->bitCountLow = 0;
    context->bitCountHigh = 0;
    return context;
  }
  setSubsystemError(kErrorIndexCrypto, 2, 2);
  return nullptr;
}

int32_t updateSha1Context(Sha1Context* handle, const void* data, uint32_t length) {
  if (slotOf(handle) < 0) {
    recordBadHandle();
    return 1;
  }
  if (data == nullptr) {
    setSubsystemError(kErrorIndexCrypto, 1, 1);
    return 1;
  }
  sha1AddBytes(handle, static_cast<const uint8_t*>(data), length);
  return 0;
}

int32_t finishSha1Context(Sha1Context* handle, uint8_t* digest) {
  int32_t slot = slotOf(handle);
  if (slot < 0) {
    recordBadHandle();
    return 1;
  }
  // Must precede the wipe below, because the digest is read out of the context.
  if (digest != nullptr) sha1Finalize(digest, handle);
  crypto.slotOpen[slot] = 0;
  std::memset(handle, 0, sizeof *handle);
  return 0;
}

void sha1AddBytes(Sha1Context* context, const uint8_t* data, uint32_t length) {
  // The number of bytes waiting in block, taken from the bit count before this call's bytes are
  // added to it.
  uint32_t index = (context->bitCountLow >> 3) & 63;
  uint64_t bits = (uint64_t{context->bitCountHigh} << 32 | context->bitCountLow) + uint64_t{length} * 8;
  context->bitCountLow = static_cast<uint32_t>(bits);
  context->bitCountHigh = static_cast<uint32_t>(bits >> 32);
  uint32_t done = 0;
  // Example: with 60 bytes waiting and 70 new ones, 4 complete the block, the next 64 are
  // compressed straight from data, and the last 2 are copied to the start of block.
  if (index + length >= 64) {
    done = 64 - index;
    std::memcpy(context->block + index, data, done);
    sha1CompressBlock(context, context->block);
    for (; done + 64 <= length; done += 64) sha1CompressBlock(context, data + done);
    index = 0;
  }
  std::memcpy(context->block + index, data + done, length - done);
}

void sha1Finalize(uint8_t* digest, Sha1Context* context) {
  uint8_t count[8];
  // The message length has to be saved before padding, since sha1AddBytes counts the padding as
  // well.
  storeBigEndian(count, context->bitCountHigh);
  storeBigEndian(count + 4, context->bitCountLow);
  static const uint8_t kPadding[64] = {0x80};
  uint32_t index = (context->bitCountLow >> 3) & 63;
  // Pads to 56 bytes modulo 64, leaving room for the 8-byte count. With 55 bytes waiting one byte
  // is enough; with 56 it takes 64 and spills into another block.
  uint32_t padding = index < 56 ? 56 - index : 120 - index;
  sha1AddBytes(context, kPadding, padding);
  sha1AddBytes(context, count, 8);
  for (int i = 0; i < 5; ++i) storeBigEndian(digest + 4 * i, context->state[i]);
  // Leave nothing of the message behind in the working state.
  std::memset(context->block, 0, sizeof context->block);
  std::memset(context->state, 0, sizeof context->state);
  context->bitCountLow = context->bitCountHigh = 0;
  // State and block are both zero here, so what this leaves in the state does not depend on the
  // message.
  sha1CompressBlock(context, context->block);
}

void sha1CompressBlock(Sha1Context* context, const uint8_t* block) {
  // Only the last 16 schedule words are kept; later ones overwrite the oldest in place.
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = loadBigEndian(block + 4 * i);
  uint32_t a = context->state[0], b = context->state[1], c = context->state[2], d = context->state[3],
           e = context->state[4];
// Modulo 16, the offsets 13, 8, 2 and 0 mean the words 3, 8, 14 and 16 rounds back. It stores into
// w, so each index must be expanded once and in ascending order.
#define QV_SHA1_W(i) (w[(i)&15] = rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
// Updates only u and x; the callers rotate the argument names instead of moving five values.
#define QV_SHA1_ROUND(v, x, y, z, u, f, k, word) \
  u += rotl(v, 5) + (f) + (k) + (word);          \
  x = rotl(x, 30);
// Takes the bits of y where x is set and those of z elsewhere.
#define QV_SHA1_F0(x, y, z) (z ^ (x & (y ^ z)))
#define QV_SHA1_F1(x, y, z) (x ^ y ^ z)
// Bitwise majority of the three inputs.
#define QV_SHA1_F2(x, y, z) ((x & y) | (z & (x | y)))
// After five rounds the names are back in their original places, so these groups can be chained.
#define QV_SHA1_FIVE(i, F, k, W)                        \
  QV_SHA1_ROUND(a, b, c, d, e, F(b, c, d), k, W(i))     \
  QV_SHA1_ROUND(e, a, b, c, d, F(a, b, c), k, W(i + 1)) \
  QV_SHA1_ROUND(d, e, a, b, c, F(e, a, b), k, W(i + 2)) \
  QV_SHA1_ROUND(c, d, e, a, b, F(d, e, a), k, W(i + 3)) \
  QV_SHA1_ROUND(b, c, d, e, a, F(c, d, e), k, W(i + 4))
#define QV_SHA1_LOAD(i) w[i]
  QV_SHA1_FIVE(0, QV_SHA1_F0, 0x5A827999u, QV_SHA1_LOAD)
  QV_SHA1_FIVE(5, QV_SHA1_F0, 0x5A827999u, QV_SHA1_LOAD)
  QV_SHA1_FIVE(10, QV_SHA1_F0, 0x5A827999u, QV_SHA1_LOAD)
  QV_SHA1_ROUND(a, b, c, d, e, QV_SHA1_F0(b, c, d), 0x5A827999u, w[15])
  QV_SHA1_ROUND(e, a, b, c, d, QV_SHA1_F0(a, b, c), 0x5A827999u, QV_SHA1_W(16))
  QV_SHA1_ROUND(d, e, a, b, c, QV_SHA1_F0(e, a, b), 0x5A827999u, QV_SHA1_W(17))
  QV_SHA1_ROUND(c, d, e, a, b, QV_SHA1_F0(d, e, a), 0x5A827999u, QV_SHA1_W(18))
  QV_SHA1_ROUND(b, c, d, e, a, QV_SHA1_F0(c, d, e), 0x5A827999u, QV_SHA1_W(19))
  QV_SHA1_FIVE(20, QV_SHA1_F1, 0x6ED9EBA1u, QV_SHA1_W)
  QV_SHA1_FIVE(25, QV_SHA1_F1, 0x6ED9EBA1u, QV_SHA1_W)
  QV_SHA1_FIVE(30, QV_SHA1_F1, 0x6ED9EBA1u, QV_SHA1_W)
  QV_SHA1_FIVE(35, QV_SHA1_F1, 0x6ED9EBA1u, QV_SHA1_W)
  QV_SHA1_FIVE(40, QV_SHA1_F2, 0x8F1BBCDCu, QV_SHA1_W)
  QV_SHA1_FIVE(45, QV_SHA1_F2, 0x8F1BBCDCu, QV_SHA1_W)
  QV_SHA1_FIVE(50, QV_SHA1_F2, 0x8F1BBCDCu, QV_SHA1_W)
  QV_SHA1_FIVE(55, QV_SHA1_F2, 0x8F1BBCDCu, QV_SHA1_W)
  QV_SHA1_FIVE(60, QV_SHA1_F1, 0xCA62C1D6u, QV_SHA1_W)
  QV_SHA1_FIVE(65, QV_SHA1_F1, 0xCA62C1D6u, QV_SHA1_W)
  QV_SHA1_FIVE(70, QV_SHA1_F1, 0xCA62C1D6u, QV_SHA1_W)
  QV_SHA1_FIVE(75, QV_SHA1_F1, 0xCA62C1D6u, QV_SHA1_W)
#undef QV_SHA1_LOAD
#undef QV_SHA1_FIVE
#undef QV_SHA1_F2
#undef QV_SHA1_F1
#undef QV_SHA1_F0
#undef QV_SHA1_ROUND
#undef QV_SHA1_W
  context->state[0] += a;
  context->state[1] += b;
  context->state[2] += c;
  context->state[3] += d;
  context->state[4] += e;
}

int32_t rsaVerifySha1(const uint8_t* signature, uint32_t signatureLength, const uint8_t* digest, uint32_t digestLength,
                      const uint8_t* modulus, uint32_t modulusLength, const uint8_t* exponent,
                      uint32_t exponentLength) {
  // A modulus below 2 has no residues to compare (and reducing by 0 has no
  // defined result); a signature not below the modulus is not a valid
  // representative. Both are refused before any arithmetic.
  static const uint8_t kTwo = 2;
  // Both comparisons ignore leading zero bytes, and a signature equal to the modulus is refused
  // too.
  if (compareUnsigned(modulus, modulusLength, &kTwo, 1) < 0 ||
      compareUnsigned(signature, signatureLength, modulus, modulusLength) >= 0) {
    return 1;
  }
  // The length as passed, leading zero bytes included; it fixes where the separator falls.
  const uint32_t k = modulusLength;
  auto* padding = static_cast<uint8_t*>(allocLoaderMemory(k));
  if (padding == nullptr) {
    recordCryptoFailure();
    return 1;
  }
  initBigNumbers();
  const int32_t d = static_cast<int32_t>(digestLength);
  BigNumber* digestNumber = bigNumberFromBytes(digest, d);

  // E1 = P1 + DigestInfo x 256^20 + digest.
  buildPadding(padding, k, static_cast<int64_t>(k) - d - 16);
  // The 15 prefix bytes are followed by zeros as long as a digest, which is what multiplies
  // DigestInfo by 256^20.
  uint8_t prefix[sizeof kSha1DigestInfo + kSha1DigestLength] = {};
  std::memcpy(prefix, kSha1DigestInfo, sizeof kSha1DigestInfo);
  // For a 20-byte digest the three numbers occupy separate bytes, so adding them amounts to
  // concatenation. With k = 128 the separator is at 92, DigestInfo at 93 to 107 and the digest at
  // 108 to 127. The digest number is needed again below, so an extra reference goes into the sum.
  BigNumber* expected = addBigNumbers(addBigNumbers(bigNumberFromBytes(padding, static_cast<int32_t>(k)),
                                                    bigNumberFromBytes(prefix, static_cast<int32_t>(sizeof prefix))),
                                      retainBigNumber(digestNumber));
  BigNumber* message = recoverMessage(signature, signatureLength, modulus, modulusLength, exponent, exponentLength);
  int32_t result = 1;
  if (compareBigNumbers(message, expected) == 0) {
    result = 0;
  } else {
    // The encoding without the DigestInfo prefix: E2 = P2 + digest.
    buildPadding(padding, k, static_cast<int64_t>(k) - d - 1);
    // With k = 128 and a 20-byte digest the separator is now at 107, directly before the digest.
    expected = addBigNumbers(bigNumberFromBytes(padding, static_cast<int32_t>(k)), retainBigNumber(digestNumber));
    message = recoverMessage(signature, signatureLength, modulus, modulusLength, exponent, exponentLength);
    if (compareBigNumbers(message, expected) == 0) result = 0;
  }
  // Drops the original reference before the big-number state is shut down.
  releaseBigNumber(digestNumber);
  terminateBigNumbers();
  freeLoaderMemory(padding);
  return result;
}

uint32_t platformRandom32() {
  if (randomDevice < 0) {
    int device = open(randomDevicePath, O_RDONLY | O_CLOEXEC);
    if (device < 0) {
      showRuntimeError("error opening %s: %d", randomDevicePath, errno);
      breakIfDebugRequested();
      return 0;
    }
    randomDevice = device;
    if (!randomCloseRegistered) {
      randomCloseRegistered = true;
      std::atexit(closeRandomDevice);
    }
  }
  uint32_t value = 0;
  // A failed or short read gives 0 rather than a partly filled value.
  if (read(randomDevice, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) return 0;
  return value;
}

void closeRandomDevice() {
  if (randomDevice >= 0) close(randomDevice);
  // Marks the device as closed, so the next request opens it again and a repeated close does
  // nothing.
  randomDevice = -1;
}

void setRandomDevicePath(const char* path) {
  // Closing first makes the next request open the new path. Only the pointer is kept, so the
  // string must outlive its use here.
  closeRandomDevice();
  randomDevicePath = path;
}

}  // namespace k7r
