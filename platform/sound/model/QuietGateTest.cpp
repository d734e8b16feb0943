/*
 * Checks the quiet gate on synthetic one-second windows from a seeded generator, so each run sees
 * the same samples. Helpers build white, pink and hum rooms at an exact RMS level and mix short
 * events into them (clicks, tone bursts, Hann-shaped breaths). The tests compare classify() with
 * the gate's silence alone, with the bare network, or with the blend of the two at the level edge,
 * and check the measures on bursts of known size.
 */
#include "platform/sound/model/QuietGate.h"

#include "platform/sound/model/LogMel.h"
#include "platform/sound/model/Network.h"
#include "platform/sound/model/SoundModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace platform::sound::model {
namespace {

// Advances the caller's seed in place and keeps its top 24 bits, giving a value in [-0.5, 0.5).
float uniform(unsigned& seed) {
  seed = seed * 1664525u + 1013904223u;
  return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
}

void scaleTo(std::vector<float>& x, double dbfs) {
  double energy = 0;
  for (float v : x) energy += static_cast<double>(v) * v;
  // For -60 dBFS the target RMS is 0.001; a uniform window at an RMS of about 0.289 gets a gain
  // near 0.00346.
  const double gain = std::pow(10.0, dbfs / 20.0) / std::sqrt(energy / static_cast<double>(x.size()));
  for (float& v : x) v = static_cast<float>(v * gain);
}

std::vector<float> white(double dbfs, unsigned seed) {
  std::vector<float> x(kWindowSamples);
  for (float& v : x) v = uniform(seed);
  scaleTo(x, dbfs);
  return x;
}

// Pink noise from white through three leaky integrators (a -3 dB/octave fit).
std::vector<float> pink(double dbfs, unsigned seed) {
  std::vector<float> x(kWindowSamples);
  double b0 = 0, b1 = 0, b2 = 0;
  for (float& v : x) {
    const double w = uniform(seed);
    b0 = 0.99765 * b0 + w * 0.0990460;
    b1 = 0.96300 * b1 + w * 0.2965164;
    b2 = 0.57000 * b2 + w * 1.0526913;
    v = static_cast<float>(b0 + b1 + b2 + w * 0.1848);
  }
  // The filters change the level, so scaling comes last.
  scaleTo(x, dbfs);
  return x;
}

// Mains hum: the fundamental and six harmonics, over faint hiss.
std::vector<float> hum(double mainsHz, double dbfs) {
  // The final scaleTo sets the level of hum and hiss together. The hiss starts 30 dB under it, and
  // each harmonic k has amplitude 1/k and a phase of k radians.
  std::vector<float> x = white(dbfs - 30.0, 7);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    double s = 0;
    for (int k = 1; k <= 7; ++k) s += std::sin(2.0 * std::numbers::pi * mainsHz * k * t + k) / k;
    x[i] += static_cast<float>(s * 0.01);
  }
  scaleTo(x, dbfs);
  return x;
}

// `event` (scaled to `eventDbfs` over its own samples) added at `at` to a room.
std::vector<float> withEvent(std::vector<float> room, std::vector<float> event, double eventDbfs, std::size_t at) {
  // Levels are over the event's own samples: a 10 ms click at -40 dBFS, spread over a 50 ms frame,
  // is a fifth of the power, about -47 dBFS. Samples past the room's end are dropped.
  scaleTo(event, eventDbfs);
  for (std::size_t i = 0; i < event.size() && at + i < room.size(); ++i) room[at + i] += event[i];
  return room;
}

std::vector<float> toneBurst(double hz, std::size_t samples) {
  std::vector<float> x(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    x[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kSampleRate));
  }
  return x;
}

// A 10 ms click, decaying.
std::vector<float> click() {
  // 160 samples is 10 ms at 16 kHz; the envelope falls by a factor of e every 40 samples.
  std::vector<float> x(160);
  unsigned seed = 11;
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = uniform(seed) * std::exp(-static_cast<float>(i) / 40.0f);
  return x;
}

// A breath or a cough: noise under a Hann envelope, `samples` long.
std::vector<float> breath(std::size_t samples, unsigned seed) {
  std::vector<float> x(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    // Dividing by samples - 1 puts the envelope at 0 on both the first and the last sample.
    const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (static_cast<double>(samples) - 1.0));
    x[i] = static_cast<float>(uniform(seed) * hann);
  }
  return x;
}

