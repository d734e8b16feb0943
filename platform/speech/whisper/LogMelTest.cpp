#include "platform/speech/whisper/LogMel.h"

#include "platform/speech/whisper/ModelFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace platform::speech::whisper {
namespace {

// A model whose only use here is its mel filters: random non-negative weights.
ModelFile filterModel(int nMels) {
  ModelFile m;
  m.dims.nMels = nMels;
  m.melFilters.resize(std::size_t(nMels) * kFftBins);
  std::mt19937 random(4);
  std::uniform_real_distribution<float> weight(0.0f, 0.05f);
  for (auto& f : m.melFilters) f = weight(random);
  return m;
}

// The front end written out directly, in double precision, one frame at a
// time: centred frames over a mirrored signal, periodic Hann, a plain DFT.
std::vector<double> directLogMel(const std::vector<float>& x, const ModelFile& m) {
  const int n = int(x.size()), frames = n / kHopLength, mels = m.dims.nMels;
  auto at = [&](int i) { return double(x[i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i]); };
  std::vector<double> out(std::size_t(mels) * frames);
  for (int t = 0; t < frames; ++t) {
    std::vector<double> power(kFftBins);
    for (int k = 0; k < kFftBins; ++k) {
      double re = 0, im = 0;
      for (int j = 0; j < kFftSize; ++j) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * j / kFftSize);
        const double v = w * at(t * kHopLength - kFftSize / 2 + j);
        re += v * std::cos(2 * std::numbers::pi * k * j / kFftSize);
        im -= v * std::sin(2 * std::numbers::pi * k * j / kFftSize);
      }
      power[k] = re * re + im * im;
    }
    for (int b = 0; b < mels; ++b) {
      double e = 0;
      for (int k = 0; k < kFftBins; ++k) e += m.melFilters[std::size_t(b) * kFftBins + k] * power[k];
      out[std::size_t(b) * frames + t] = std::log10(std::max(e, 1e-10));
    }
  }
  const double top = *std::max_element(out.begin(), out.end());
  for (auto& v : out) v = (std::max(v, top - 8) + 4) / 4;
  return out;
}

TEST(LogMelTest, MatchesTheFrontEndComputedDirectly) {
  const ModelFile model = filterModel(6);
  std::mt19937 random(2);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  // 13 frames: long enough that interior frames need no mirroring; a quiet
  // stretch puts some bands on the floor of 8 below the maximum.
  std::vector<float> x(13 * kHopLength + 37);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = i > 1200 && i < 1800 ? 1e-6f * noise(random)
                                 : noise(random) + 0.3f * float(std::sin(0.05 * double(i)));
  }
  const std::vector<float> mel = logMelSpectrogram(x, model);
  const std::vector<double> want = directLogMel(x, model);
  ASSERT_EQ(mel.size(), want.size());
  ASSERT_EQ(mel.size(), 6u * 13);
  double worst = 0;
  for (std::size_t i = 0; i < mel.size(); ++i) worst = std::max(worst, std::abs(mel[i] - want[i]));
  EXPECT_LT(worst, 1e-4);
  EXPECT_EQ(*std::min_element(mel.begin(), mel.end()),
            (*std::max_element(mel.begin(), mel.end()) * 4 - 4 - 8 + 4) / 4);
}

TEST(LogMelTest, WindowIsThirtySecondsPaddedWithSilenceOrCut) {
  const ModelFile model = filterModel(3);
  std::vector<float> x(kWindowSamples + 5000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(0.01 * double(i)) * double(i % 7));
  // Longer than a window: the rest is cut.
  const std::vector<float> cut = windowMel(x, model);
  ASSERT_EQ(cut.size(), 3u * kWindowFrames);
  EXPECT_EQ(cut, logMelSpectrogram(std::span(x).first(kWindowSamples), model));
  // Shorter: silence after it.
  std::vector<float> padded(x.begin(), x.begin() + 12345);
  const std::vector<float> shortWindow = windowMel(padded, model);
  padded.resize(kWindowSamples, 0.0f);
  EXPECT_EQ(shortWindow, logMelSpectrogram(padded, model));
}

TEST(LogMelTest, ShortInputsGiveWholeFramesOnly) {
  const ModelFile model = filterModel(2);
  EXPECT_TRUE(logMelSpectrogram(std::vector<float>(159, 0.5f), model).empty());
  EXPECT_TRUE(logMelSpectrogram({}, model).empty());
  // Shorter than half a window: the mirroring bounces; still finite, one frame.
  const auto one = logMelSpectrogram(std::vector<float>(160, 0.5f), model);
  ASSERT_EQ(one.size(), 2u);
  EXPECT_TRUE(std::isfinite(one[0]) && std::isfinite(one[1]));
}

}  // namespace
}  // namespace platform::speech::whisper
