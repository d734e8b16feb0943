/*
 * Builds model files without the converter. randomModel fills a ModelFile with placeholder tokens,
 * mel filters, alignment heads and seeded pseudo-random weights for every name tensorOrder lists.
 * writeModelFile serialises any ModelFile, little-endian, in the layout the reader parses, putting
 * tensorOrder's names first. It validates nothing, which lets tests write deliberately malformed
 * models.
 */
#include "platform/speech/whisper/ModelFileWriter.h"

#include <cmath>
#include <cstring>
#include <string>

namespace platform::speech::whisper {
namespace {

// Little-endian writers; u8 and u16 keep only the low bits of their argument.
void u8(std::vector<std::uint8_t>& out, std::uint32_t v) { out.push_back(std::uint8_t(v)); }
void u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
void u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
void f32(std::vector<std::uint8_t>& out, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  u32(out, bits);
}

// Single to half precision, rounding to nearest (ties to even among normal
// numbers); too large becomes infinity.
std::uint32_t f32ToF16(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  // Rebias the exponent from 127 to 15: 1.0f has stored exponent 127, giving 15 and no mantissa,
  // so 0x3c00.
  const int exponent = int((bits >> 23) & 0xffu) - 127 + 15;
  std::uint32_t mantissa = bits & 0x7fffffu;
  // Zero lands here too (rebiased exponent -112). Here 2^-24 gives 1, and anything under 2^-25
  // gives 0, since lround rounds to the nearest multiple.
  if (exponent <= 0) {
    // Subnormal: multiples of 2^-24 (a carry into 0x400 is the smallest normal).
    return sign | std::uint32_t(std::lround(std::ldexp(std::abs(f), 24)));
  }
  // Values of 65536 and up, and single-precision infinities, become a signed infinity.
  if (exponent >= 31) return sign | 0x7c00u;
  std::uint32_t half = sign | std::uint32_t(exponent) << 10 | mantissa >> 13;
  const std::uint32_t rest = mantissa & 0x1fffu;
  // rest holds the 13 dropped mantissa bits, and 0x1000 is exactly half a step; a tie rounds up
  // only when the kept low bit is odd. A carry may ripple into the exponent, so 0x7bff rounding up
  // becomes 0x7c00, infinity.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
  return half;
}

// The order the converter writes: a block's tensors as PyTorch lists them.
std::vector<std::string> tensorOrder(const Dimensions& d) {
  // Encoder blocks lack cross-attention, and every key projection lacks a bias. With one layer on
  // each side this gives 5 + 15 + 4 + 24 + 2 = 50 names.
  std::vector<std::string> names = {"encoder.conv1.weight", "encoder.conv1.bias", "encoder.conv2.weight",
                                    "encoder.conv2.bias", "encoder.positional_embedding"};
  auto block = [&names](const std::string& p, bool cross) {
    for (const char* a : {".attn", ".cross_attn"}) {
      if (std::string(a) == ".cross_attn" && !cross) continue;
      for (const char* t : {".query.weight", ".query.bias", ".key.weight", ".value.weight", ".value.bias",
                            ".out.weight", ".out.bias"}) {
        names.push_back(p + a + t);
      }
      names.push_back(p + a + "_ln.weight");
      names.push_back(p + a + "_ln.bias");
    }
    for (const char* t : {".mlp.0.weight", ".mlp.0.bias", ".mlp.2.weight", ".mlp.2.bias", ".mlp_ln.weight",
                          ".mlp_ln.bias"}) {
      names.push_back(p + t);
    }
  };
  for (int i = 0; i < d.nAudioLayer; ++i) block("encoder.blocks." + std::to_string(i), false);
  names.push_back("encoder.ln_post.weight");
  names.push_back("encoder.ln_post.bias");
  names.push_back("decoder.token_embedding.weight");
  names.push_back("decoder.positional_embedding");
  for (int i = 0; i < d.nTextLayer; ++i) block("decoder.blocks." + std::to_string(i), true);
  names.push_back("decoder.ln.weight");
  names.push_back("decoder.ln.bias");
  return names;
}

}  // namespace

// Counts precede their lists and byte lengths precede their strings. Nothing is checked against
// the dimensions, so inconsistent models yield files the reader refuses.
std::vector<std::uint8_t> writeModelFile(const ModelFile& m, bool halfPrecision) {
  std::vector<std::uint8_t> out;
  for (char c : std::string("VXWHISP1")) out.push_back(std::uint8_t(c));
  u32(out, 1);
  const Dimensions& d = m.dims;
  for (int v : {d.nMels, d.nAudioCtx, d.nAudioState, d.nAudioHead, d.nAudioLayer, d.nVocab, d.nTextCtx,
                d.nTextState, d.nTextHead, d.nTextLayer}) {
    u32(out, std::uint32_t(v));
  }
  const SpecialTokens& s = m.special;
  for (int v : {s.eot, s.sot, s.translate, s.transcribe, s.sotLm, s.sotPrev, s.noSpeech, s.noTimestamps,
                s.timestampBegin}) {
    u32(out, std::uint32_t(v));
  }
  u32(out, std::uint32_t(m.languages.size()));
  for (const auto& l : m.languages) {
    u8(out, std::uint32_t(l.code.size()));
    out.insert(out.end(), l.code.begin(), l.code.end());
    u32(out, std::uint32_t(l.token));
  }
  u32(out, std::uint32_t(m.tokens.size()));
  for (const auto& t : m.tokens) {
    u16(out, std::uint32_t(t.size()));
    out.insert(out.end(), t.begin(), t.end());
  }
  u32(out, std::uint32_t(m.suppressed.size()));
  for (int t : m.suppressed) u32(out, std::uint32_t(t));
  // The filter matrix's sizes come from the dimensions and kFftBins, not from melFilters' length.
  u32(out, std::uint32_t(d.nMels));
  u32(out, std::uint32_t(kFftBins));
  for (float f : m.melFilters) f32(out, f);
  u32(out, std::uint32_t(m.alignmentHeads.size()));
  for (auto [layer, head] : m.alignmentHeads) {
    u32(out, std::uint32_t(layer));
    u32(out, std::uint32_t(head));
  }
  // Tensors the converter's order knows first, then any others (a test's extras).
  std::vector<std::string> names;
  // Known names go first in converter order, then the rest in the map's name order, so an unknown
  // tensor is still written.
  for (auto& n : tensorOrder(d)) {
    if (m.tensors.count(n)) names.push_back(n);
  }
  for (auto& [n, t] : m.tensors) {
    bool known = false;
    for (auto& k : names) known = known || k == n;
    if (!known) names.push_back(n);
  }
  u32(out, std::uint32_t(names.size()));
  for (const auto& name : names) {
    const Tensor& t = m.tensors.at(name);
    u16(out, std::uint32_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    // The flag comes from the one argument, so in half mode vectors are written as halves too, and
    // the reader widens them.
    u8(out, halfPrecision ? 1 : 0);
    u8(out, std::uint32_t(t.shape.size()));
    for (int dim : t.shape) u32(out, std::uint32_t(dim));
    for (float f : t.values()) halfPrecision ? u16(out, f32ToF16(f)) : f32(out, f);
  }
  return out;
}

ModelFile randomModel(const Dimensions& d, std::uint32_t seed) {
  ModelFile m;
  m.dims = d;
  // Special tokens at the top of the vocabulary, as in the real one.
  const int n = d.nVocab;
  // For nVocab 24: eot 23, sot 22, and so on down to timestampBegin 15; the languages take 14 and
  // 13.
  m.special = {n - 1, n - 2, n - 3, n - 4, n - 5, n - 6, n - 7, n - 8, n - 9};
  m.languages = {{"en", n - 10}, {"it", n - 11}};
  for (int i = 0; i < n; ++i) {
    std::string token = "t";  // appended, not "t" + ...: GCC 12 -O3 warns falsely on that
    m.tokens.push_back(token += std::to_string(i));
  }
  m.suppressed = {0, 1};
  m.melFilters.resize(std::size_t(d.nMels) * kFftBins);
  for (int b = 0; b < d.nMels; ++b) {
    for (int k = 0; k < kFftBins; ++k) {
      // Bin k goes to band k × nMels / kFftBins, so each bin has weight in exactly one band; with
      // 4 mels, bins 0 to 50 fall in band 0.
      m.melFilters[std::size_t(b) * kFftBins + k] = (k * d.nMels / kFftBins == b) ? 0.01f : 0.0f;
    }
  }
  for (int layer = 0; layer < d.nTextLayer; ++layer) m.alignmentHeads.emplace_back(layer, layer % d.nTextHead);

  // A xorshift generator: the same seed always yields the same weights.
  std::uint32_t state = seed * 2654435761u + 1;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return float(state) / 4294967296.0f - 0.5f;  // [-0.5, 0.5)
  };
  for (const auto& name : tensorOrder(d)) {
    Tensor t;
    // Every projection, the decoder's and its cross-attention's included, is sized by nAudioState.
    // These shapes fit the reader only when nTextState equals it, as in smallDims.
    const int da = d.nAudioState;
    auto ends = [&name](const char* suffix) {
      const std::string s(suffix);
      return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    // Shapes as the reader expects them.
    if (name == "encoder.conv1.weight") t.shape = {da, d.nMels, 3};
    else if (name == "encoder.conv2.weight") t.shape = {da, da, 3};
    else if (name == "encoder.positional_embedding") t.shape = {d.nAudioCtx, da};
    else if (name == "decoder.positional_embedding") t.shape = {d.nTextCtx, d.nTextState};
    else if (name == "decoder.token_embedding.weight") t.shape = {n, d.nTextState};
    else if (ends("mlp.0.weight")) t.shape = {4 * da, da};
    else if (ends("mlp.0.bias")) t.shape = {4 * da};
    else if (ends("mlp.2.weight")) t.shape = {da, 4 * da};
    else if (ends(".weight") && name.find("ln") == std::string::npos) t.shape = {da, da};
    else t.shape = {da};
    std::size_t count = 1;
    for (int dim : t.shape) count *= std::size_t(dim);
    t.data.resize(count);
    // Norm weights are the .weight tensors with "ln" in their name, such as attn_ln, mlp_ln and
    // ln_post.
    const bool norm = name.find("ln") != std::string::npos && ends(".weight");
    // Weights scaled by 1/sqrt(fan-in) keep activations near unit size.
    const float scale = t.shape.size() >= 2 ? 2.0f / std::sqrt(float(count / std::size_t(t.shape[0]))) : 0.2f;
    // For conv1 of shape [8, 4, 3], 96 / 8 = 12 inputs per output, so scale ≈ 0.58 and weights lie
    // within about ±0.29. Vectors get ±0.1 and norm weights 1 ± 0.1.
    for (auto& v : t.data) v = norm ? 1.0f + 0.2f * next() : scale * next();
    m.tensors.emplace(name, std::move(t));
  }
  return m;
}

}  // namespace platform::speech::whisper
