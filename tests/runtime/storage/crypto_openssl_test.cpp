// SHA-1 and the big-number arithmetic against OpenSSL's library.
#include <openssl/bn.h>
#include <openssl/sha.h>

#include <random>
#include <vector>

#include "crypto_fixture.h"
#include "runtime/storage/big_numbers.h"

using namespace k7r;

namespace {

using Sha1AgainstOpenSsl = CryptoTest;

// Each round hashes one message three ways, by OpenSSL, in random pieces and in one call, and all
// three digests must agree. The fixed seed makes a failing round repeatable.
TEST_F(Sha1AgainstOpenSsl, RandomInputsInRandomPieces) {
  std::mt19937 random(1234);
  std::vector<uint8_t> message;
  for (int round = 0; round < 10000; ++round) {
    // Round 0 is the empty message. Every tenth round draws up to 4999 bytes and the rest up to
    // 299, so short messages and runs of many blocks both occur.
    size_t length = round == 0 ? 0 : random() % (round % 10 == 0 ? 5000 : 300);
    message.resize(length);
    for (uint8_t& byte : message) byte = static_cast<uint8_t>(random());
    uint8_t expected[SHA_DIGEST_LENGTH];
    SHA1(message.data(), message.size(), expected);

    Sha1Context* handle = startSha1();
    ASSERT_NE(handle, nullptr);
    for (size_t at = 0; at < length;) {
      // A piece is 0 to 149 bytes. A zero leaves the position unchanged and the loop draws again,
      // which also checks that an empty update succeeds.
      size_t piece = std::min<size_t>(length - at, random() % 150);
      ASSERT_EQ(updateSha1(handle, message.data() + at, static_cast<uint32_t>(piece)), 0);
      at += piece;
    }
    uint8_t digest[kSha1DigestLength];
    ASSERT_EQ(finishSha1(handle, digest), 0);
    ASSERT_EQ(0, memcmp(digest, expected, sizeof digest)) << "round " << round << ", " << length << " bytes";
    uint8_t oneCall[kSha1DigestLength];
    ASSERT_EQ(sha1Digest(message.data(), static_cast<uint32_t>(length), oneCall), 0);
    ASSERT_EQ(0, memcmp(oneCall, expected, sizeof oneCall)) << "round " << round;
  }
  EXPECT_EQ(takeError(), 0);
}

// Runs the same operation on our numbers and on OpenSSL's. Our arithmetic consumes the references
// it is given, so a test retains a number it still needs, and the live count must be 0 at the end.
class BigNumbersAgainstOpenSsl : public CryptoTest {
 protected:
  void SetUp() override {
    CryptoTest::SetUp();
    initBigNumbers();
    context_ = BN_CTX_new();
  }
  void TearDown() override {
    BN_CTX_free(context_);
    terminateBigNumbers();
    EXPECT_EQ(getBigNumberLiveCount(), 0);
    // The error slot belongs to the thread state, so it is read before the base class destroys
    // that state.
    EXPECT_EQ(takeError(), 0);
    CryptoTest::TearDown();
  }
  static std::vector<uint8_t> randomBytes(std::mt19937& random, size_t length) {
    std::vector<uint8_t> bytes(length);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    // A non-zero first byte keeps the value non-zero, so it can serve as a divisor, and makes the
    // length the true size of the number.
    if (!bytes.empty() && bytes[0] == 0) bytes[0] = 1;
    return bytes;
  }
  static BIGNUM* toOpenSsl(const std::vector<uint8_t>& bytes) {
    return BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
  }
  // OpenSSL's value of one of ours; does not consume it.
  static BIGNUM* toOpenSsl(const BigNumber* number) {
    BIGNUM* result = BN_new();
    // Limbs are stored lowest first, so the walk starts at the top: limbs {5, 1} give 1, then 1
    // shifted up by one limb plus 5.
    for (int32_t i = number->used - 1; i >= 0; --i) {
      BN_lshift(result, result, kBigNumberLimbBits);
      BN_add_word(result, static_cast<BN_ULONG>(number->limbs[i]));
    }
    BN_set_negative(result, number->sign < 0);
    return result;
  }
  // Compares and consumes ours and frees OpenSSL's.
  static bool same(BigNumber* ours, BIGNUM* theirs) {
    BIGNUM* converted = toOpenSsl(ours);
    bool equal = BN_cmp(converted, theirs) == 0;
    BN_free(converted);
    BN_free(theirs);
    releaseBigNumber(ours);
    return equal;
  }
  BN_CTX* context_ = nullptr;
};

TEST_F(BigNumbersAgainstOpenSsl, ProductsReductionsAndPowers) {
  std::mt19937 random(99);
  for (int round = 0; round < 300; ++round) {
    auto aBytes = randomBytes(random, 1 + random() % 600);
    auto mBytes = randomBytes(random, 1 + random() % 300);
    // A leading byte of 1 to 3 gives divisors whose top byte is nearly empty.
    if (round % 4 == 0) mBytes[0] = static_cast<uint8_t>(1 + random() % 3);
    BigNumber* a = bigNumberFromBytes(aBytes.data(), static_cast<int32_t>(aBytes.size()));
    BigNumber* m = bigNumberFromBytes(mBytes.data(), static_cast<int32_t>(mBytes.size()));
    BIGNUM* theirA = toOpenSsl(aBytes);
    BIGNUM* theirM = toOpenSsl(mBytes);
    if (round % 2 == 1) {
      a = negateBigNumber(a);
      BN_set_negative(theirA, 1);
    }

    BIGNUM* product = BN_new();
    BN_mul(product, theirA, theirM, context_);
    ASSERT_TRUE(same(multiplyBigNumbers(retainBigNumber(a), retainBigNumber(m)), product))
        << "product, round " << round;
    BIGNUM* sum = BN_new();
    BN_sub(sum, theirA, theirM);
    ASSERT_TRUE(same(subtractBigNumbers(retainBigNumber(a), retainBigNumber(m)), sum)) << "difference, round " << round;
    BIGNUM* residue = BN_new();
    // The residue is never negative, even for the negated values of odd rounds: -7 modulo 3 is 2,
    // not -1.
    BN_nnmod(residue, theirA, theirM, context_);
    ASSERT_TRUE(same(reduceBigNumber(retainBigNumber(a), retainBigNumber(m)), residue)) << "residue, round " << round;

    // Powers are compared for odd moduli only. Two or more bytes with a non-zero first one make
    // the modulus at least 256.
    if (round % 10 == 0 && BN_is_odd(theirM) && mBytes.size() > 1) {
      auto eBytes = randomBytes(random, 1 + random() % 4);
      BIGNUM* power = BN_new();
      BIGNUM* theirE = toOpenSsl(eBytes);
      BN_set_negative(theirA, 0);
      BN_mod_exp(power, theirA, theirE, theirM, context_);
      a = negateBigNumber(a);
      if (round % 2 == 0) a = negateBigNumber(a);
      ASSERT_TRUE(same(
          powModBigNumbers(retainBigNumber(a), bigNumberFromBytes(eBytes.data(), static_cast<int32_t>(eBytes.size())),
                           retainBigNumber(m)),
          power))
          << "power, round " << round;
      BN_free(theirE);
    }
    releaseBigNumber(a);
    releaseBigNumber(m);
    BN_free(theirA);
    BN_free(theirM);
  }
}

}  // namespace
