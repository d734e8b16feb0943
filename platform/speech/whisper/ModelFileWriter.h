#pragma once

#include <cstdint>
#include <vector>

#include "platform/speech/whisper/ModelFile.h"

namespace platform::speech::whisper {

// Writes a model in the file format voxtext reads, tensors as f32 or f16 in
// the order the converter writes them. For tests, fuzz seeds and the
// benchmark, which need models of their own without the converter.
std::vector<std::uint8_t> writeModelFile(const ModelFile& model, bool halfPrecision);

// A model of the given dimensions with every tensor the network reads,
// filled with small pseudo-random weights from `seed` (norm weights near 1),
// placeholder tokens and mel filters, and one alignment head per decoder layer.
ModelFile randomModel(const Dimensions& dims, std::uint32_t seed);

}  // namespace platform::speech::whisper
