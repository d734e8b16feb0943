#include "WindowLevel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "ModelFile.h"

namespace platform::speech::whisper {
namespace {

constexpr int kFrame = kSampleRate / 100;  // 10 ms
constexpr double kOnsetBelowLoudestDb = 20.0;
// Quiet this long inside a word's span is a pause, not a stop consonant.
constexpr std::size_t kPauseFrames = 15;  // 150 ms

}  // namespace

double peakLevel(std::span<const float> samples) {
  float peak = 0;
  for (const float s : samples) peak = std::max(peak, std::fabs(s));
  if (!(peak > 0)) return -std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(static_cast<double>(peak));
}

double wordOnset(std::span<const float> samples, double start, double end) {
  const auto frameAt = [&](double seconds) {
    const double frame = std::floor(seconds * kSampleRate / kFrame);
    const double frames = static_cast<double>(samples.size() / kFrame);
    return static_cast<std::size_t>(std::clamp(frame, 0.0, frames));
  };
  const std::size_t first = frameAt(start), last = frameAt(end);
  if (last <= first) return start;
  std::vector<double> energy(last - first);
  double loudest = 0;
  for (std::size_t f = first; f < last; ++f) {
    double sum = 0;
    for (std::size_t i = f * kFrame; i < (f + 1) * kFrame; ++i) sum += double(samples[i]) * samples[i];
    energy[f - first] = sum / kFrame;
    loudest = std::max(loudest, energy[f - first]);
  }
  if (!(loudest > 0)) return start;
  const double threshold = loudest * std::pow(10.0, -kOnsetBelowLoudestDb / 10.0);
  // The first loud frame, or the first after the last pause that sound
  // follows: a span that opens on the end of the word before runs through
  // the pause to this word.
  std::size_t onset = energy.size(), quietRun = 0;
  for (std::size_t k = 0; k < energy.size(); ++k) {
    if (energy[k] < threshold) {
      ++quietRun;
      continue;
    }
    if (onset == energy.size() || quietRun >= kPauseFrames) onset = k;
    quietRun = 0;
  }
  if (onset == energy.size()) return start;
  return std::max(start, static_cast<double>((first + onset) * kFrame) / kSampleRate);
}

}  // namespace platform::speech::whisper
