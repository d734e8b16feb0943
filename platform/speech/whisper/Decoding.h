#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "LogitFilters.h"
#include "Tokenizer.h"

namespace platform::speech::whisper {

// The decoder as window decoding uses it: tokens in, the next token's logits
// out. DecoderSession over one window's audio in the program; a script of
// logits in tests.
class TokenScorer {
 public:
  virtual ~TokenScorer() = default;
  // Appends `tokens` and returns the logits after the last one.
  virtual std::vector<float> feed(std::span<const int> tokens) = 0;
  // The logits after position `index` of the most recent feed.
  virtual std::vector<float> logitsAt(int index) const = 0;
  virtual int length() const = 0;
  virtual void truncate(int length) = 0;
  // Beam search (see DecoderSession): `count` copies of what was fed; then
  // each beam b continues beam sources[b] with tokens[b], and the logits of
  // every beam come back, beam after beam.
  virtual bool startBeams(int count) = 0;
  virtual std::vector<float> feedBeams(std::span<const int> sources, std::span<const int> tokens) = 0;
};

struct DecodeOptions {
  int languageToken = 0;
  // Text tokens of what came before, to condition on; only the latest that
  // fit in half the context are used.
  std::vector<int> prompt;
  float temperature = 0;  // 0: the likeliest token; above: sampled
  int beamSize = 1;       // at 0, beams searched side by side (1: the likeliest token each step)
  int bestOf = 1;         // samples drawn above 0, the likeliest kept
  std::uint32_t seed = 0;
  bool timestamps = true;
  // When above 0: stop as soon as the text written so far compresses this
  // well; a decoder caught in a loop need not fill the window to be
  // known for one.
  double stopAboveCompressionRatio = 0;
};

// One window's decoding.
struct DecodedWindow {
  std::vector<int> tokens;  // what the decoder wrote, timestamps included, <|endoftext|> not
  // Per token: at a text token, its probability among the text tokens
  // (a confidence); at a timestamp, its probability as sampled.
  std::vector<float> probabilities;
  std::string text;         // the text tokens' text
  double sumLogprob = 0;
  double avgLogprob = 0;    // sumLogprob / (tokens + 1): <|endoftext|> counts
  double noSpeechProb = 0;  // <|nospeech|> at <|startoftranscript|>
  double compressionRatio = 0;
  float temperature = 0;
  bool truncated = false;   // stopped by the sample length or the context, not by <|endoftext|>
};

// Decodes one window: the start sequence (after <|startofprev|> and the
// prompt when there is one), then at most nTextCtx / 2 tokens under the
// logit rules, greedily, by beam search or sampled with a seeded generator,
// until <|endoftext|> or the context is full. Of several beams or samples,
// the one with the best log-probability per token is kept. `scorer` is fed
// from length 0.
DecodedWindow decodeWindow(TokenScorer& scorer, const Tokenizer& tokenizer,
                           const LogitRules& rules, int nTextCtx, const DecodeOptions& options);

}  // namespace platform::speech::whisper
