/*
 * Arithmetic on numbers held as 31-bit limbs in signed 64-bit slots; the spare bits let sums,
 * differences and small products be formed limb by limb, after which normalizeBigNumber settles
 * carries, sign and length. An operation typically checks its operands, takes a record it may
 * change from writable or allocBigNumber, computes, and drops the operand references. Released
 * records go onto a free list with their limb storage, and allocBigNumber takes from there first.
 * powModBigNumbers ties the parts together by multiplying, reducing through long division and
 * halving the exponent. initBigNumbers has to come first, because even a failing operation answers
 * with the constant zero from the shared state.
 */
#include "runtime/storage/big_numbers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/kernel/os_memory.h"
#include "runtime/storage/crypto_internal.h"

namespace k7r {

namespace {

// Masking works for negative slots too, paired with the right shift that rounds down: -2 leaves
// the limb 2^31 - 2 and a carry of -1, and -1 x 2^31 + 2^31 - 2 is -2 again.
constexpr int64_t kLimbMask = (int64_t{1} << kBigNumberLimbBits) - 1;

// The four constants live here rather than in allocated records, so that the
// library can answer with a valid number even when allocation fails at start.
BigNumber constantRecords[4];
// One limb of static storage per constant. It never has to grow, because writable copies a
// permanent number before an operation changes it, and it must not reach freeOSMemory.
int64_t constantLimbs[4];

BigNumberState& numbers() { return bigNumberState(); }

// Tells a constant by its address, not by its reference count: terminateBigNumbers sets the count
// of the constants to 1 before it frees records, so isPermanent no longer recognises them there.
bool isConstantRecord(const BigNumber* number) {
  return number >= &constantRecords[0] && number <= &constantRecords[3];
}
bool isPermanent(const BigNumber* number) { return number->references == kPermanentBigNumber; }
bool isZero(const BigNumber* number) { return number->used == 1 && number->limbs[0] == 0; }

// The answer of an operation that had no memory to work in (the failure is
// recorded already): the constant 0.
BigNumber* zeroAfterFailure() { return numbers().zero; }

// Grows to at least double, so that repeated small growth does not reallocate each time: capacity
// 4 with 5 needed gives 8, with 20 needed gives 20. On failure the record keeps its old pointer
// and capacity. Callers must write the limbs above the old length themselves.
bool ensureCapacity(BigNumber* number, int32_t needed) {
  if (number->capacity >= needed) return true;
  int32_t grown = std::max(number->capacity * 2, needed);
  auto* limbs =
      static_cast<int64_t*>(k7rReallocOS(number->limbs, static_cast<uint32_t>(grown) * sizeof(int64_t), true));
  if (limbs == nullptr) {
    recordCryptoFailure();
    return false;
  }
  number->limbs = limbs;
  number->capacity = grown;
  return true;
}

// The live list and the free list share the next field, so a record may be on only one of them at
// a time.
void linkLive(BigNumber* number) {
  number->next = numbers().liveList;
  numbers().liveList = number;
  ++numbers().liveCount;
}

void unlinkLive(BigNumber* number) {
  // The walk holds the address of the pointer that leads to the current record, so removing the
  // head needs no separate case. The time taken grows with the number of live records.
  for (BigNumber** link = &numbers().liveList; *link != nullptr; link = &(*link)->next) {
    if (*link == number) {
      *link = number->next;
      number->next = nullptr;
      --numbers().liveCount;
      return;
    }
  }
  recordCryptoFailure();  // not on the live list: the lists are inconsistent
}

void makeConstant(int index, BigNumber** slot, int64_t value) {
  BigNumber* number = &constantRecords[index];
  // The limb holds the magnitude and the sign is kept apart: -1 is stored as limb 1 with sign -1.
  constantLimbs[index] = value < 0 ? -value : value;
  *number = BigNumber{kPermanentBigNumber, nullptr, 1, 1, value < 0 ? -1 : 1, &constantLimbs[index]};
  // Constants are linked like other numbers at this level, since checkBigNumber records a failure
  // for an operand it does not find on the live list.
  if (numbers().checkLevel >= 3) linkLive(number);
  *slot = number;
}

// The number itself when the caller holds its only reference, else a copy
// (and the caller's reference to the shared one is dropped). Null when the
// copy cannot be allocated; the operand is consumed either way.
BigNumber* writable(BigNumber* number) {
  // A constant carries the permanent count, which is not 1, so it always takes the copying path.
  // The same holds when one record is passed as both operands with two references: the copy is
  // changed and the other operand keeps its value.
  if (number->references == 1) return number;
  BigNumber* copy = allocBigNumber(number->used);
  if (copy != nullptr) {
    std::memcpy(copy->limbs, number->limbs, static_cast<size_t>(number->used) * sizeof(int64_t));
    copy->sign = number->sign;
  }
  releaseBigNumber(number);
  return copy;
}

// Magnitude order: -1, 0, +1.
int32_t compareMagnitudes(const BigNumber* a, const BigNumber* b) {
  // Comparing lengths first is right only for normalised numbers, whose top limb is not zero; a
  // leading zero limb would make the smaller number look larger.
  if (a->used != b->used) return a->used < b->used ? -1 : 1;
  for (int32_t i = a->used - 1; i >= 0; --i) {
    if (a->limbs[i] != b->limbs[i]) return a->limbs[i] < b->limbs[i] ? -1 : 1;
  }
  return 0;
}

// Normalised magnitudes in, normalised magnitude of n + m limbs out.
void multiplySchoolbook(const int64_t* a, int32_t n, const int64_t* b, int32_t m, int64_t* out) {
  std::fill(out, out + n + m, 0);
  for (int32_t i = 0; i < n; ++i) {
    int64_t ai = a[i];
    if (ai == 0) continue;
    int64_t carry = 0;
    int64_t* row = out + i;
    for (int32_t j = 0; j < m; ++j) {
      // < 2^31 + 2^62 + 2^32: no overflow of the signed slot.
      int64_t sum = row[j] + ai * b[j] + carry;
      row[j] = sum & kLimbMask;
      carry = sum >> kBigNumberLimbBits;
    }
    // Row i is the first to reach slot i + m, which still holds 0, so the carry left after the
    // inner loop settles there.
    for (int32_t j = m; carry != 0; ++j) {
      int64_t sum = row[j] + carry;
      row[j] = sum & kLimbMask;
      carry = sum >> kBigNumberLimbBits;
    }
  }
}

// out[0..n) += sign x source[0..count), without carrying (the caller carries).
void accumulate(int64_t* out, const int64_t* source, int32_t count, int64_t sign) {
  // Slots may turn negative here when sign is -1; the arithmetic shift in the caller's carry pass
  // turns that into a borrow.
  for (int32_t i = 0; i < count; ++i) out[i] += sign * source[i];
}

// Sum of two magnitudes into out (max(n, m) + 1 limbs), normalised.
void addMagnitudes(const int64_t* a, int32_t n, const int64_t* b, int32_t m, int64_t* out) {
  int32_t length = std::max(n, m);
  int64_t carry = 0;
  for (int32_t i = 0; i < length; ++i) {
    int64_t sum = (i < n ? a[i] : 0) + (i < m ? b[i] : 0) + carry;
    out[i] = sum & kLimbMask;
    carry = sum >> kBigNumberLimbBits;
  }
  out[length] = carry;
}

void multiplyMagnitudes(const int64_t* a, int32_t n, const int64_t* b, int32_t m, int64_t* out) {
  // One short operand is enough to choose the plain method. Above the threshold the recursion
  // shrinks: two operands of 12 limbs split at 6, and their half sums have 7 limbs, which the
  // plain method then handles.
  if (n <= kKaratsubaThresholdLimbs || m <= kKaratsubaThresholdLimbs) {
    multiplySchoolbook(a, n, b, m, out);
    return;
  }
  // a = a1 B^h + a0, b = b1 B^h + b0; a part beyond an operand's length is 0.
  int32_t h = (std::max(n, m) + 1) / 2;
  // The lower part takes up to h limbs and the upper part the rest, possibly none: with n = 30 and
  // m = 12, h is 15, a splits into 15 and 15, and b into 12 and 0.
  int32_t a0n = std::min(h, n), a1n = n - a0n;
  int32_t b0n = std::min(h, m), b1n = m - b0n;
  std::vector<int64_t> z0(static_cast<size_t>(a0n + b0n));
  // With one operand no longer than h its high part is empty and z2 is 0:
  // no limbs at all, so that nothing is added above the product's n + m.
  const bool bothHigh = a1n > 0 && b1n > 0;
  std::vector<int64_t> z2(bothHigh ? static_cast<size_t>(a1n + b1n) : 0);
  multiplyMagnitudes(a, a0n, b, b0n, z0.data());
  if (bothHigh) multiplyMagnitudes(a + h, a1n, b + h, b1n, z2.data());
  std::vector<int64_t> aSum(static_cast<size_t>(std::max(a0n, a1n) + 1));
  std::vector<int64_t> bSum(static_cast<size_t>(std::max(b0n, b1n) + 1));
  addMagnitudes(a, a0n, a + h, a1n, aSum.data());
  addMagnitudes(b, b0n, b + h, b1n, bSum.data());
  // z1 is (a0 + a1)(b0 + b1), which contains both outer products as well as the cross terms.
  // Taking z0 and z2 away leaves the cross terms, so three multiplications do the work of four.
  std::vector<int64_t> z1(aSum.size() + bSum.size());
  multiplyMagnitudes(aSum.data(), static_cast<int32_t>(aSum.size()), bSum.data(), static_cast<int32_t>(bSum.size()),
                     z1.data());
  // result = z0 + (z1 - z2 - z0) B^h + z2 B^2h; every slot gathers a few
  // 31-bit terms, well inside 64 bits, and one carry pass settles them. The
  // product fits n + m limbs; the scratch is wider for z1's zero top limbs.
  size_t width = std::max(static_cast<size_t>(n + m), h + z1.size()) + 1;
  // For n = m = 12, z1 has 14 limbs placed at 6, so 20 slots, while the product needs 24; the
  // width is then 25. For n = 30 and m = 12, z1 has 29 limbs placed at 15 and ends at 44, beyond
  // the product's 42.
  std::vector<int64_t> sum(width, 0);
  accumulate(sum.data(), z0.data(), static_cast<int32_t>(z0.size()), 1);
  accumulate(sum.data() + h, z1.data(), static_cast<int32_t>(z1.size()), 1);
  accumulate(sum.data() + h, z0.data(), static_cast<int32_t>(z0.size()), -1);
  accumulate(sum.data() + h, z2.data(), static_cast<int32_t>(z2.size()), -1);
  accumulate(sum.data() + 2 * h, z2.data(), static_cast<int32_t>(z2.size()), 1);
  int64_t carry = 0;
  for (size_t i = 0; i < width; ++i) {
    int64_t value = sum[i] + carry;
    sum[i] = value & kLimbMask;
    carry = value >> kBigNumberLimbBits;
  }
  std::copy(sum.begin(), sum.begin() + n + m, out);
}

BigNumber* multiplyWith(BigNumber* a, BigNumber* b, bool allowKaratsuba) {
  checkBigNumber(a);
  checkBigNumber(b);
  // The product gets a record of its own because each row reads the whole of b while earlier rows
  // are already written; it cannot be built inside an operand. a->used + b->used limbs are enough
  // for it.
  BigNumber* result = allocBigNumber(a->used + b->used);
  if (result != nullptr) {
    if (allowKaratsuba) {
      multiplyMagnitudes(a->limbs, a->used, b->limbs, b->used, result->limbs);
    } else {
      multiplySchoolbook(a->limbs, a->used, b->limbs, b->used, result->limbs);
    }
    result->sign = a->sign * b->sign;
    normalizeBigNumber(result);
  }
  // Both operands are released before the null test, so they are consumed on failure as well.
  releaseBigNumber(a);
  releaseBigNumber(b);
  if (result == nullptr) return zeroAfterFailure();
  checkBigNumber(result);
  return result;
}

BigNumber* addOrSubtract(BigNumber* a, BigNumber* b, bool subtract) {
  checkBigNumber(a);
  checkBigNumber(b);
  BigNumber* result = writable(a);
  if (result == nullptr || !ensureCapacity(result, b->used)) {
    if (result != nullptr) releaseBigNumber(result);
    releaseBigNumber(b);
    return zeroAfterFailure();
  }
  // Limbs above the old length may hold leftovers of the record's earlier use, so they are cleared
  // before b is added there.
  for (int32_t i = result->used; i < b->used; ++i) result->limbs[i] = 0;
  result->used = std::max(result->used, b->used);
  int32_t otherSign = subtract ? -b->sign : b->sign;
  // Equal signs add magnitudes, different signs subtract them without first asking which is
  // larger. For 5 - 7 the limb becomes -2 with sign +1, and normalizeBigNumber turns that into 2
  // with sign -1.
  if (otherSign == result->sign) {
    for (int32_t i = 0; i < b->used; ++i) result->limbs[i] += b->limbs[i];
  } else {
    for (int32_t i = 0; i < b->used; ++i) result->limbs[i] -= b->limbs[i];
  }
  releaseBigNumber(b);
  normalizeBigNumber(result);
  checkBigNumber(result);
  return result;
}

// Quotient of two positive numbers, a above b, b of two limbs or more, by
// long division (Knuth's algorithm D): both are shifted left until b's top
// limb has its highest bit set, so that each quotient limb estimated from the
// top two limbs of the remainder is at most two too large. Exact; callers
// rely only on getting the true quotient or one more. With remainder given,
// the remainder of the magnitudes is handed over there too.
BigNumber* divideMagnitudes(BigNumber* a, BigNumber* b, BigNumber** remainder = nullptr) {
  const int32_t n = b->used;
  const int32_t m = a->used - n;
  int32_t shift = 0;
  // Counts the shift that brings the top limb to 2^30 or more. A top limb of 5 needs 28, since 5 x
  // 2^27 is still below 2^30; the shift is at most 30.
  for (int64_t top = b->limbs[n - 1]; top < (int64_t{1} << (kBigNumberLimbBits - 1)); top <<= 1) ++shift;
  std::vector<int64_t> v(static_cast<size_t>(n));
  // One limb more than a has, for the bits the shift pushes out at the top; it also gives the
  // first window its highest limb.
  std::vector<int64_t> u(static_cast<size_t>(a->used) + 1);
  int64_t carry = 0;
  for (int32_t i = 0; i < n; ++i) {
    int64_t value = (b->limbs[i] << shift) | carry;
    v[static_cast<size_t>(i)] = value & kLimbMask;
    carry = value >> kBigNumberLimbBits;
  }
  carry = 0;
  for (int32_t i = 0; i < a->used; ++i) {
    int64_t value = (a->limbs[i] << shift) | carry;
    u[static_cast<size_t>(i)] = value & kLimbMask;
    carry = value >> kBigNumberLimbBits;
  }
  u[static_cast<size_t>(a->used)] = carry;
  // The scaled copies in u and v hold all that is needed from here on, so the operands can go
  // early and the quotient may reuse one of their records.
  releaseBigNumber(a);
  releaseBigNumber(b);
  BigNumber* quotient = allocBigNumber(m + 1);
  if (quotient == nullptr) return zeroAfterFailure();
  const int64_t base = kLimbMask + 1;
  const int64_t top = v[static_cast<size_t>(n - 1)];
  const int64_t second = v[static_cast<size_t>(n - 2)];
  for (int32_t j = m; j >= 0; --j) {
    int64_t* window = u.data() + j;
    // Below 2^62: the two top limbs of the remainder.
    const int64_t numerator = window[n] * base + window[n - 1];
    // The loop after this lowers the estimate by checking it against the divisor's second limb.
    // The test for estimate >= base stands first, so the product with second is formed only for an
    // estimate below 2^31 and stays below 2^62.
    int64_t estimate = numerator / top;
    int64_t rest = numerator % top;
    while (estimate >= base || estimate * second > rest * base + window[n - 2]) {
      --estimate;
      rest += top;
      // With rest at the base or above, estimate x second can no longer exceed rest x base, so a
      // further test would be pointless.
      if (rest >= base) break;
    }
    // window -= estimate x v, limb by limb with a signed borrow.
    int64_t borrow = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int64_t product = estimate * v[static_cast<size_t>(i)];
      const int64_t difference = window[i] - borrow - (product & kLimbMask);
      window[i] = difference & kLimbMask;
      // A negative difference shifts to -1, so subtracting it adds one to the borrow: 0 - 1 leaves
      // 2^31 - 1 in the window and a borrow of 1.
      borrow = (product >> kBigNumberLimbBits) - (difference >> kBigNumberLimbBits);
    }
    const int64_t last = window[n] - borrow;
    window[n] = last;
    if (last < 0) {
      // The estimate was one too large: add v back once.
      --estimate;
      int64_t sumCarry = 0;
      for (int32_t i = 0; i < n; ++i) {
        const int64_t sum = window[i] + v[static_cast<size_t>(i)] + sumCarry;
        window[i] = sum & kLimbMask;
        sumCarry = sum >> kBigNumberLimbBits;
      }
      // The carry out of the addition cancels the negative top limb: -1 + 1 gives 0.
      window[n] = (window[n] + sumCarry) & kLimbMask;
    }
    quotient->limbs[j] = estimate;
  }
  if (remainder != nullptr) {
    // The low n limbs of u, shifted back.
    *remainder = allocBigNumber(n);
    if (*remainder == nullptr) {
      *remainder = zeroAfterFailure();
    } else {
      for (int32_t i = 0; i < n; ++i) {
        // The bits shifted out of the limb above fill the top of this one. With shift 0 the upper
        // term moves by a whole limb and the mask removes it, so that case needs no branch.
        const int64_t above = i + 1 < n ? u[static_cast<size_t>(i + 1)] : 0;
        (*remainder)->limbs[i] =
            ((u[static_cast<size_t>(i)] >> shift) | (above << (kBigNumberLimbBits - shift))) & kLimbMask;
      }
      (*remainder)->sign = 1;
      normalizeBigNumber(*remainder);
      checkBigNumber(*remainder);
    }
  }
  quotient->sign = 1;
  normalizeBigNumber(quotient);
  checkBigNumber(quotient);
  return quotient;
}

}  // namespace

