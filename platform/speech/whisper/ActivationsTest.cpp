#include "platform/speech/whisper/Activations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace platform::speech::whisper {
namespace {

// The hand-made exponential and GELU against the library's, over the ranges
// the network feeds them (softmax: 0 down to far below; GELU: activations of
// a few tens either way), and the ends where they must saturate cleanly.
TEST(ActivationsTest, ExponentialAndGeluMatchTheLibrary) {
  double worstExp = 0;
  for (double v = -80; v <= 80; v += 0.01237) {
    const float x = float(v);
    const double want = std::exp(double(x));
    worstExp = std::max(worstExp, std::abs(exponential(x) - want) / want);
  }
  EXPECT_LT(worstExp, 5e-7);
  EXPECT_EQ(exponential(0.0f), 1.0f);
  EXPECT_LT(exponential(-1000.0f), 1e-37f);
  EXPECT_TRUE(std::isfinite(exponential(1000.0f)));

  std::vector<float> x;
  for (double v = -30; v <= 30; v += 0.00731) x.push_back(float(v));
  std::vector<float> y = x;
  gelu(y.data(), y.size());
  double worstGelu = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double v = x[i];
    const double want = 0.5 * v * (1 + std::erf(v / std::sqrt(2.0)));
    worstGelu = std::max(worstGelu, std::abs(y[i] - want) / std::max(1.0, std::abs(want)));
  }
  EXPECT_LT(worstGelu, 5e-7);
}

TEST(ActivationsTest, SoftmaxIsADistributionEvenForLargeOrOddLengthRows) {
  for (int n : {1, 7, 8, 1500}) {
    std::vector<float> row(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) row[i] = 500.0f + float(i % 13) * 3.0f;  // large: needs the maximum taken out
    softmaxRow(row.data(), n);
    double sum = 0;
    for (float p : row) {
      ASSERT_TRUE(std::isfinite(p));
      sum += p;
    }
    EXPECT_NEAR(sum, 1.0, 1e-5) << n;
    if (n > 12) {
      EXPECT_NEAR(row[12] / row[0], std::exp(36.0), std::exp(36.0) * 1e-5);
    }
  }
}

}  // namespace
}  // namespace platform::speech::whisper
