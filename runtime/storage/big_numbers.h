// Reference-counted integers of any size for the modular exponentiation of
// signature verification; not offered to games. Every operation consumes one
// reference of each operand and returns a new reference, copying an operand
// before changing it when someone else still holds it.
//
// The library lives for one verification: initBigNumbers at its start,
// terminateBigNumbers at its end. Its state is process-wide and unguarded, so
// one verification at a time. Faults record code 6 (severity 1) for the
// Crypto subsystem and the operation goes on.
#pragma once

#include <cstdint>

namespace k7r {

// Value = sign x sum of limbs[i] x 2^(31 i). Between operations every limb
// holds 0..2^31-1 and the top limb is non-zero unless the value is 0 (one
// limb, 0); inside an operation limbs may hold any signed 64-bit value.
struct BigNumber {
  int32_t references;  // 0 on the free list; kPermanentBigNumber: never freed
  BigNumber* next;     // live list (check level 3) or free list
  int32_t used;        // limbs in use, at least 1
  int32_t capacity;    // limbs allocated
  int32_t sign;        // +1 or -1; zero is +1
  int64_t* limbs;      // least significant first
};

constexpr int32_t kPermanentBigNumber = 123456789;
constexpr int32_t kBigNumberLimbBits = 31;
// Both operands above this many limbs multiply by Karatsuba.
constexpr int32_t kKaratsubaThresholdLimbs = 11;

// The library's state; it sits in the Crypto subsystem's state block.
struct BigNumberState {
  int32_t checkLevel;
  BigNumber* liveList;
  int32_t liveCount;
  BigNumber* freeList;
  int32_t freeCount;
  BigNumber* zero;
  BigNumber* one;
  BigNumber* minusOne;
  BigNumber* twoFiftySix;
};

void initBigNumbers();
// Records 6 when a number is still alive or a list is inconsistent; frees
// every record either way. The live count stays readable afterwards.
void terminateBigNumbers();
int32_t getBigNumberLiveCount();

// Count 1, `used` = limbCount; the caller sets the sign and the limbs.
BigNumber* allocBigNumber(int32_t limbCount);
BigNumber* retainBigNumber(BigNumber* number);
// Drops one reference (the consuming half of every operation).
void releaseBigNumber(BigNumber* number);

// Non-negative, from big-endian unsigned bytes.
BigNumber* bigNumberFromBytes(const uint8_t* bytes, int32_t length);
// From a signed 64-bit value (tests and small constants).
BigNumber* bigNumberFromInt(int64_t value);
int32_t compareBigNumbers(BigNumber* a, BigNumber* b);
BigNumber* addBigNumbers(BigNumber* a, BigNumber* b);
BigNumber* subtractBigNumbers(BigNumber* a, BigNumber* b);
BigNumber* negateBigNumber(BigNumber* a);
BigNumber* halveBigNumber(BigNumber* a);
BigNumber* multiplyBigNumbers(BigNumber* a, BigNumber* b);
// The row-by-row method alone, whatever the sizes: the reference for the
// Karatsuba path.
BigNumber* multiplyBigNumbersSchoolbook(BigNumber* a, BigNumber* b);
BigNumber* multiplyBigNumberBySmall(BigNumber* a, int32_t k);
BigNumber* divideBigNumberBySmall(BigNumber* a, int64_t k);
// The true quotient, or one more when the remainder is not zero.
BigNumber* divideBigNumbers(BigNumber* a, BigNumber* b);
// a mod m in 0..m-1; m must be positive.
BigNumber* reduceBigNumber(BigNumber* a, BigNumber* m);
BigNumber* powModBigNumbers(BigNumber* base, BigNumber* exponent, BigNumber* m);
// Records 6 for each failed consistency check; does not consume.
void checkBigNumber(const BigNumber* number);
// Restores the between-operations form.
void normalizeBigNumber(BigNumber* number);

}  // namespace k7r