void initBigNumbers() {
  BigNumberState& s = numbers();
  s = BigNumberState{};
  // Set before the constants are made, because makeConstant reads the level to decide whether to
  // link them. At level 3 the live count therefore starts at 4.
  s.checkLevel = 3;
  makeConstant(0, &s.zero, 0);
  makeConstant(1, &s.one, 1);
  makeConstant(2, &s.minusOne, -1);
  makeConstant(3, &s.twoFiftySix, 256);
}

void terminateBigNumbers() {
  BigNumberState& s = numbers();
  // The constants become ordinary and go.
  for (BigNumber* constant : {s.zero, s.one, s.minusOne, s.twoFiftySix}) {
    if (constant == nullptr) continue;
    // releaseBigNumber ignores permanent numbers, so the count is lowered to 1 first. The
    // constants then leave the live list, and what remains in liveCount is a number somebody
    // failed to release.
    constant->references = 1;
    releaseBigNumber(constant);
  }
  s.zero = s.one = s.minusOne = s.twoFiftySix = nullptr;
  if (s.liveCount != 0) recordCryptoFailure();
  int32_t freeLength = 0;
  for (BigNumber* number = s.freeList; number != nullptr; number = number->next) ++freeLength;
  if (freeLength != s.freeCount) recordCryptoFailure();
  auto freeRecord = [](BigNumber* number) {
    if (isConstantRecord(number)) return;
    freeOSMemory(number->limbs);
    freeOSMemory(number);
  };
  for (BigNumber* number = s.freeList; number != nullptr;) {
    BigNumber* next = number->next;
    freeRecord(number);
    number = next;
  }
  // Leaked numbers are freed too; the count stays for whoever asks.
  for (BigNumber* number = s.liveList; number != nullptr;) {
    BigNumber* next = number->next;
    freeRecord(number);
    number = next;
  }
  int32_t leaked = s.liveCount;
  // The state is cleared once the records are freed, so no list still points at them; only the
  // leak count is put back.
  s = BigNumberState{};
  s.liveCount = leaked;
}

