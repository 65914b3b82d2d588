#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Two neighbouring pixels' doubles worked on at once, in one SSE2 register on x86-64 (the compiler's own
// vectors elsewhere). Each operation is the scalar one lane by lane, with the same rounding and the same
// choice on ties, so a stage written with lanes draws the bytes of the same stage written per pixel.
namespace ombrel::media::lanes {

using D2 = double __attribute__((vector_size(16)));
// A comparison's result: all bits set in a lane where it holds.
using M2 = int64_t __attribute__((vector_size(16)));
using I2 = int32_t __attribute__((vector_size(8)));

inline D2 splat(double v) {
  return D2{v, v};
}
inline D2 load(const double* p) {
  D2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(double* p, D2 v) {
  std::memcpy(p, &v, sizeof v);
}

inline D2 select(M2 m, D2 yes, D2 no) {
  M2 a, b;
  std::memcpy(&a, &yes, sizeof a);
  std::memcpy(&b, &no, sizeof b);
  const M2 r = (a & m) | (b & ~m);
  D2 out;
  std::memcpy(&out, &r, sizeof out);
  return out;
}
inline bool any(M2 m) {
  return (m[0] | m[1]) != 0;
}

// std::max(a, b) and std::min(a, b): `a` when they compare equal.
inline D2 max(D2 a, D2 b) {
  return select(a < b, b, a);
}
inline D2 min(D2 a, D2 b) {
  return select(b < a, b, a);
}
inline D2 max3(D2 a, D2 b, D2 c) {
  return max(max(a, b), c);
}
inline D2 min3(D2 a, D2 b, D2 c) {
  return min(min(a, b), c);
}
// std::abs: the sign bit cleared.
inline D2 abs(D2 v) {
  M2 bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits &= M2{INT64_MAX, INT64_MAX};
  D2 out;
  std::memcpy(&out, &bits, sizeof out);
  return out;
}
// std::clamp(v, lo, hi).
inline D2 clamp(D2 v, double lo, double hi) {
  return select(v < lo, splat(lo), select(hi < v, splat(hi), v));
}
inline D2 clamp01(D2 v) {
  return clamp(v, 0.0, 1.0);
}

// Truncation towards zero, for values that fit an int32: the floor of a value at least 0.
inline I2 truncated(D2 v) {
  return __builtin_convertvector(v, I2);
}
inline D2 toDouble(I2 v) {
  return __builtin_convertvector(v, D2);
}

// Two entries of a table.
template <class Table>
inline D2 gather(const Table& table, size_t a, size_t b) {
  return D2{table[a], table[b]};
}

}  // namespace ombrel::media::lanes
