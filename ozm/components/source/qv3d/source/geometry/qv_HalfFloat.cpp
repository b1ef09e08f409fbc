#include "qv_HalfFloat.h"

#include <bit>
#include <cmath>

namespace zunHalfFloat {

namespace {

struct DecodeTable {
  float values[65536];
  DecodeTable() {
    for (uint32_t pattern = 0; pattern < 65536; ++pattern) {
      uint32_t sign = (pattern & 0x8000u) << 16;
      uint32_t exponent = (pattern >> 10) & 0x1Fu;
      uint32_t mantissa = pattern & 0x3FFu;
      float value;
      if (exponent == 0) {
        // Zero or subnormal: mantissa units of 2^-24, exact in a float.
        value = std::ldexp(float(mantissa), -24);
        if (sign != 0) value = -value;
      } else if (exponent == 31) {
        value = std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
      } else {
        value = std::bit_cast<float>(sign | ((exponent + 112u) << 23) | (mantissa << 13));
      }
      values[pattern] = value;
    }
  }
};

// Per float exponent: the half exponent bits a normal result starts from
// and how far the 24-bit significand is shifted down. Shift 0 marks
// "too small: signed zero", shift 255 "too large: infinity".
struct EncodeTable {
  uint16_t base[256];
  uint8_t shift[256];
  EncodeTable() {
    for (int e = 0; e < 256; ++e) {
      int unbiased = e - 127;
      if (unbiased < -25) {
        base[e] = 0;
        shift[e] = 0;
      } else if (unbiased < -14) {
        // Subnormal half: significand (with its implicit bit) in units of
        // 2^-24, so shift by 126 - e (14 at 2^-15 .. 24 at 2^-25).
        base[e] = 0;
        shift[e] = uint8_t(126 - e);
      } else if (unbiased <= 15) {
        base[e] = uint16_t((e - 112) << 10);
        shift[e] = 13;
      } else {
        base[e] = 0x7C00;
        shift[e] = 255;
      }
    }
  }
};

const DecodeTable& decodeTable() {
  static const DecodeTable table;
  return table;
}

const EncodeTable& encodeTable() {
  static const EncodeTable table;
  return table;
}

}  // namespace

float half2float(uint16_t half) { return decodeTable().values[half]; }

uint16_t float2half(float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
  uint32_t exponent = (bits >> 23) & 0xFFu;
  uint32_t mantissa = bits & 0x7FFFFFu;
  if (exponent == 255) {
    if (mantissa == 0) return uint16_t(sign | 0x7C00u);
    // Keep the payload's top bits; the quiet bit guarantees a NaN.
    return uint16_t(sign | 0x7C00u | 0x200u | (mantissa >> 13));
  }
  const EncodeTable& table = encodeTable();
  uint8_t shift = table.shift[exponent];
  if (shift == 0) return sign;
  if (shift == 255) return uint16_t(sign | 0x7C00u);
  uint32_t significand;
  uint32_t result;
  if (shift == 13) {
    significand = mantissa;
    result = table.base[exponent] + (mantissa >> 13);
  } else {
    significand = mantissa | 0x800000u;
    result = significand >> shift;
  }
  uint32_t dropped = significand & ((1u << shift) - 1u);
  uint32_t halfway = 1u << (shift - 1);
  // A carry out of the mantissa raises the exponent (up to infinity).
  if (dropped > halfway || (dropped == halfway && (result & 1u) != 0)) ++result;
  return uint16_t(sign | result);
}

}  // namespace zunHalfFloat