int32_t getBigNumberLiveCount() { return numbers().liveCount; }

BigNumber* allocBigNumber(int32_t limbCount) {
  limbCount = std::max(limbCount, 1);
  BigNumberState& s = numbers();
  BigNumber* number = s.freeList;
  if (number != nullptr) {
    // The record is grown while it is still on the free list, so a failure here leaves the list
    // and its count as they were.
    if (!ensureCapacity(number, limbCount)) return nullptr;
    s.freeList = number->next;
    --s.freeCount;
    // Clears only the limbs above the length the record last had. Lower limbs keep old values, so
    // the caller must write every limb it asked for.
    for (int32_t i = number->used; i < limbCount; ++i) number->limbs[i] = 0;
  } else {
    number = static_cast<BigNumber*>(k7rMallocOS(sizeof(BigNumber), true));
    if (number == nullptr) {
      recordCryptoFailure();
      return nullptr;
    }
    number->limbs = static_cast<int64_t*>(k7rMallocOS(static_cast<uint32_t>(limbCount) * sizeof(int64_t), true));
    if (number->limbs == nullptr) {
      freeOSMemory(number);
      recordCryptoFailure();
      return nullptr;
    }
    number->capacity = limbCount;
  }
  number->references = 1;
  number->next = nullptr;
  number->used = limbCount;
  number->sign = 1;
  // Below check level 3 the live list is not kept, next stays null and liveCount does not move.
  if (s.checkLevel >= 3) linkLive(number);
  return number;
}

