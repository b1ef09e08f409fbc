#pragma once

#include <cstdint>

// 360 sine values followed by 360 cosine values, one per whole degree, in
// 1.10 fixed point (1024 = 1.0).
constexpr int32_t fx_SineTableLength = 720;
constexpr int32_t fx_CosineTableStart = 360;
extern const int32_t fx_sineTable[fx_SineTableLength];
