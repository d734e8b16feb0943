#include "platform/speech/UtteranceCutter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace platform::speech {
namespace {

constexpr int kRate = 16000;

// Speech stands in as a warbling tone at -20 dBFS; the room as faint noise at
// about -80 dBFS.
class Signal {
 public:
  // The room's noise at an RMS level, dBFS.
  explicit Signal(double noiseDb = -80.0) : noise_(std::pow(10.0, noiseDb / 20.0)) {}
  Signal& speech(double seconds) {
    for (long i = 0; i < samples(seconds); ++i) {
      const double t = static_cast<double>(samples_.size()) / kRate;
      const double pitch = 200 + 80 * std::sin(2 * std::numbers::pi * 3 * t);
      phase_ += 2 * std::numbers::pi * pitch / kRate;
      samples_.push_back(static_cast<float>(0.14 * std::sin(phase_) + noise()));
    }
    return *this;
  }
  Signal& pause(double seconds) {
    for (long i = 0; i < samples(seconds); ++i) samples_.push_back(static_cast<float>(noise()));
    return *this;
  }
  const std::vector<float>& samples() const { return samples_; }

 private:
  static long samples(double seconds) { return std::lround(seconds * kRate); }
  double noise() { return noise_ * normal_(random_); }

  double noise_;
  std::vector<float> samples_;
  double phase_ = 0;
  std::mt19937 random_{7};
  std::normal_distribution<double> normal_;
};

// Cuts samples pushed in blocks; `judged`, when given, is the same stream as
// recorded, before cleaning, and `cleaned` marks the samples that were cleaned.
std::vector<Utterance> cutAll(const std::vector<float>& samples, std::size_t block,
                              const UtteranceCutter::Settings& settings = {},
                              const std::vector<float>& judged = {},
                              const std::vector<std::uint8_t>& cleaned = {}) {
  UtteranceCutter cutter(settings);
  std::vector<Utterance> all;
  for (std::size_t at = 0; at < samples.size(); at += block) {
    const std::size_t n = std::min(block, samples.size() - at);
    const auto recorded = judged.empty() ? std::span<const float>() : std::span(judged.data() + at, n);
    const auto marks =
        cleaned.empty() ? std::span<const std::uint8_t>() : std::span(cleaned.data() + at, n);
    for (auto& u : cutter.push(std::span(samples.data() + at, n), recorded, marks)) {
      all.push_back(std::move(u));
    }
  }
  for (auto& u : cutter.finish()) all.push_back(std::move(u));
  return all;
}

double seconds(std::int64_t sample) { return static_cast<double>(sample) / kRate; }
double endOf(const Utterance& u) {
  return seconds(u.startSample + static_cast<std::int64_t>(u.samples.size()));
}

// An utterance holds the speech from speechStart to speechEnd (seconds) and a
// little of the quiet around it.
void expectAround(const Utterance& u, double speechStart, double speechEnd) {
  const UtteranceCutter::Settings settings;
  EXPECT_NEAR(seconds(u.startSample), speechStart - settings.leadSeconds, 0.02);
  EXPECT_NEAR(endOf(u), speechEnd + settings.trailSeconds, 0.02);
}

TEST(UtteranceCutter, CutsAtPausesAndKeepsStreamTimes) {
  const Signal signal = Signal()
                            .pause(0.6).speech(1.0)
                            .pause(0.12).speech(0.5)  // a short pause does not cut
                            .pause(0.8).speech(0.7)
                            .pause(1.0);
  const auto utterances = cutAll(signal.samples(), 4096);
  ASSERT_EQ(utterances.size(), 2u);
  // Each keeps a little of the quiet around its speech, never another's audio.
  expectAround(utterances[0], 0.6, 2.22);
  expectAround(utterances[1], 3.02, 3.72);
  // The samples are the stream's own, at the stream's place.
  for (const Utterance& u : utterances) {
    for (std::size_t k = 0; k < u.samples.size(); k += 997) {
      const float original = signal.samples()[static_cast<std::size_t>(u.startSample) + k];
      EXPECT_NEAR(u.samples[k], original * 32767.0f, 1.0f);
    }
  }
}

TEST(UtteranceCutter, SpeechAtTheVeryStartAndEndIsKept) {
  const Signal signal = Signal().speech(0.8).pause(0.5).speech(0.6);
  const auto utterances = cutAll(signal.samples(), 160);
  ASSERT_EQ(utterances.size(), 2u);
  EXPECT_EQ(utterances[0].startSample, 0);
  EXPECT_NEAR(endOf(utterances[1]), 1.9, 0.011);
}

TEST(UtteranceCutter, TheSameCutsWhateverTheBlockSize) {
  const Signal signal = Signal().pause(0.3).speech(0.9).pause(0.5).speech(0.4).pause(0.1);
  const auto reference = cutAll(signal.samples(), signal.samples().size());
  ASSERT_EQ(reference.size(), 2u);
  for (const std::size_t block : {1u, 159u, 160u, 1000u}) {
    const auto cut = cutAll(signal.samples(), block);
    ASSERT_EQ(cut.size(), reference.size()) << block;
    for (std::size_t i = 0; i < cut.size(); ++i) {
      EXPECT_EQ(cut[i].startSample, reference[i].startSample) << block;
      EXPECT_EQ(cut[i].samples, reference[i].samples) << block;
    }
  }
}

TEST(UtteranceCutter, LongSpeechIsCutIntoPiecesThatLoseNothing) {
  UtteranceCutter::Settings settings;
  settings.maxSeconds = 4.0;
  settings.cutSearchSeconds = 1.5;
  Signal signal;
  for (int i = 0; i < 12; ++i) signal.speech(0.9).pause(0.05);  // gaps too short to end it
  const auto utterances = cutAll(signal.samples(), 4096, settings);
  ASSERT_GE(utterances.size(), 3u);
  EXPECT_EQ(utterances.front().startSample, 0);
  for (std::size_t i = 0; i < utterances.size(); ++i) {
    EXPECT_LE(seconds(static_cast<std::int64_t>(utterances[i].samples.size())), 4.0);
    if (i > 0) {
      EXPECT_EQ(utterances[i].startSample,
                utterances[i - 1].startSample +
                    static_cast<std::int64_t>(utterances[i - 1].samples.size()));
    }
  }
  EXPECT_NEAR(endOf(utterances.back()), 11.4, 0.25);
}

TEST(UtteranceCutter, ALoudBackgroundFromTheStartIsNotSpeech) {
  // Speech 15 dB over the noise (-35 dBFS), which is there from the first
  // sample: the floor is the noise's from the start.
  const Signal signal = Signal(-35.0).pause(3.0).speech(1.0).pause(1.5).speech(0.6).pause(1.0);
  const auto utterances = cutAll(signal.samples(), 4096);
  ASSERT_EQ(utterances.size(), 2u);
  expectAround(utterances[0], 3.0, 4.0);
  expectAround(utterances[1], 5.5, 6.1);
  // Noise alone, however loud, is no speech.
  EXPECT_TRUE(cutAll(Signal(-20.0).pause(6.0).samples(), 4096).empty());
}

TEST(UtteranceCutter, CleanedSpeechIsCutWhereTheRecordingPauses) {
  // As a suppressor leaves it: speech over a near-silent floor, with bursts of
  // residual noise (-34 dBFS, one 10 ms frame in three) in the pauses, far
  // above that floor. The recording has steady noise at -40 dBFS instead.
  const Signal recorded = Signal(-40.0).pause(2.5).speech(1.0).pause(0.8).speech(0.7).pause(1.0);
  std::vector<float> cleaned = Signal(-90.0).pause(2.5).speech(1.0).pause(0.8).speech(0.7).pause(1.0).samples();
  const auto inPause = [](double t) { return t < 2.5 || (t > 3.5 && t < 4.3) || t > 5.0; };
  for (std::size_t i = 0; i < cleaned.size(); ++i) {
    if (inPause(seconds(static_cast<std::int64_t>(i))) && (i / 160) % 3 == 0) {
      cleaned[i] += (i % 2 == 0 ? 0.02f : -0.02f);
    }
  }
  // Judged by its own energies, the cleaned stream never pauses.
  EXPECT_EQ(cutAll(cleaned, 4096).size(), 1u);

  const auto utterances = cutAll(cleaned, 4096, {}, recorded.samples());
  ASSERT_EQ(utterances.size(), 2u);
  expectAround(utterances[0], 2.5, 3.5);
  expectAround(utterances[1], 4.3, 5.0);
  // What is cut is the cleaned stream.
  const Utterance& u = utterances[1];
  for (std::size_t k = 0; k < u.samples.size(); k += 997) {
    EXPECT_EQ(u.samples[k], toPcm16(cleaned[static_cast<std::size_t>(u.startSample) + k]));
  }
  // Noise alone, as recorded and as cleaned, is no speech.
  const std::vector<float> quiet(cleaned.begin(), cleaned.begin() + 2 * kRate);
  const std::vector<float> noise(recorded.samples().begin(), recorded.samples().begin() + 2 * kRate);
  EXPECT_TRUE(cutAll(quiet, 4096, {}, noise).empty());
}

TEST(UtteranceCutter, AnUtteranceIsMarkedCleanedWhenMostOfItWas) {
  // Three utterances, speech at 0.5-1.5 s, 2.5-3.5 s and 4.5-6.0 s; the stream
  // is cleaned from 2.0 s to 4.6 s: all of the second utterance and the
  // first sixth of the third.
  const Signal stream = Signal(-80.0).pause(0.5).speech(1.0).pause(1.0).speech(1.0).pause(1.0)
                            .speech(1.5).pause(0.5);
  std::vector<std::uint8_t> cleaned(stream.samples().size(), 0);
  std::fill(cleaned.begin() + 2 * kRate, cleaned.begin() + 4 * kRate + kRate * 6 / 10, 1);
  for (const std::size_t block : {160u, 4096u}) {
    const auto utterances = cutAll(stream.samples(), block, {}, {}, cleaned);
    ASSERT_EQ(utterances.size(), 3u);
    EXPECT_FALSE(utterances[0].cleaned);
    EXPECT_TRUE(utterances[1].cleaned);
    EXPECT_FALSE(utterances[2].cleaned);
  }
  // Without marks nothing is cleaned.
  for (const Utterance& u : cutAll(stream.samples(), 4096)) EXPECT_FALSE(u.cleaned);
}

TEST(UtteranceCutter, SilenceAndLoneClicksMakeNoUtterance) {
  Signal signal;
  signal.pause(2.0);
  std::vector<float> samples = signal.samples();
  samples[16000] = 0.9f;  // one loud sample: a click, not speech
  EXPECT_TRUE(cutAll(samples, 4096).empty());
  EXPECT_TRUE(cutAll(std::vector<float>(32000, 0.0f), 4096).empty());
}

}  // namespace
}  // namespace platform::speech