std::size_t silenceIndex() {
  return static_cast<std::size_t>(std::find(labels().begin(), labels().end(), "silence") - labels().begin());
}

// Silence at the gate's confidence for this window, every other label 0.
std::vector<float> silenceAlone(const std::vector<float>& window) {
  std::vector<float> expected(labels().size(), 0.0f);
  // This is classify's whole output once silenceWeight reaches 1.
  expected[silenceIndex()] = silenceConfidence(measureQuiet(window));
  return expected;
}

std::vector<float> network(const std::vector<float>& window) {
  return runModel(compiledWeights(), logMelFeatures(window));
}

TEST(QuietGateTest, QuietSteadyRoomsAreSilenceAloneWhateverTheirColour) {
  // A reverberation tail: noise fading 20 dB into a -70 dBFS room.
  std::vector<float> tail = pink(-70.0, 5);
  {
    const std::vector<float> fade = white(-52.0, 6);
    for (std::size_t i = 0; i < tail.size(); ++i) {
      // The factor 10^(-3t) falls 60 dB per second, so the -52 dBFS noise sinks under the -70 dBFS
      // room after about 0.3 s.
      tail[i] += fade[i] * static_cast<float>(std::pow(10.0, -3.0 * static_cast<double>(i) / kSampleRate));
    }
  }
  std::vector<float> half = pink(-60.0, 4);
  // measureQuiet sees only these 8000 samples: 20 blocks, 19 frames.
  half.resize(kWindowSamples / 2);
  // A pause of a speech recording: a studio room at -85 dBFS and a 250 ms
  // breath whose loudest 50 ms reach about -57 dBFS, rising well out of it.
  const std::vector<float> pause = withEvent(pink(-85.0, 12), breath(4000, 13), -61.0, 6000);
  const QuietMeasure pauseMeasure = measureQuiet(pause);
  // The pause must be silenced by its faint peak alone. Its rise past kSteadyNoneDb makes the
  // steady ramp 0, and its peak just under kFaintFullDb makes the faint ramp 1.
  EXPECT_GT(pauseMeasure.riseDb, kSteadyNoneDb);
  EXPECT_LT(pauseMeasure.peakDb, kFaintFullDb);
  EXPECT_GT(pauseMeasure.peakDb, kFaintFullDb - 2.0f);
  const struct {
    const char* what;
    std::vector<float> window;
  } rooms[] = {
      {"50 Hz hum at -62 dBFS", hum(50.0, -62.0)},
      {"60 Hz hum at -55 dBFS", hum(60.0, -55.0)},
      {"pink noise at -75 dBFS", pink(-75.0, 1)},
      {"white noise at -50 dBFS", white(-50.0, 2)},
      {"digital silence", std::vector<float>(kWindowSamples, 0.0f)},
      {"a reverberation tail", tail},
      {"half a window of pink noise at -60 dBFS", half},
      {"a breath at -57 dBFS in a -85 dBFS pause", pause},
      {"no samples", {}},
  };
  // With no samples, measureQuiet keeps its defaults (level and peak -100, rise 0), so the weight
  // is 1 there too.
  for (const auto& room : rooms) {
    EXPECT_EQ(classify(room.window), silenceAlone(room.window)) << room.what;
  }
}

TEST(QuietGateTest, TheDeeperTheQuietTheSurerTheSilence) {
  // Silent windows rank by depth, so a soft sound just under the level edge
  // does not tie with a still room.
  EXPECT_EQ(classify(std::vector<float>(kWindowSamples, 0.0f))[silenceIndex()], 1.0f);
  EXPECT_EQ(classify(pink(-85.0, 10))[silenceIndex()], 1.0f);
  float previous = 1.0f;
  // Below kQuietFullDb and above kDeepQuietDb the confidence is 0.9 + 0.1 × (-45 - level) / 35:
  // about 0.957 at -65 dBFS and 0.903 at -46 dBFS.
  for (const double dbfs : {-75.0, -65.0, -55.0, -46.0}) {
    const float sure = classify(pink(dbfs, 10))[silenceIndex()];
    EXPECT_LT(sure, previous) << dbfs << " dBFS";
    EXPECT_GE(sure, kGatedSilenceLeast) << dbfs << " dBFS";
    previous = sure;
  }
  EXPECT_GT(classify(hum(50.0, -70.0))[silenceIndex()], classify(hum(50.0, -50.0))[silenceIndex()]);
}

