/*
 * Converts IEEE half-precision values to float and multiplies half-precision weight matrices by
 * float vectors. Each public function checks, once per process, for AVX2, FMA and F16C and then
 * uses the vectorised x86-64 kernels; otherwise it falls back to portable loops built on
 * halfToFloat. Weights are row-major with `cols` halves per row, and only rows in [firstRow,
 * endRow) are computed and written. With several vectors, vector v reads x from v * cols and
 * writes y from v * outputs, and the batched kernel prefers AVX-512 when the processor has it.
 */
#include "platform/speech/whisper/HalfPrecision.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
// Defined only on x86-64 with GCC or Clang, where cpuid and the target attribute are available;
// elsewhere only the portable loops are compiled.
#define VOXTEXT_HAVE_F16C_PATH 1
#endif

namespace platform::speech::whisper {
namespace {

// memcpy reinterprets the bits without breaking aliasing rules.
float fromBits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

#ifdef VOXTEXT_HAVE_F16C_PATH
// x86-64 processors since 2013 convert halves in hardware (F16C) and fuse
// multiply-adds (FMA); the portable loops below serve the others.
bool hasF16c() {
  // As a function-local static, the check runs once, on the first call, and is thread-safe.
  static const bool has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // AVX2's check includes the system saving the wide registers; F16C is
    // read from the processor directly (not every compiler's builtin names it).
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __get_cpuid(1, &a, &b, &c, &d) &&
           (c & bit_F16C) != 0;
  }();
  return has;
}

__attribute__((target("avx2,fma,f16c"))) void widenF16c(const std::uint16_t* in, std::size_t n, float* out) {
  std::size_t i = 0;
  // Converts eight halves per instruction.
  for (; i + 8 <= n; i += 8) {
    _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
  }
  // The tail of fewer than eight halves uses halfToFloat, so n need not be a multiple of eight.
  for (; i < n; ++i) out[i] = halfToFloat(in[i]);
}

// Eight halves from p, widened.
__attribute__((target("avx2,fma,f16c"))) inline __m256 halves(const std::uint16_t* p) {
  return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2,fma,f16c"))) void matrixVectorF16c(const std::uint16_t* w, int cols,
                                                                const float* x, float* y, int firstRow,
                                                                int endRow) {
  for (int r = firstRow; r < endRow; ++r) {
    const std::uint16_t* row = w + std::size_t(r) * cols;
    // Four accumulators take 32 columns a pass, so consecutive multiply-adds do not depend on one
    // another. The order of additions therefore differs from the portable loop, and results may
    // differ in the last bits.
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(),
           a3 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 32 <= cols; i += 32) {
      a0 = _mm256_fmadd_ps(halves(row + i), _mm256_loadu_ps(x + i), a0);
      a1 = _mm256_fmadd_ps(halves(row + i + 8), _mm256_loadu_ps(x + i + 8), a1);
      a2 = _mm256_fmadd_ps(halves(row + i + 16), _mm256_loadu_ps(x + i + 16), a2);
      a3 = _mm256_fmadd_ps(halves(row + i + 24), _mm256_loadu_ps(x + i + 24), a3);
    }
    // Columns left after the 32-wide passes go eight at a time into a0. For example, with cols 50
    // there is one 32-column pass and two 8-column passes (to 48), then 2 scalar columns.
    for (; i + 8 <= cols; i += 8) a0 = _mm256_fmadd_ps(halves(row + i), _mm256_loadu_ps(x + i), a0);
    const __m256 a = _mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3));
    // Folds eight lanes to four, then two horizontal adds leave the total in the lowest lane.
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    s = _mm_hadd_ps(s, s);
    s = _mm_hadd_ps(s, s);
    float sum = _mm_cvtss_f32(s);
    for (; i < cols; ++i) sum += halfToFloat(row[i]) * x[i];
    y[r] = sum;
  }
}