BigNumber* retainBigNumber(BigNumber* number) {
  if (!isPermanent(number)) ++number->references;
  return number;
}

void releaseBigNumber(BigNumber* number) {
  if (number == nullptr || isPermanent(number)) return;
  // Catches a release too many before it could put the same record on the free list twice.
  if (number->references <= 0) {
    recordCryptoFailure();
    return;
  }
  if (--number->references > 0) return;
  BigNumberState& s = numbers();
  if (s.checkLevel >= 3) unlinkLive(number);
  number->next = s.freeList;
  s.freeList = number;
  ++s.freeCount;
}

BigNumber* bigNumberFromBytes(const uint8_t* bytes, int32_t length) {
  // Empty input gives the permanent constant, which the caller may release like any other number.
  if (length <= 0 || bytes == nullptr) return numbers().zero;
  int32_t limbCount =
      static_cast<int32_t>((static_cast<int64_t>(length) * 8 + kBigNumberLimbBits - 1) / kBigNumberLimbBits);
  BigNumber* number = allocBigNumber(limbCount);
  if (number == nullptr) return zeroAfterFailure();
  // Least significant byte first into 31-bit limbs.
  uint64_t pending = 0;
  int32_t pendingBits = 0;
  int32_t limb = 0;
  for (int32_t i = length - 1; i >= 0; --i) {
    // At most 30 bits wait here before a byte is added, so pending never holds more than 38.
    pending |= static_cast<uint64_t>(bytes[i]) << pendingBits;
    pendingBits += 8;
    if (pendingBits >= kBigNumberLimbBits) {
      number->limbs[limb++] = static_cast<int64_t>(pending & static_cast<uint64_t>(kLimbMask));
      pending >>= kBigNumberLimbBits;
      pendingBits -= kBigNumberLimbBits;
    }
  }
  // Writes the last partial limb. Four bytes are 32 bits and need two limbs: the loop above stores
  // the first 31 bits, and the one bit left goes into the second here.
  while (limb < limbCount) {
    number->limbs[limb++] = static_cast<int64_t>(pending & static_cast<uint64_t>(kLimbMask));
    pending >>= kBigNumberLimbBits;
  }
  number->sign = 1;
  normalizeBigNumber(number);
  checkBigNumber(number);
  return number;
}

