/*
 * Implements the network's element-wise and row kernels: layer normalisation, GELU, softmax, and
 * the two attention products. The vector kernels add into fixed groups of 8, 16 or 64 partial
 * sums, so the compiler can vectorise them without reordering floating-point additions. On GCC for
 * x86-64, outside ThreadSanitizer builds, each kernel is compiled twice and the version is chosen
 * at load time.
 */
#include "platform/speech/whisper/Activations.h"

#include <algorithm>
#include <numbers>

namespace platform::speech::whisper {
namespace {

constexpr float kNormEpsilon = 1e-5f;
// Scaling by 1/√2 gives erf the argument it needs for Φ(x) = (1 + erf(x/√2)) / 2.
constexpr float kInverseSqrt2 = float(1.0 / std::numbers::sqrt2);

}  // namespace

void layerNorm(const float* weight, const float* bias, const float* x, int rows, int d, float* y) {
  for (int r = 0; r < rows; ++r) {
    // Casting to size_t before multiplying keeps large row offsets from overflowing int.
    const float* in = x + std::size_t(r) * d;
    float* out = y + std::size_t(r) * d;
    float mean = 0;
    for (int i = 0; i < d; ++i) mean += in[i];
    mean /= float(d);
    float variance = 0;
    for (int i = 0; i < d; ++i) variance += (in[i] - mean) * (in[i] - mean);
    variance /= float(d);
    // The epsilon keeps a constant row finite: a variance of 0 gives a scale of about 316, applied
    // to deviations that are all zero.
    const float scale = 1.0f / std::sqrt(variance + kNormEpsilon);
    for (int i = 0; i < d; ++i) out[i] = (in[i] - mean) * scale * weight[i] + bias[i];
  }
}

// ThreadSanitizer builds take one version: the loader calls the chooser
// before the sanitizer's runtime is up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
// Built twice: for AVX2 machines and for any x86-64; chosen at load time.
#define VOXTEXT_VECTOR_CLONES [[gnu::target_clones("arch=x86-64-v3", "default")]]
#else
#define VOXTEXT_VECTOR_CLONES
#endif

VOXTEXT_VECTOR_CLONES
void gelu(float* x, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) x[i] = 0.5f * x[i] * (1.0f + errorFunction(x[i] * kInverseSqrt2));
}

VOXTEXT_VECTOR_CLONES
void softmaxRow(float* row, int n) {
  // Eight partial maxima and sums, so both vectorise without reordering.
  float tops[8];
  // Every lane starts at row[0], so lanes no block of eight reaches still hold a real value. The
  // row must have at least one element.
  std::fill_n(tops, 8, row[0]);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    for (int j = 0; j < 8; ++j) tops[j] = tops[j] > row[i + j] ? tops[j] : row[i + j];
  }
  float top = row[0];
  for (float partial : tops) top = std::max(top, partial);
  for (; i < n; ++i) top = std::max(top, row[i]);
  // Subtracting the maximum keeps every exponent at or below 0. The largest term is then exactly
  // 1, and rows of values near 500 cannot overflow.
  for (int k = 0; k < n; ++k) row[k] = exponential(row[k] - top);
  float sums[8] = {};
  i = 0;
  for (; i + 8 <= n; i += 8) {
    for (int j = 0; j < 8; ++j) sums[j] += row[i + j];
  }
  float sum = 0;
  for (float partial : sums) sum += partial;
  for (; i < n; ++i) sum += row[i];
  // The sum is at least 1 because the maximum's term is 1, so this division never divides by zero.
  const float inverse = 1.0f / sum;
  for (int k = 0; k < n; ++k) row[k] *= inverse;
}

VOXTEXT_VECTOR_CLONES
void scaledRowDots(const float* w, int stride, int cols, const float* x, float scale, int rows, float* y) {
  for (int r = 0; r < rows; ++r) {
    const float* row = w + std::size_t(r) * stride;
    // Eight partial sums, so the loop vectorises without reordering.
    float sums[8] = {};
    int i = 0;
    for (; i + 8 <= cols; i += 8) {
      for (int k = 0; k < 8; ++k) sums[k] += row[i + k] * x[i + k];
    }
    float sum = 0;
    for (float partial : sums) sum += partial;
    for (; i < cols; ++i) sum += row[i] * x[i];
    y[r] = scale * sum;
  }
}

VOXTEXT_VECTOR_CLONES
void weightedRowSum(const float* w, int stride, int cols, const float* p, int rows, float* y) {
  int i = 0;
  // Up to 64 columns (a head) at a time: one sweep over the rows.
  for (; i + 64 <= cols; i += 64) {
    float sums[64] = {};
    for (int r = 0; r < rows; ++r) {
      const float* row = w + std::size_t(r) * stride + i;
      for (int k = 0; k < 64; ++k) sums[k] += p[r] * row[k];
    }
    // y is overwritten, not added to.
    for (int k = 0; k < 64; ++k) y[i + k] = sums[k];
  }
  for (; i + 16 <= cols; i += 16) {
    float sums[16] = {};
    for (int r = 0; r < rows; ++r) {
      const float* row = w + std::size_t(r) * stride + i;
      for (int k = 0; k < 16; ++k) sums[k] += p[r] * row[k];
    }
    for (int k = 0; k < 16; ++k) y[i + k] = sums[k];
  }
  for (; i < cols; ++i) {
    float sum = 0;
    for (int r = 0; r < rows; ++r) sum += p[r] * w[std::size_t(r) * stride + i];
    y[i] = sum;
  }
}

}  // namespace platform::speech::whisper