// Up to kMostVectors vectors against each widened row of weights.
template <int N>
__attribute__((target("avx2,fma,f16c"))) void matrixVectorsF16c(const std::uint16_t* w, int cols,
                                                                 const float* x, float* y, int outputs,
                                                                 int firstRow, int endRow) {
  for (int r = firstRow; r < endRow; ++r) {
    const std::uint16_t* row = w + std::size_t(r) * cols;
    __m256 a[N];
    for (int v = 0; v < N; ++v) a[v] = _mm256_setzero_ps();
    int i = 0;
    // Each eight-half chunk of the row is widened once and reused for all N vectors, so the row is
    // read once for N products.
    for (; i + 8 <= cols; i += 8) {
      const __m256 h = halves(row + i);
      for (int v = 0; v < N; ++v) a[v] = _mm256_fmadd_ps(h, _mm256_loadu_ps(x + std::size_t(v) * cols + i), a[v]);
    }
    for (int v = 0; v < N; ++v) {
      __m128 s = _mm_add_ps(_mm256_castps256_ps128(a[v]), _mm256_extractf128_ps(a[v], 1));
      s = _mm_hadd_ps(s, s);
      s = _mm_hadd_ps(s, s);
      float sum = _mm_cvtss_f32(s);
      // Up to seven trailing columns per vector are added one by one.
      for (int k = i; k < cols; ++k) sum += halfToFloat(row[k]) * x[std::size_t(v) * cols + k];
      // Vector v's outputs start at v * outputs, so outputs is the stride of y between vectors and
      // must be at least endRow.
      y[std::size_t(v) * outputs + r] = sum;
    }
  }
}

constexpr int kMostVectors = 6;  // accumulators and operands stay within the 16 registers

// Processors with AVX-512 widen and multiply sixteen at a time.
bool hasAvx512() {
  // This also requires the F16C check, because the AVX-512 kernel uses AVX2, FMA and F16C
  // instructions too.
  static const bool has = hasF16c() && __builtin_cpu_supports("avx512f");
  return has;
}

// GCC 12's AVX-512 intrinsics start from an undefined register and its
// warning takes that for a read of an uninitialised value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <int N>
__attribute__((target("avx512f,avx2,fma,f16c"))) void matrixVectorsAvx512(const std::uint16_t* w, int cols,
                                                                          const float* x, float* y, int outputs,
                                                                          int firstRow, int endRow) {
  for (int r = firstRow; r < endRow; ++r) {
    const std::uint16_t* row = w + std::size_t(r) * cols;
    __m512 a[N];
    for (int v = 0; v < N; ++v) a[v] = _mm512_setzero_ps();
    int i = 0;
    for (; i + 16 <= cols; i += 16) {
      // Sixteen halves per step; the remaining, up to fifteen, columns are finished in scalar
      // code.
      const __m512 h = _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i)));
      for (int v = 0; v < N; ++v) a[v] = _mm512_fmadd_ps(h, _mm512_loadu_ps(x + std::size_t(v) * cols + i), a[v]);
    }
    for (int v = 0; v < N; ++v) {
      // Sums all sixteen lanes.
      float sum = _mm512_reduce_add_ps(a[v]);
      for (int k = i; k < cols; ++k) sum += halfToFloat(row[k]) * x[std::size_t(v) * cols + k];
      y[std::size_t(v) * outputs + r] = sum;
    }
  }
}
#pragma GCC diagnostic pop

// N vectors with the widest product the processor has.
template <int N>
void matrixVectorsWidest(const std::uint16_t* w, int cols, const float* x, float* y, int outputs, int firstRow,
                         int endRow) {
  // A single vector goes to the four-accumulator kernel, which takes no `outputs`; the caller has
  // already offset x and y for it.
  if constexpr (N == 1) {
    matrixVectorF16c(w, cols, x, y, firstRow, endRow);
  } else if (hasAvx512()) {
    matrixVectorsAvx512<N>(w, cols, x, y, outputs, firstRow, endRow);
  } else {
    matrixVectorsF16c<N>(w, cols, x, y, outputs, firstRow, endRow);
  }
}