BigNumber* bigNumberFromInt(int64_t value) {
  // Three limbs hold 93 bits, enough for any 64-bit magnitude.
  BigNumber* number = allocBigNumber(3);
  if (number == nullptr) return zeroAfterFailure();
  // Negating as unsigned also works for the smallest value: -2^63 gives the magnitude 2^63, stored
  // as limbs 0, 0 and 2.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  for (int32_t i = 0; i < 3; ++i) {
    number->limbs[i] = static_cast<int64_t>(magnitude & static_cast<uint64_t>(kLimbMask));
    magnitude >>= kBigNumberLimbBits;
  }
  number->sign = value < 0 ? -1 : 1;
  normalizeBigNumber(number);
  return number;
}

int32_t compareBigNumbers(BigNumber* a, BigNumber* b) {
  checkBigNumber(a);
  checkBigNumber(b);
  int32_t order;
  if (a->sign != b->sign) {
    order = a->sign < b->sign ? -1 : 1;
  } else {
    // Among negative numbers the larger magnitude is the smaller value: for -3 and -2 the
    // magnitudes give 1, and the sign turns it into -1.
    order = compareMagnitudes(a, b) * a->sign;
  }
  releaseBigNumber(a);
  releaseBigNumber(b);
  return order;
}

BigNumber* addBigNumbers(BigNumber* a, BigNumber* b) { return addOrSubtract(a, b, false); }
BigNumber* subtractBigNumbers(BigNumber* a, BigNumber* b) { return addOrSubtract(a, b, true); }

