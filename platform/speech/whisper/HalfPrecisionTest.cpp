/*
 * Checks the half-precision products against reference sums: halfMatrixVector against a
 * double-precision sum over weights widened by widenHalves (itself checked against halfToFloat
 * element by element), and halfMatrixVectors against halfMatrixVector applied to one vector at a
 * time. Both tests start at row 1, so the sentinel -1 left in row 0 shows that rows before the
 * range are never written.
 */
#include "platform/speech/whisper/HalfPrecision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace platform::speech::whisper {
namespace {

// Row lengths around the product's vector widths (8 and 32 values), so every
// tail path runs.
TEST(HalfPrecisionTest, MatrixVectorProductMatchesWidenedArithmetic) {
  std::mt19937 random(6);
  // Shifting a draw from 0 to 0x7bff right by 3 leaves patterns up to 0x0f7f, whose exponent field
  // is at most 3, so the weights are mostly subnormals and tiny normals.
  std::uniform_int_distribution<int> bits(0, 0x7bff);  // finite halves of either sign below
  std::normal_distribution<float> value(0.0f, 1.0f);
  for (int cols : {1, 7, 8, 31, 33, 70}) {
    const int rows = 5;
    std::vector<std::uint16_t> w(std::size_t(rows) * cols);
    // The sign bit is set on about half of the weights, independently of the magnitude.
    for (auto& h : w) h = std::uint16_t(bits(random) >> 3 | (random() & 1 ? 0x8000 : 0));
    std::vector<float> x(static_cast<std::size_t>(cols));
    for (auto& v : x) v = value(random);
    std::vector<float> wide(w.size());
    widenHalves(w.data(), w.size(), wide.data());
    std::vector<float> y(rows, -1.0f);
    halfMatrixVector(w.data(), cols, x.data(), y.data(), 1, rows);
    EXPECT_EQ(y[0], -1.0f) << "rows before the range stay untouched";
    for (int r = 1; r < rows; ++r) {
      // size sums the absolute products, which bounds the rounding error of a single-precision sum
      // better than the result can when terms cancel.
      double want = 0, size = 0;
      for (int i = 0; i < cols; ++i) {
        EXPECT_EQ(wide[std::size_t(r) * cols + i], halfToFloat(w[std::size_t(r) * cols + i]));
        want += double(wide[std::size_t(r) * cols + i]) * x[i];
        size += std::abs(double(wide[std::size_t(r) * cols + i]) * x[i]);
      }
      // The 1e-30 term lets a row whose products are all zero pass with no relative slack at all.
      EXPECT_NEAR(y[r], want, 1e-5 * size + 1e-30) << cols << " columns, row " << r;
    }
  }
}

// Vector counts across the product's chunks of up to six, so a chunk's end
// and a short last chunk both run.
TEST(HalfPrecisionTest, ProductOfSeveralVectorsMatchesOneAtATime) {
  std::mt19937 random(7);
  std::normal_distribution<float> value(0.0f, 1.0f);
  const int rows = 4;
  for (int cols : {7, 40}) {
    for (int vectors : {1, 2, 5, 6, 7, 13}) {
      std::vector<std::uint16_t> w(std::size_t(rows) * cols);
      // Masking with 0x3bff caps the exponent field at 14, so every weight is finite with
      // magnitude below 1.
      for (auto& h : w) h = std::uint16_t((random() & 0x3bff) | (random() & 1 ? 0x8000 : 0));
      std::vector<float> x(std::size_t(vectors) * cols);
      for (auto& v : x) v = value(random);
      std::vector<float> y(std::size_t(vectors) * rows, -1.0f);
      halfMatrixVectors(w.data(), cols, x.data(), vectors, y.data(), rows, 1, rows);
      for (int v = 0; v < vectors; ++v) {
        std::vector<float> one(rows, -1.0f);
        halfMatrixVector(w.data(), cols, x.data() + std::size_t(v) * cols, one.data(), 1, rows);
        EXPECT_EQ(y[std::size_t(v) * rows], -1.0f) << "rows before the range stay untouched";
        for (int r = 1; r < rows; ++r) {
          // The batched and single products may add in a different order, so they are compared
          // with a relative tolerance instead of for equality.
          EXPECT_NEAR(y[std::size_t(v) * rows + r], one[r], 1e-4f * (1 + std::abs(one[r])))
              << vectors << " vectors of " << cols << ", vector " << v << ", row " << r;
        }
      }
    }
  }
}

}  // namespace
}  // namespace platform::speech::whisper
