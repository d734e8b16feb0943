#pragma once

#include <span>
#include <vector>

#include "Tokenizer.h"

namespace platform::speech::whisper {

// What the decoder may not write at the next position, and when it must
// write a timestamp.
struct LogitRules {
  // Never sampled: the model file's non-speech symbols and the special
  // tokens other than <|endoftext|> and timestamps (languages included: the
  // decoding stays in the language it was started in). Sorted.
  std::vector<int> suppressed;
  // Not sampled first: a blank and <|endoftext|>.
  std::vector<int> blankAtStart;
  bool timestamps = true;
  // The latest timestamp the text may open with, in 20 ms steps.
  int maxInitialTimestamp = 50;
};

// The rules of transcription for a model: the suppressed tokens and the
// first timestamp at most 1 s.
LogitRules transcriptionRules(const ModelFile& model, const Tokenizer& tokenizer, bool timestamps);

// Sets to -infinity the logits of every token that may not follow `sampled`
// (the tokens written so far after the start sequence):
// - a blank or <|endoftext|> first; suppressed tokens anywhere;
// - with timestamps: the text opens with a timestamp no later than the
//   maximum; timestamps come in pairs (one alone only right before
//   <|endoftext|>); they never go back, and a pair's second one is later than
//   the timestamp that closed the previous pair; and when the timestamps
//   together are likelier than the likeliest text token, a timestamp it is.
void applyLogitRules(std::span<float> logits, std::span<const int> sampled,
                     const SpecialTokens& special, const LogitRules& rules);

// log-softmax of `logits` (entries of -infinity stay so).
std::vector<float> logSoftmax(std::span<const float> logits);
// log of the sum of exp(values): -infinity when all are.
double logSumExp(std::span<const float> values);

}  // namespace platform::speech::whisper
