#pragma once

// Sixteen bytes at a time: the few operations every fast scan of the program is made of. Where the
// processor has SSE2 they are single instructions; elsewhere, or in a build with
// CORVENNA_PORTABLE_SIMD, they are plain loops over the bytes, so the program builds and gives the
// same answers on any processor.

#include <cstring>

#if defined(__SSE2__) && !defined(CORVENNA_PORTABLE_SIMD)
#include <emmintrin.h>
#define CORVENNA_SIMD_SSE2 1
#else
#define CORVENNA_SIMD_SSE2 0
#endif

namespace corvenna::simd {

#if CORVENNA_SIMD_SSE2

struct Bytes16 {
  __m128i v;
};

inline Bytes16 Load(const char* p) {
  return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
}
inline Bytes16 Splat(char c) {
  return {_mm_set1_epi8(c)};
}
// All ones in the lanes where a and b hold the same byte, zero elsewhere.
inline Bytes16 Equal(Bytes16 a, Bytes16 b) {
  return {_mm_cmpeq_epi8(a.v, b.v)};
}
inline Bytes16 operator|(Bytes16 a, Bytes16 b) {
  return {_mm_or_si128(a.v, b.v)};
}
inline Bytes16 operator&(Bytes16 a, Bytes16 b) {
  return {_mm_and_si128(a.v, b.v)};
}
// One bit per lane, lane 0 lowest: the lane's top bit.
inline unsigned MoveMask(Bytes16 a) {
  return static_cast<unsigned>(_mm_movemask_epi8(a.v)) & 0xFFFFu;
}
inline void Store(Bytes16 a, unsigned char (&out)[16]) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a.v);
}

#else

struct Bytes16 {
  unsigned char b[16];
};

inline Bytes16 Load(const char* p) {
  Bytes16 r;
  std::memcpy(r.b, p, 16);
  return r;
}
inline Bytes16 Splat(char c) {
  Bytes16 r;
  std::memset(r.b, static_cast<unsigned char>(c), 16);
  return r;
}
inline Bytes16 Equal(Bytes16 a, Bytes16 b) {
  Bytes16 r;
  for (int i = 0; i < 16; ++i) r.b[i] = a.b[i] == b.b[i] ? 0xFF : 0;
  return r;
}
inline Bytes16 operator|(Bytes16 a, Bytes16 b) {
  for (int i = 0; i < 16; ++i) a.b[i] |= b.b[i];
  return a;
}
inline Bytes16 operator&(Bytes16 a, Bytes16 b) {
  for (int i = 0; i < 16; ++i) a.b[i] &= b.b[i];
  return a;
}
inline unsigned MoveMask(Bytes16 a) {
  unsigned mask = 0;
  for (int i = 0; i < 16; ++i) mask |= static_cast<unsigned>(a.b[i] >> 7) << i;
  return mask;
}
inline void Store(Bytes16 a, unsigned char (&out)[16]) {
  std::memcpy(out, a.b, 16);
}

#endif

}  // namespace corvenna::simd
