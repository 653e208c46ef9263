#pragma once
// Four floats processed together by the MPEG audio decoder's synthesis and layer III stages
// (the compilers map this onto the vector unit).

#include <cstring>

namespace mp3simd {

typedef float Float4 __attribute__((vector_size(16)));

inline __attribute__((always_inline)) Float4 Load4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline __attribute__((always_inline)) void Store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof(v)); }

inline __attribute__((always_inline)) Float4 Reverse4(Float4 v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }

} // namespace mp3simd
