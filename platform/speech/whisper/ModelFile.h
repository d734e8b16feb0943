#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform::speech::whisper {

// The network's sizes, as the model file states them.
struct Dimensions {
  int nMels = 0;
  int nAudioCtx = 0;
  int nAudioState = 0;
  int nAudioHead = 0;
  int nAudioLayer = 0;
  int nVocab = 0;
  int nTextCtx = 0;
  int nTextState = 0;
  int nTextHead = 0;
  int nTextLayer = 0;
};

// The tokens with a meaning of their own to the decoder.
struct SpecialTokens {
  int eot = 0;
  int sot = 0;
  int translate = 0;
  int transcribe = 0;
  int sotLm = 0;
  int sotPrev = 0;
  int noSpeech = 0;
  int noTimestamps = 0;
  int timestampBegin = 0;  // <|0.00|>; each later token is 20 ms more
};

struct Language {
  std::string code;  // "en", "it", ...
  int token = 0;
};

// A weight array. Vectors are widened to 32-bit floats when read; matrices
// stored in half precision stay so (half the memory, and half the bytes the
// decoder streams per token), the network widening them where it needs to.
struct Tensor {
  std::vector<int> shape;
  std::vector<float> data;          // single precision, or empty when `half` holds the values
  std::vector<std::uint16_t> half;  // IEEE 754 half-precision bit patterns

  std::size_t size() const { return data.empty() ? half.size() : data.size(); }
  // The values as floats, whichever way they are held.
  std::vector<float> values() const;
};

// Everything in one model file (docs/speech-model-format.md).
struct ModelFile {
  Dimensions dims;
  SpecialTokens special;
  std::vector<Language> languages;
  std::vector<std::string> tokens;  // each token's bytes, nVocab of them
  std::vector<int> suppressed;      // never sampled in transcription
  std::vector<float> melFilters;    // nMels rows of kFftBins
  std::vector<std::pair<int, int>> alignmentHeads;  // (decoder layer, head)
  std::map<std::string, Tensor> tensors;
};

inline constexpr int kSampleRate = 16000;
inline constexpr int kFftSize = 400;
inline constexpr int kHopLength = 160;
inline constexpr int kFftBins = kFftSize / 2 + 1;
inline constexpr int kWindowSamples = 30 * kSampleRate;         // one 30 s window
inline constexpr int kWindowFrames = kWindowSamples / kHopLength;  // 3000 mel frames

// A model file, or why it could not be read (truncated, wrong magic or
// version, sizes that do not fit the file or the dimensions, a tensor
// missing or misshapen).
struct ModelRead {
  std::optional<ModelFile> model;
  std::string error;
};

ModelRead parseModelFile(std::span<const std::uint8_t> bytes);
ModelRead readModelFile(const std::string& path);

}  // namespace platform::speech::whisper
