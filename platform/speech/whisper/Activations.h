#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace platform::speech::whisper {

// The network's element-wise steps, in plain loops the compiler vectorises.

// e^x to within a few parts in 10^7, in plain arithmetic the compiler turns
// into vector code (the library's expf is a call per value): x = n ln 2 + r
// with |r| ≤ ln 2 / 2, e^r by its Taylor series to r^7 (remainder below
// 0.35^8 / 8! ≈ 5e-9), 2^n built in the exponent bits.
inline float exponential(float x) {
  x = x < -87.0f ? -87.0f : x > 88.0f ? 88.0f : x;
  // Adding and taking away 1.5 × 2^23 rounds to the nearest integer.
  const float n = (x * 1.44269504f + 12582912.0f) - 12582912.0f;
  const float r = (x - n * 0.693145752f) - n * 1.42860677e-6f;
  const float p =
      1.0f + r * (1.0f + r * (0.5f + r * (1.0f / 6 + r * (1.0f / 24 + r * (1.0f / 120 + r * (1.0f / 720 + r * (1.0f / 5040)))))));
  return p * std::bit_cast<float>((static_cast<std::int32_t>(n) + 127) << 23);
}

// erf(x) by Abramowitz and Stegun's 7.1.26 (absolute error below 1.5e-7).
inline float errorFunction(float x) {
  const float a = std::abs(x);
  const float t = 1.0f / (1.0f + 0.3275911f * a);
  const float poly = t * (0.254829592f + t * (-0.284496736f + t * (1.421413741f + t * (-1.453152027f + t * 1.061405429f))));
  const float e = 1.0f - poly * exponential(-a * a);
  return std::copysign(e, x);
}

// Each of `rows` rows of d values normalised to zero mean and unit variance
// (epsilon 1e-5), then scaled by weight and shifted by bias, into y.
void layerNorm(const float* weight, const float* bias, const float* x, int rows, int d, float* y);

// GELU in place, as the model was trained with it: x Φ(x), Φ by erf (not
// the tanh approximation).
void gelu(float* x, std::size_t n);

// Softmax of a row in place.
void softmaxRow(float* row, int n);

// y[r] = scale Σ_i W[r·stride + i] x[i] for r < rows: a query's scores
// against keys `stride` apart.
void scaledRowDots(const float* w, int stride, int cols, const float* x, float scale, int rows, float* y);

// y[i] = Σ_r p[r] W[r·stride + i] for i < cols: values `stride` apart
// weighted by the scores p.
void weightedRowSum(const float* w, int stride, int cols, const float* p, int rows, float* y);

}  // namespace platform::speech::whisper