void matrixVectorsF16c(const std::uint16_t* w, int cols, const float* x, int vectors, float* y, int outputs,
                       int firstRow, int endRow) {
  while (vectors > 0) {
    // Vectors go in batches of at most six; for example, 14 vectors run as 6, 6, then 2.
    const int n = std::min(vectors, kMostVectors);
    switch (n) {
      case 1: matrixVectorsWidest<1>(w, cols, x, y, outputs, firstRow, endRow); break;
      case 2: matrixVectorsWidest<2>(w, cols, x, y, outputs, firstRow, endRow); break;
      case 3: matrixVectorsWidest<3>(w, cols, x, y, outputs, firstRow, endRow); break;
      case 4: matrixVectorsWidest<4>(w, cols, x, y, outputs, firstRow, endRow); break;
      case 5: matrixVectorsWidest<5>(w, cols, x, y, outputs, firstRow, endRow); break;
      // The default covers n == 6, the only value above 5 that min can give.
      default: matrixVectorsWidest<kMostVectors>(w, cols, x, y, outputs, firstRow, endRow); break;
    }
    // Moves to the next batch: x advances by n vectors of cols floats, y by n blocks of outputs
    // floats.
    x += std::size_t(n) * cols;
    y += std::size_t(n) * outputs;
    vectors -= n;
  }
}
#endif

}  // namespace

float halfToFloat(std::uint16_t h) {
  // A half has 1 sign bit, 5 exponent bits and 10 mantissa bits; the sign moves to bit 31 of the
  // float.
  const std::uint32_t sign = std::uint32_t(h & 0x8000u) << 16;
  std::uint32_t exponent = (h >> 10) & 0x1fu;
  std::uint32_t mantissa = h & 0x3ffu;
  // An all-ones exponent gives infinity when the mantissa is zero and NaN otherwise, with the
  // mantissa kept at the top of the float's mantissa.
  if (exponent == 0x1f) return fromBits(sign | 0x7f800000u | mantissa << 13);
  if (exponent == 0) {
    // A signed zero keeps its sign.
    if (mantissa == 0) return fromBits(sign);
    // Subnormal: shift the mantissa up until its leading one is the implicit bit.
    exponent = 1;
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --exponent;
    }
    // Drops the leading one, which is now implicit.
    mantissa &= 0x3ffu;
  }
  // 112 is the float bias 127 less the half bias 15, and the 10-bit mantissa moves to the top of
  // the float's 23 bits. For example, 0x3c00 has exponent 15, which becomes 127, and mantissa 0,
  // giving 1.0f.
  return fromBits(sign | (exponent + 112u) << 23 | mantissa << 13);
}

// Widening is exact on either path, since every half value is representable as a float.
void widenHalves(const std::uint16_t* in, std::size_t n, float* out) {
#ifdef VOXTEXT_HAVE_F16C_PATH
  if (hasF16c()) return widenF16c(in, n, out);
#endif
  for (std::size_t i = 0; i < n; ++i) out[i] = halfToFloat(in[i]);
}

// Computes one dot product per row in [firstRow, endRow) into y[r]; x must hold cols floats.
void halfMatrixVector(const std::uint16_t* w, int cols, const float* x, float* y, int firstRow, int endRow) {
#ifdef VOXTEXT_HAVE_F16C_PATH
  if (hasF16c()) return matrixVectorF16c(w, cols, x, y, firstRow, endRow);
#endif
  for (int r = firstRow; r < endRow; ++r) {
    const std::uint16_t* row = w + std::size_t(r) * cols;
    float sum = 0;
    // The portable loop sums strictly from left to right.
    for (int i = 0; i < cols; ++i) sum += halfToFloat(row[i]) * x[i];
    y[r] = sum;
  }
}

void halfMatrixVectors(const std::uint16_t* w, int cols, const float* x, int vectors, float* y, int outputs,
                       int firstRow, int endRow) {
#ifdef VOXTEXT_HAVE_F16C_PATH
  if (hasF16c()) return matrixVectorsF16c(w, cols, x, vectors, y, outputs, firstRow, endRow);
#endif
  // Without F16C, each vector is a separate pass over the weights.
  for (int v = 0; v < vectors; ++v) {
    halfMatrixVector(w, cols, x + std::size_t(v) * cols, y + std::size_t(v) * outputs, firstRow, endRow);
  }
}

}  // namespace platform::speech::whisper