BigNumber* negateBigNumber(BigNumber* a) {
  checkBigNumber(a);
  // Zero must keep sign +1, so it is handed back as it is, together with the caller's reference.
  if (isZero(a)) return a;
  BigNumber* result = writable(a);
  if (result == nullptr) return zeroAfterFailure();
  result->sign = -result->sign;
  checkBigNumber(result);
  return result;
}

BigNumber* halveBigNumber(BigNumber* a) {
  checkBigNumber(a);
  BigNumber* result = writable(a);
  if (result == nullptr) return zeroAfterFailure();
  int64_t* limbs = result->limbs;
  // The lowest bit of the next limb becomes bit 30 of this one: 2^31 + 1, limbs 1 and 1, gives
  // 2^30. The magnitude is rounded down, so -3 becomes -1.
  for (int32_t i = 0; i + 1 < result->used; ++i) limbs[i] = (limbs[i] >> 1) | ((limbs[i + 1] & 1) << 30);
  limbs[result->used - 1] >>= 1;
  normalizeBigNumber(result);
  checkBigNumber(result);
  return result;
}

BigNumber* multiplyBigNumbers(BigNumber* a, BigNumber* b) { return multiplyWith(a, b, true); }
BigNumber* multiplyBigNumbersSchoolbook(BigNumber* a, BigNumber* b) { return multiplyWith(a, b, false); }

BigNumber* multiplyBigNumberBySmall(BigNumber* a, int32_t k) {
  checkBigNumber(a);
  BigNumber* result = writable(a);
  if (result == nullptr) return zeroAfterFailure();
  if (k < 0) result->sign = -result->sign;
  // Widened before negating, so that the smallest 32-bit value works. The factor is at most 2^31,
  // which keeps each limb product below 2^62 until normalizeBigNumber carries.
  int64_t factor = k < 0 ? -static_cast<int64_t>(k) : k;
  for (int32_t i = 0; i < result->used; ++i) result->limbs[i] *= factor;
  normalizeBigNumber(result);
  checkBigNumber(result);
  return result;
}