TEST(QuietGateTest, EventsStandingOutOfAQuietRoomAndLoudSteadySoundAreTheNetworks) {
  const std::vector<float> room = pink(-70.0, 3);
  const struct {
    const char* what;
    std::vector<float> window;
  } sounds[] = {
      {"a click at -40 dBFS over its 10 ms (-47 over 50 ms), over a -70 dBFS room", withEvent(room, click(), -40.0, 8000)},
      {"a 1 kHz tone burst at -45 dBFS over a -70 dBFS room", withEvent(room, toneBurst(1000.0, 1600), -45.0, 6000)},
      {"a 300 Hz tone burst at -50 dBFS over a -75 dBFS room",
       withEvent(pink(-75.0, 6), toneBurst(300.0, 3200), -50.0, 4000)},
      {"a 250 ms cough at -50 dBFS over its loudest 50 ms, over a -85 dBFS room",
       withEvent(pink(-85.0, 12), breath(4000, 14), -54.0, 6000)},
      {"pink noise at -30 dBFS", pink(-30.0, 4)},
      {"50 Hz hum at -35 dBFS", hum(50.0, -35.0)},
  };
  for (const auto& sound : sounds) {
    // A weight of exactly 0 leaves the network's output unscaled, so classify must equal it
    // exactly.
    EXPECT_EQ(silenceWeight(measureQuiet(sound.window)), 0.0f) << sound.what;
    EXPECT_EQ(classify(sound.window), network(sound.window)) << sound.what;
  }
}

TEST(QuietGateTest, TheLevelEdgeIsARampNotACliff) {
  const auto& names = labels();
  const std::size_t silence = silenceIndex();
  float previous = 1.0f;
  for (double dbfs = kQuietFullDb; dbfs <= kQuietNoneDb + 0.01; dbfs += 1.0) {
    const std::vector<float> window = pink(dbfs, 9);
    const float gate = silenceWeight(measureQuiet(window));
    EXPECT_LE(gate, previous) << dbfs;
    previous = gate;
    const std::vector<float> net = network(window);
    const std::vector<float> got = classify(window);
    const float sure = silenceConfidence(measureQuiet(window));
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The network's confidences are scaled by 1 - gate, and gate × confidence is added to
      // silence only.
      const float expected = net[i] * (1.0f - gate) + (i == silence ? gate * sure : 0.0f);
      EXPECT_NEAR(got[i], expected, 1e-6f) << dbfs << " dBFS, " << names[i];
    }
  }
  // At -42.5 dBFS the level ramp is (-40 + 42.5) / 5 = 0.5, the middle of the edge.
  const float middle = silenceWeight(measureQuiet(pink((kQuietFullDb + kQuietNoneDb) / 2.0, 9)));
  EXPECT_GT(middle, 0.3f);
  EXPECT_LT(middle, 0.7f);
}

TEST(QuietGateTest, MeasuresLevelRiseAndPeak) {
  const QuietMeasure steady = measureQuiet(white(-60.0, 8));
  // scaleTo sets the RMS exactly, and the 1e-10 floor is 100 dB below this window's mean energy of
  // 1e-6.
  EXPECT_NEAR(steady.levelDb, -60.0f, 0.01f);
  EXPECT_LT(steady.riseDb, 2.0f);
  // A 100 ms burst 20 dB over the room in the middle of the window.
  std::vector<float> burst = white(-60.0, 8);
  // Samples 8000 to 9599 are 100 ms, four 25 ms blocks, at ten times the amplitude: 20 dB over the
  // room, about -40 dBFS.
  for (std::size_t i = 8000; i < 9600; ++i) burst[i] *= 10.0f;
  const QuietMeasure rising = measureQuiet(burst);
  EXPECT_NEAR(rising.riseDb, 20.0f, 1.5f);
  EXPECT_NEAR(rising.peakDb, -40.0f, 1.5f);
  // The same burst at the start only fades: no rise.
  std::vector<float> fading = white(-60.0, 8);
  // Rises count from the quietest frame before each one. Here the loud frames come first and the
  // frames after them fall back to the room, so the rise stays within the room's own few dB.
  for (std::size_t i = 0; i < 1600; ++i) fading[i] *= 10.0f;
  EXPECT_LT(measureQuiet(fading).riseDb, 2.0f);
}

}  // namespace
}  // namespace platform::sound::model
