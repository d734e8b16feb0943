#include "platform/speech/whisper/LogMel.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::speech::whisper {
namespace {

// Frames transformed per matrix product: bounds the scratch buffers whatever
// the recording's length.
constexpr int kChunkFrames = 500;
// Real and imaginary parts of each bin, interleaved.
constexpr int kSpectrumWidth = 2 * kFftBins;

// The periodic Hann window folded into the DFT's cosines and sines: one row
// per output value, so a block of raw frames times its transpose is the
// windowed spectrum.
const std::vector<float>& windowedDft() {
  static const std::vector<float> basis = [] {
    std::vector<float> b(std::size_t(kSpectrumWidth) * kFftSize);
    for (int k = 0; k < kFftBins; ++k) {
      for (int n = 0; n < kFftSize; ++n) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kFftSize);
        // k * n taken modulo the size keeps the angle exact for high bins.
        const double angle = 2.0 * std::numbers::pi * ((k * n) % kFftSize) / kFftSize;
        b[std::size_t(2 * k) * kFftSize + n] = float(hann * std::cos(angle));
        b[std::size_t(2 * k + 1) * kFftSize + n] = float(-hann * std::sin(angle));
      }
    }
    return b;
  }();
  return basis;
}

// Index i of the signal extended by mirroring at both ends without repeating
// the edge sample (numpy's "reflect"), bouncing again for signals shorter than
// the half window.
std::size_t reflect(std::ptrdiff_t i, std::size_t n) {
  if (n == 1) return 0;
  const std::ptrdiff_t period = 2 * std::ptrdiff_t(n - 1);
  i %= period;
  if (i < 0) i += period;
  return std::size_t(i < std::ptrdiff_t(n) ? i : period - i);
}

}  // namespace

std::vector<float> logMelSpectrogram(std::span<const float> samples, const ModelFile& model) {
  const int nMels = model.dims.nMels;
  // The centred STFT has one frame per hop plus one; the last is dropped.
  const std::size_t frames = samples.size() / kHopLength;
  if (frames == 0) return {};
  std::vector<float> mel(std::size_t(nMels) * frames);
  const auto& basis = windowedDft();

  std::vector<float> block(std::size_t(kChunkFrames) * kFftSize);
  std::vector<float> spectrum(std::size_t(kChunkFrames) * kSpectrumWidth);
  std::vector<float> power(std::size_t(kChunkFrames) * kFftBins);
  const std::ptrdiff_t half = kFftSize / 2;
  for (std::size_t first = 0; first < frames; first += kChunkFrames) {
    const int rows = int(std::min<std::size_t>(kChunkFrames, frames - first));
    for (int r = 0; r < rows; ++r) {
      const std::ptrdiff_t start = std::ptrdiff_t((first + r) * kHopLength) - half;
      float* row = block.data() + std::size_t(r) * kFftSize;
      if (start >= 0 && std::size_t(start) + kFftSize <= samples.size()) {
        std::copy_n(samples.data() + start, kFftSize, row);
      } else {
        for (int n = 0; n < kFftSize; ++n) row[n] = samples[reflect(start + n, samples.size())];
      }
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, kSpectrumWidth, kFftSize, 1.0f,
                block.data(), kFftSize, basis.data(), kFftSize, 0.0f, spectrum.data(), kSpectrumWidth);
    for (std::size_t i = 0; i < std::size_t(rows) * kFftBins; ++i) {
      const float re = spectrum[2 * i], im = spectrum[2 * i + 1];
      power[i] = re * re + im * im;
    }
    // mel[:, first .. first + rows] = filters × powerᵀ
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, nMels, rows, kFftBins, 1.0f,
                model.melFilters.data(), kFftBins, power.data(), kFftBins, 0.0f, mel.data() + first,
                int(frames));
  }

  float top = -INFINITY;
  for (float& v : mel) {
    v = std::log10(std::max(v, 1e-10f));
    top = std::max(top, v);
  }
  const float floor = top - 8.0f;
  for (float& v : mel) v = (std::max(v, floor) + 4.0f) / 4.0f;
  return mel;
}

std::vector<float> windowMel(std::span<const float> samples, const ModelFile& model) {
  std::vector<float> window(kWindowSamples, 0.0f);
  std::copy_n(samples.begin(), std::min<std::size_t>(samples.size(), kWindowSamples), window.begin());
  return logMelSpectrogram(window, model);
}

}  // namespace platform::speech::whisper