BigNumber* divideBigNumberBySmall(BigNumber* a, int64_t k) {
  checkBigNumber(a);
  if (k == 0) {
    recordCryptoFailure();
    releaseBigNumber(a);
    return numbers().zero;
  }
  BigNumber* result = writable(a);
  if (result == nullptr) return zeroAfterFailure();
  uint64_t divisor = k < 0 ? 0 - static_cast<uint64_t>(k) : static_cast<uint64_t>(k);
  if (k < 0) result->sign = -result->sign;
  uint64_t remainder = 0;
  if (divisor <= (uint64_t{1} << 32)) {
    // remainder < 2^32, so remainder x 2^31 + limb stays below 2^64.
    for (int32_t i = result->used - 1; i >= 0; --i) {
      // Works from the top limb down, joining the remainder to the next limb. For limbs 1 and 1
      // divided by 2, the top gives 0 remainder 1, then (2^31 + 1) / 2 gives 2^30.
      uint64_t current = (remainder << kBigNumberLimbBits) | static_cast<uint64_t>(result->limbs[i]);
      result->limbs[i] = static_cast<int64_t>(current / divisor);
      remainder = current % divisor;
    }
  } else {
    // A divisor this large would overflow the running value: bit by bit.
    for (int32_t i = result->used - 1; i >= 0; --i) {
      uint64_t limb = static_cast<uint64_t>(result->limbs[i]);
      uint64_t quotientLimb = 0;
      for (int bit = kBigNumberLimbBits - 1; bit >= 0; --bit) {
        bool carryOut = (remainder >> 63) != 0;
        // The classic shift and subtract: bring down one bit, and subtract the divisor when it
        // fits, which sets that quotient bit.
        remainder = (remainder << 1) | ((limb >> bit) & 1);
        quotientLimb <<= 1;
        if (carryOut || remainder >= divisor) {
          remainder -= divisor;
          quotientLimb |= 1;
        }
      }
      result->limbs[i] = static_cast<int64_t>(quotientLimb);
    }
  }
  normalizeBigNumber(result);
  checkBigNumber(result);
  return result;
}

BigNumber* divideBigNumbers(BigNumber* a, BigNumber* b) {
  checkBigNumber(a);
  checkBigNumber(b);
  if (isZero(b)) {
    recordCryptoFailure();
    releaseBigNumber(a);
    releaseBigNumber(b);
    return numbers().zero;
  }
  // The sign is taken now because both operands are made positive next. The quotient is therefore
  // rounded toward zero: -7 / 5 gives -1.
  int32_t sign = a->sign * b->sign;
  if (a->sign < 0) a = negateBigNumber(a);
  if (b->sign < 0) b = negateBigNumber(b);
  int32_t order = isZero(a) ? -1 : compareMagnitudes(a, b);
  if (order <= 0) {
    releaseBigNumber(a);
    releaseBigNumber(b);
    if (order < 0) return numbers().zero;
    return sign < 0 ? numbers().minusOne : numbers().one;
  }
  BigNumber* quotient;
  // divideMagnitudes reads the divisor's two top limbs, so a divisor of one limb has to go the
  // short way.
  if (b->used == 1) {
    int64_t divisor = b->limbs[0];
    releaseBigNumber(b);
    quotient = divideBigNumberBySmall(a, divisor);
  } else {
    quotient = divideMagnitudes(a, b);
  }
  if (sign < 0) quotient = negateBigNumber(quotient);
  return quotient;
}

BigNumber* reduceBigNumber(BigNumber* a, BigNumber* m) {
  checkBigNumber(a);
  checkBigNumber(m);
  if (m->sign < 0 || isZero(m)) {
    recordCryptoFailure();
    releaseBigNumber(a);
    releaseBigNumber(m);
    return numbers().zero;
  }
  BigNumber* remainder;
  if (m->used >= 2 && a->used >= m->used) {
    // Long division leaves the remainder of the magnitudes behind: no need
    // to multiply the quotient back.
    const bool negative = a->sign < 0;
    if (negative) a = negateBigNumber(a);
    if (compareMagnitudes(a, m) < 0) {
      remainder = a;
    } else {
      // The quotient is released at once since only the remainder is wanted. m is retained for the
      // call because it may still be added below.
      releaseBigNumber(divideMagnitudes(a, retainBigNumber(m), &remainder));
    }
    if (negative) remainder = negateBigNumber(remainder);
  } else {
    BigNumber* quotient = divideBigNumbers(retainBigNumber(a), retainBigNumber(m));
    remainder = subtractBigNumbers(a, multiplyBigNumbers(quotient, retainBigNumber(m)));
  }
  // Brings a negative remainder into range: for -7 mod 5 the quotient is -1, the remainder -2, and
  // adding 5 gives 3. The addition consumes m, so only the other path releases it.
  if (remainder->sign < 0 && !isZero(remainder)) return addBigNumbers(remainder, m);
  releaseBigNumber(m);
  return remainder;
}

