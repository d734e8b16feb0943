/*
 * Checks the compiled network against reference features and outputs from the training framework,
 * the form and contents of the label list, the padding of short windows, and repeatable results
 * under concurrent calls.
 */
#include "platform/sound/model/SoundModel.h"

#include "platform/sound/model/LogMel.h"
#include "platform/sound/model/Network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <span>
#include <thread>
#include <vector>

namespace platform::sound::model {
namespace {

#include "platform/sound/model/SoundModelExpected.inc"

TEST(SoundModelTest, NetworkMatchesTheTrainingFrameworkOnFixedWindows) {
  const std::size_t labelCount = labels().size();
  for (int w = 0; w < kExpectedWindows; ++w) {
    // Row w of the flat reference arrays: kFeatureCount features starting at w × kFeatureCount,
    // and labelCount outputs starting at w × labelCount.
    const std::span<const float> features(kExpectedFeatures + static_cast<std::size_t>(w) * kFeatureCount,
                                          kFeatureCount);
    const std::vector<float> got = runModel(compiledWeights(), features);
    ASSERT_EQ(got.size(), labelCount);
    for (std::size_t i = 0; i < labelCount; ++i) {
      EXPECT_NEAR(got[i], kExpectedOutputs[w * labelCount + i], 2e-4) << "window " << w << ", " << labels()[i];
    }
  }
}

TEST(SoundModelTest, LabelsAreUniqueSnakeCaseAndVersionIsSet) {
  EXPECT_FALSE(version().empty());
  ASSERT_FALSE(labels().empty());
  std::set<std::string> seen;
  for (const std::string& label : labels()) {
    EXPECT_TRUE(seen.insert(label).second) << label;
    ASSERT_FALSE(label.empty());
    for (char c : label) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9')) << label;
  }
}

TEST(SoundModelTest, LabelsThatFailedOnOtherRecordingsAreNotShipped) {
  // typing, fire and explosion scored well on our own validation and badly on
  // recordings from elsewhere, applause on another bank's applause, drums on
  // real drum kits it never trained on; reporting them misleads more than
  // missing them.
  for (const char* withdrawn : {"typing", "fire", "explosion", "applause", "drums"}) {
    EXPECT_EQ(std::find(labels().begin(), labels().end(), withdrawn), labels().end()) << withdrawn;
  }
}

// The same seeded generator as the quiet gate tests: each sample is the top 24 bits of the seed,
// centred to [-0.5, 0.5).
std::vector<float> noiseWindow(std::size_t samples, unsigned seed) {
  std::vector<float> out(samples);
  for (float& v : out) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
  }
  return out;
}

TEST(SoundModelTest, ClassifyPadsShortWindowsAndGivesConfidencesInRange) {
  // 4000 samples, a quarter of a second; classify must treat them exactly as the same samples
  // followed by zeros.
  const std::vector<float> part = noiseWindow(kWindowSamples / 4, 1);
  std::vector<float> padded = part;
  padded.resize(kWindowSamples, 0.0f);
  const std::vector<float> got = classify(part);
  EXPECT_EQ(got, classify(padded));
  ASSERT_EQ(got.size(), labels().size());
  for (float c : got) EXPECT_TRUE(c >= 0.0f && c <= 1.0f) << c;
  // An empty window still gets one confidence per label.
  EXPECT_EQ(classify({}).size(), labels().size());
}

TEST(SoundModelTest, ConcurrentCallsGiveTheSameResultsAsOneAtATime) {
  std::vector<std::vector<float>> windows, expected;
  for (unsigned i = 0; i < 4; ++i) {
    windows.push_back(noiseWindow(kWindowSamples, i + 10));
    // The expected results come from serial calls first, which also initialise labels() before any
    // thread starts.
    expected.push_back(classify(windows.back()));
  }
  std::vector<std::vector<float>> got(windows.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    threads.emplace_back([&, i] {
      // Three repeats per thread keep the calls overlapping; each thread writes only its own slot
      // of got.
      for (int repeat = 0; repeat < 3; ++repeat) got[i] = classify(windows[i]);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace platform::sound::model
