/*
 * Checks signed whole-number arithmetic on numbers made of 31-bit limbs. Results that fit are
 * compared as int64 values; larger ones are checked by a second route, such as schoolbook
 * multiplication or subtracting a remainder and reducing again. The operations consume their
 * operands, so a test that needs a number again retains it first, and reading a result through
 * value() releases it. Each test ends by requiring that no number is still live and no error is
 * left untaken, so a leak or an unexpected fault shows even where the results are right.
 */
#include "runtime/storage/big_numbers.h"

#include <random>
#include <vector>

#include "crypto_fixture.h"

using namespace k7r;

namespace {

class BigNumbersTest : public CryptoTest {
 protected:
  void SetUp() override {
    CryptoTest::SetUp();
    initBigNumbers();
  }
  // The live count is taken after terminateBigNumbers, so numbers the module itself holds until
  // then are not mistaken for leaks.
  void TearDown() override {
    terminateBigNumbers();
    EXPECT_EQ(getBigNumberLiveCount(), 0);
    EXPECT_EQ(takeError(), 0);
    CryptoTest::TearDown();
  }
  // The value of a small number; consumes it.
  static int64_t value(BigNumber* number) {
    int64_t magnitude = 0;
    // Goes from the top limb down, shifting by 31 bits a step: limbs {0, 1} give 2^31. The
    // magnitude must fit in 63 bits.
    for (int32_t i = number->used - 1; i >= 0; --i) magnitude = (magnitude << kBigNumberLimbBits) + number->limbs[i];
    int64_t result = number->sign * magnitude;
    // Released only after sign and limbs have been read.
    releaseBigNumber(number);
    return result;
  }
  static BigNumber* number(int64_t v) { return bigNumberFromInt(v); }
  // A positive number of exactly `limbs` limbs with random limbs.
  static BigNumber* randomNumber(std::mt19937& random, int32_t limbs) {
    BigNumber* result = allocBigNumber(limbs);
    // The mask keeps a limb within its 31 bits.
    for (int32_t i = 0; i < limbs; ++i) result->limbs[i] = static_cast<int64_t>(random() & 0x7FFFFFFF);
    // Setting a bit in the top limb keeps it non-zero, so normalizing cannot shorten the number
    // below `limbs`. This needs at least one limb.
    result->limbs[limbs - 1] |= 1;
    normalizeBigNumber(result);
    return result;
  }
};

TEST_F(BigNumbersTest, BuildsNonNegativeNumbersFromUnsignedBytes) {
  // The most significant byte comes first, so the leading zeros add nothing and the value is 1.
  const uint8_t one[] = {0, 0, 1};
  const uint8_t ff[] = {0xFF};
  const uint8_t wide[] = {0x80, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(value(bigNumberFromBytes(one, 3)), 1);
  EXPECT_EQ(value(bigNumberFromBytes(ff, 1)), 255);
  BigNumber* top = bigNumberFromBytes(wide, 8);
  ASSERT_EQ(top->used, 3);  // 64 bits over 31-bit limbs
  EXPECT_EQ(top->limbs[0], 1);
  EXPECT_EQ(top->limbs[2], 2);  // bit 63 = bit 1 of limb 2
  releaseBigNumber(top);
  // A length of 0 gives the number zero, whatever the array holds.
  EXPECT_EQ(value(bigNumberFromBytes(one, 0)), 0);
}

// `expected` is exactly -1, 0 or 1, not just a sign.
struct CompareCase {
  int64_t a, b;
  int32_t expected;
};
TEST_F(BigNumbersTest, ComparesSignedValues) {
  const CompareCase cases[] = {
      {-5, 3, -1}, {-5, -3, -1}, {7, 7, 0}, {3, -5, 1}, {0, -1, 1}, {1LL << 40, 1LL << 39, 1}, {-(1LL << 40), -1, -1},
  };
  for (const CompareCase& c : cases) {
    // The comparison consumes both numbers, so nothing is released here.
    EXPECT_EQ(compareBigNumbers(number(c.a), number(c.b)), c.expected) << c.a << " vs " << c.b;
  }
}

struct ArithmeticCase {
  const char* name;
  int64_t a, b, expected;
  // The two-operand operations share this shape and consume both arguments, which lets one loop
  // run them.
  BigNumber* (*operation)(BigNumber*, BigNumber*);
};
TEST_F(BigNumbersTest, ArithmeticTable) {
  // The carry row needs a second limb, as 0x7FFFFFFF + 1 is 2^31, and the borrow row goes back to
  // one. Reduction gives a remainder from 0 up: -7 is -2 * 5 + 3, hence 3.
  const ArithmeticCase cases[] = {
      {"add", 5, 7, 12, addBigNumbers},
      {"add mixed", -5, 7, 2, addBigNumbers},
      {"add to negative", 5, -7, -2, addBigNumbers},
      {"add carry", 0x7FFFFFFF, 1, 0x80000000LL, addBigNumbers},
      {"subtract", 5, 7, -2, subtractBigNumbers},
      {"subtract borrow", 1LL << 31, 1, 0x7FFFFFFF, subtractBigNumbers},
      {"subtract to zero", -9, -9, 0, subtractBigNumbers},
      {"multiply", -123456789, 987654, -123456789LL * 987654, multiplyBigNumbers},
      {"divide", 100, 7, 14, divideBigNumbers},
      {"divide exact", 1LL << 50, 1LL << 20, 1LL << 30, divideBigNumbers},
      {"divide sign", -100, 7, -14, divideBigNumbers},
      {"divide smaller", 6, 7, 0, divideBigNumbers},
      {"divide equal", -7, 7, -1, divideBigNumbers},
      {"reduce negative", -7, 5, 3, reduceBigNumber},
      {"reduce exact", 35, 5, 0, reduceBigNumber},
      {"reduce wide", (1LL << 61) + 12345, (1LL << 33) + 7, ((1LL << 61) + 12345) % ((1LL << 33) + 7), reduceBigNumber},
  };
  for (const ArithmeticCase& c : cases) {
    BigNumber* result = c.operation(number(c.a), number(c.b));
    // The looser check is for divisions with a remainder only: 100 / 7 may give 14 or 15, and -100
    // / 7 may give -14 or -15. An exact division must be exact.
    if (c.operation == divideBigNumbers && c.a % c.b != 0) {
      // The quotient is the true one or one more in magnitude.
      int64_t q = value(result);
      EXPECT_TRUE(q == c.expected || q == c.expected + (c.expected < 0 ? -1 : 1)) << c.name << ": " << q;
    } else {
      EXPECT_EQ(value(result), c.expected) << c.name;
    }
  }
}

TEST_F(BigNumbersTest, UnaryAndSmallOperations) {
  EXPECT_EQ(value(negateBigNumber(number(5))), -5);
  EXPECT_EQ(value(negateBigNumber(number(0))), 0);
  EXPECT_EQ(value(halveBigNumber(number((1LL << 40) + 3))), (1LL << 39) + 1);
  // Halving drops the fraction towards zero: -3.5 becomes -3, not -4.
  EXPECT_EQ(value(halveBigNumber(number(-7))), -3);
  EXPECT_EQ(value(multiplyBigNumberBySmall(number(1LL << 35), -3)), -(3LL << 35));
  EXPECT_EQ(value(divideBigNumberBySmall(number(1000000007LL * 33), 33)), 1000000007LL);
  // Unlike divideBigNumbers, the division by a plain integer is held to the exact truncated
  // quotient.
  EXPECT_EQ(value(divideBigNumberBySmall(number(100), -7)), -14);
  // The "small" divisor may itself be wider than one 31-bit limb.
  EXPECT_EQ(value(divideBigNumberBySmall(number(1LL << 62), (1LL << 40) + 1)), (1LL << 62) / ((1LL << 40) + 1));
}

TEST_F(BigNumbersTest, PowMod) {
  EXPECT_EQ(value(powModBigNumbers(number(4), number(13), number(497))), 445);
  EXPECT_EQ(value(powModBigNumbers(number(123456), number(0), number(497))), 1);
  // 2^62 is a multiple of 2^61, so the result is zero, reached with a modulus of two limbs.
  EXPECT_EQ(value(powModBigNumbers(number(2), number(62), number(1LL << 61))), 0);
  EXPECT_EQ(value(powModBigNumbers(number(3), number(1000), number(1000000007))), 56888193);
}

TEST_F(BigNumbersTest, FaultsRecordSixAndGoOn) {
  // A fault still returns a number, zero, which has to be released. The error is taken after each
  // fault so that the next check sees its own.
  EXPECT_EQ(value(divideBigNumbers(number(5), number(0))), 0);
  EXPECT_EQ(takeError(), 6);
  EXPECT_EQ(value(divideBigNumberBySmall(number(5), 0)), 0);
  EXPECT_EQ(takeError(), 6);
  EXPECT_EQ(value(reduceBigNumber(number(5), number(-3))), 0);
  EXPECT_EQ(takeError(), 6);
  EXPECT_EQ(value(powModBigNumbers(number(5), number(-1), number(7))), 0);
  EXPECT_EQ(takeError(), 6);
}

TEST_F(BigNumbersTest, KaratsubaEqualsSchoolbook) {
  // A fixed seed repeats the same numbers in each run, so a failure can be reproduced.
  std::mt19937 random(30);
  // Equal and unequal lengths, odd ones included, so splitting into halves also meets uneven
  // parts.
  const int32_t sizes[][2] = {{40, 40}, {12, 12}, {12, 40}, {40, 13}, {67, 67}, {133, 70}, {200, 199}};
  for (const auto& size : sizes) {
    for (int round = 0; round < 5; ++round) {
      BigNumber* a = randomNumber(random, size[0]);
      BigNumber* b = randomNumber(random, size[1]);
      // Odd rounds make one factor negative to check the product's sign.
      if (round % 2 == 1) a = negateBigNumber(a);
      // Both factors are retained because the schoolbook call after it consumes them.
      BigNumber* fast = multiplyBigNumbers(retainBigNumber(a), retainBigNumber(b));
      BigNumber* reference = multiplyBigNumbersSchoolbook(a, b);
      EXPECT_EQ(compareBigNumbers(fast, reference), 0) << size[0] << " x " << size[1];
    }
  }
}

TEST_F(BigNumbersTest, ReductionMatchesProductPlusRemainder) {
  // a = q m + r with 0 <= r < m, checked by rebuilding a from the parts.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    int32_t mLimbs = 1 + static_cast<int32_t>(random() % 70);
    int32_t aLimbs = mLimbs + static_cast<int32_t>(random() % 80);
    BigNumber* m = randomNumber(random, mLimbs);
    // The new top limb is 1 to 3, so it stays non-zero and `used` remains right.
    if (round % 3 == 0) m->limbs[m->used - 1] = 1 + random() % 3;  // small top limb: the scaled path
    BigNumber* a = randomNumber(random, aLimbs);
    if (round % 2 == 1) a = negateBigNumber(a);
    // Both are retained: `a` is needed for the difference and `m` for the comparison and the last
    // reduction.
    BigNumber* r = reduceBigNumber(retainBigNumber(a), retainBigNumber(m));
    EXPECT_GE(compareBigNumbers(retainBigNumber(r), number(0)), 0);
    EXPECT_LT(compareBigNumbers(retainBigNumber(r), retainBigNumber(m)), 0);
    // (a - r) must be a multiple of m: its reduction is 0.
    BigNumber* difference = subtractBigNumbers(a, r);
    // Together with 0 <= r < m from the checks above, a zero here proves r is the one right
    // remainder. This call also consumes `m`, the last number held.
    EXPECT_EQ(value(reduceBigNumber(difference, m)), 0) << "round " << round;
  }
}

}  // namespace