BigNumber* powModBigNumbers(BigNumber* base, BigNumber* exponent, BigNumber* m) {
  checkBigNumber(base);
  checkBigNumber(exponent);
  checkBigNumber(m);
  if (exponent->sign < 0 || isZero(exponent)) {
    if (exponent->sign < 0) recordCryptoFailure();
    BigNumber* answer = exponent->sign < 0 ? numbers().zero : numbers().one;
    releaseBigNumber(base);
    releaseBigNumber(exponent);
    releaseBigNumber(m);
    return answer;
  }
  // Square and multiply from the exponent's lowest bit. For 3^5 mod 7: bit 1 makes the result 3,
  // base becomes 2; bit 0 leaves it, base becomes 4; bit 1 gives 12 mod 7 = 5.
  BigNumber* result = numbers().one;
  for (;;) {
    if ((exponent->limbs[0] & 1) != 0) {
      result = reduceBigNumber(multiplyBigNumbers(result, retainBigNumber(base)), retainBigNumber(m));
    }
    exponent = halveBigNumber(exponent);
    // Leaving before the squaring saves one that nobody would use. A halving that ran out of
    // memory answers zero and so ends the loop too.
    if (isZero(exponent)) break;
    // Both operands are the same record, so one extra reference is taken for the two that the
    // multiplication consumes.
    base = reduceBigNumber(multiplyBigNumbers(retainBigNumber(base), base), retainBigNumber(m));
  }
  releaseBigNumber(base);
  releaseBigNumber(exponent);
  releaseBigNumber(m);
  return result;
}

void checkBigNumber(const BigNumber* number) {
  BigNumberState& s = numbers();
  if (s.checkLevel <= 0) return;
  if (number->references <= 0) recordCryptoFailure();
  if (s.checkLevel >= 3) {
    bool found = false;
    // Searches the whole live list for every operand checked, so level 3 costs time in proportion
    // to the numbers alive.
    for (BigNumber* live = s.liveList; live != nullptr && !found; live = live->next) found = live == number;
    if (!found) recordCryptoFailure();
  } else if (number->next != nullptr) {
    recordCryptoFailure();
  }
  if (s.checkLevel >= 2) {
    int32_t length = 0;
    bool countsRight = true;
    for (BigNumber* free = s.freeList; free != nullptr; free = free->next) {
      ++length;
      countsRight = countsRight && free->references == 0;
    }
    if (!countsRight || length != s.freeCount) recordCryptoFailure();
  }
  if (s.checkLevel >= 3) {
    int32_t length = 0;
    bool countsRight = true;
    for (BigNumber* live = s.liveList; live != nullptr; live = live->next) {
      ++length;
      countsRight = countsRight && live->references != 0;
    }
    if (!countsRight || length != s.liveCount) recordCryptoFailure();
  }
}

void normalizeBigNumber(BigNumber* number) {
  auto carryBelowTop = [](int64_t* limbs, int32_t used) {
    for (int32_t i = 0; i + 1 < used; ++i) {
      int64_t carry = limbs[i] >> kBigNumberLimbBits;  // floor: borrows for negative limbs
      limbs[i] &= kLimbMask;
      limbs[i + 1] += carry;
    }
  };
  carryBelowTop(number->limbs, number->used);
  // With the lower limbs carried into 0..2^31-1, the top limb alone decides the sign of the whole.
  // Negating every limb makes the lower ones negative again, hence the second carry pass: limbs -2
  // and 0 become 2^31-2 and -1, then 2 and 0.
  if (number->limbs[number->used - 1] < 0) {
    number->sign = -number->sign;
    for (int32_t i = 0; i < number->used; ++i) number->limbs[i] = -number->limbs[i];
    carryBelowTop(number->limbs, number->used);
  }
  // An oversized top limb spills into new limbs, one per turn; a small multiplication or an
  // addition can leave it that way.
  while (number->limbs[number->used - 1] > kLimbMask) {
    if (!ensureCapacity(number, number->used + 1)) break;
    int64_t carry = number->limbs[number->used - 1] >> kBigNumberLimbBits;
    number->limbs[number->used - 1] &= kLimbMask;
    number->limbs[number->used++] = carry;
  }
  while (number->used > 1 && number->limbs[number->used - 1] == 0) --number->used;
  if (number->used == 1 && number->limbs[0] == 0) number->sign = 1;
}

}  // namespace k7r
