#pragma once

#include <span>
#include <vector>

#include "ModelFile.h"

namespace platform::speech::whisper {

// The log-mel spectrogram the encoder reads, for 16 kHz mono samples: a
// 400-point periodic Hann STFT every 160 samples (centred, reflect-padded),
// power spectrum, the model's mel filters, log10 floored at 1e-10, values
// below the maximum less 8 raised to it, then (x + 4) / 4. Returns nMels rows
// of samples.size() / 160 frames.
std::vector<float> logMelSpectrogram(std::span<const float> samples, const ModelFile& model);

// The samples of one window, zero-padded (or cut) to 30 s, as the encoder's
// input: nMels rows of kWindowFrames.
std::vector<float> windowMel(std::span<const float> samples, const ModelFile& model);

}  // namespace platform::speech::whisper
