#include "platform/sound/model/QuietGate.h"

#include "platform/sound/model/SoundModel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace platform::sound::model {
namespace {

constexpr std::size_t kBlockSamples = 400;  // 25 ms; a frame is two blocks, 50 ms
constexpr double kHighPassHz = 60.0;        // the lowest frequency the network hears
constexpr double kFloorEnergy = 1e-10;      // -100 dBFS
// Rises are counted from no lower than this: a room at -65 dBFS that comes
// up out of digital silence (a noise gate, a codec's zeros) is no event.
constexpr float kHearingFloorDb = -70.0f;

float decibels(double energy) { return static_cast<float>(10.0 * std::log10(energy + kFloorEnergy)); }

// Rises as the ramp goes from `full` (1) to `none` (0), either direction.
float ramp(float value, float full, float none) {
  return std::clamp((none - value) / (none - full), 0.0f, 1.0f);
}

}  // namespace

QuietMeasure measureQuiet(std::span<const float> window) {
  const std::size_t n = std::min<std::size_t>(window.size(), kWindowSamples);
  QuietMeasure measure;
  if (n == 0) return measure;

  // One-pole high-pass: below 60 Hz lies rumble the network does not hear,
  // whose few cycles per frame would make steady rumble look as if it swells.
  // Frames are two 25 ms blocks; the energies of the blocks are summed as the
  // samples go by.
  constexpr std::size_t kMaxBlocks = kWindowSamples / kBlockSamples;
  double blocks[kMaxBlocks] = {};
  const double a = 1.0 / (1.0 + 2.0 * std::numbers::pi * kHighPassHz / kSampleRate);
  double energy = 0.0, filteredEnergy = 0.0, previousIn = window[0], previousOut = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = window[i];
    energy += x * x;
    previousOut = a * (previousOut + x - previousIn);
    previousIn = x;
    filteredEnergy += previousOut * previousOut;
    blocks[i / kBlockSamples] += previousOut * previousOut;  // n <= kWindowSamples
  }
  measure.levelDb = decibels(energy / static_cast<double>(n));

  // A window shorter than one frame is one frame.
  const std::size_t frames = n / kBlockSamples >= 2 ? n / kBlockSamples - 1 : 0;
  if (frames == 0) {
    measure.peakDb = decibels(filteredEnergy / static_cast<double>(n));
    return measure;
  }
  float quietest = 0.0f;
  for (std::size_t k = 0; k < frames; ++k) {
    const float level = decibels((blocks[k] + blocks[k + 1]) / (2.0 * kBlockSamples));
    measure.peakDb = k == 0 ? level : std::max(measure.peakDb, level);
    const float heard = std::max(level, kHearingFloorDb);
    if (k == 0 || heard < quietest) quietest = heard;
    measure.riseDb = std::max(measure.riseDb, heard - quietest);
  }
  return measure;
}

float silenceWeight(const QuietMeasure& measure) {
  const float quiet = ramp(measure.levelDb, kQuietFullDb, kQuietNoneDb);
  const float steady = ramp(measure.riseDb, kSteadyFullDb, kSteadyNoneDb);
  const float faint = ramp(measure.peakDb, kFaintFullDb, kFaintNoneDb);
  return quiet * std::max(steady, faint);
}

float silenceConfidence(const QuietMeasure& measure) {
  return kGatedSilenceLeast + (1.0f - kGatedSilenceLeast) * ramp(measure.levelDb, kDeepQuietDb, kQuietFullDb);
}

}  // namespace platform::sound::model
