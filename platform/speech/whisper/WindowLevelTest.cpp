#include "platform/speech/whisper/WindowLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace platform::speech::whisper {
namespace {

// Quiet noise, then a tone from `onset` seconds on.
std::vector<float> toneAfter(double onset, double seconds, float quiet) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = double(i) / 16000;
    samples[i] = t < onset ? quiet * float((i * 7919) % 13) / 13.0f
                           : 0.3f * float(std::sin(2 * 3.14159265 * 220 * t));
  }
  return samples;
}

TEST(WindowLevel, PeakLevel) {
  EXPECT_TRUE(std::isinf(peakLevel(std::vector<float>(160, 0.0f))));
  EXPECT_TRUE(std::isinf(peakLevel({})));
  EXPECT_NEAR(peakLevel(std::vector<float>{0.0f, -0.5f, 0.1f}), -6.02, 0.01);
  EXPECT_LT(peakLevel(std::vector<float>(160, 0.0005f)), kQuietPeakDb);
}

TEST(WindowLevel, AWordBeginsWhereItsSoundRisesOutOfThePause) {
  const std::vector<float> samples = toneAfter(0.5, 1.5, 0.001f);
  struct Case {
    double start, end, onset;
  };
  for (const Case c : {Case{0.0, 1.0, 0.5},    // placed at the window's start: moved to the sound
                       Case{0.3, 1.2, 0.5},
                       Case{0.6, 1.0, 0.6},    // already in the sound: kept
                       Case{0.0, 0.4, 0.0},    // all pause: nothing stands out, kept
                       Case{1.2, 1.1, 1.2},    // empty
                       Case{1.4, 9.0, 1.4}}) {  // past the samples' end
    EXPECT_NEAR(wordOnset(samples, c.start, c.end), c.onset, 0.011) << c.start << "-" << c.end;
  }
  // A span that opens on the end of the word before: its sound, a pause, then
  // this word. A gap shorter than a pause (a stop consonant) is no onset.
  std::vector<float> tail = toneAfter(0.0, 0.2, 0.0f);
  const std::vector<float> pause(static_cast<std::size_t>(0.3 * 16000), 0.0f), stop(1600, 0.0f);
  const std::vector<float> word = toneAfter(0.0, 0.4, 0.0f);
  tail.insert(tail.end(), pause.begin(), pause.end());
  tail.insert(tail.end(), word.begin(), word.end());
  tail.insert(tail.end(), stop.begin(), stop.end());
  tail.insert(tail.end(), word.begin(), word.end());
  EXPECT_NEAR(wordOnset(tail, 0.0, 1.4), 0.5, 0.011);
  EXPECT_NEAR(wordOnset(tail, 0.6, 1.4), 0.6, 0.011);
}

}  // namespace
}  // namespace platform::speech::whisper
