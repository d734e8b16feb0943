/*
 * Masks the decoder's next-token logits and normalises them. transcriptionRules builds a
 * LogitRules once per model, and applyLogitRules is then called at each decoding step with the
 * tokens sampled so far, writing -infinity in place. Within applyLogitRules the fixed suppressions
 * come first, then the timestamp pairing and ordering rules, and last the comparison of total
 * timestamp mass against the best text token, which has to see the logits left by the earlier
 * steps. logSumExp serves both that comparison and logSoftmax.
 */
#include "platform/speech/whisper/LogitFilters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::speech::whisper {
namespace {

constexpr float kNegativeInfinity = -std::numeric_limits<float>::infinity();

// Both ends are clamped, so ids that are negative or past the vocabulary change nothing, and begin
// > end yields an empty range; for example, (-3, 2) on 10 logits clears [0, 2).
void suppressRange(std::span<float> logits, int begin, int end) {
  begin = std::clamp(begin, 0, static_cast<int>(logits.size()));
  end = std::clamp(end, begin, static_cast<int>(logits.size()));
  std::fill(logits.begin() + begin, logits.begin() + end, kNegativeInfinity);
}

// A token at or beyond logits.size() leaves the logits unchanged.
void suppress(std::span<float> logits, int token) { suppressRange(logits, token, token + 1); }

}  // namespace

std::vector<float> logSoftmax(std::span<const float> logits) {
  const double total = logSumExp(logits);
  std::vector<float> out(logits.size(), kNegativeInfinity);
  // When every logit is -infinity the total is -infinity too, and subtracting it would give NaN;
  // the all -infinity output is returned instead.
  if (!std::isfinite(total)) return out;
  for (std::size_t i = 0; i < logits.size(); ++i) {
    out[i] = static_cast<float>(logits[i] - total);
  }
  return out;
}

double logSumExp(std::span<const float> values) {
  float largest = kNegativeInfinity;
  // Subtracting the largest value keeps exp from overflowing: for {1000, 1000} the sum is exp(0) +
  // exp(0) = 2 and the result 1000 + ln 2.
  for (const float v : values) largest = std::max(largest, v);
  // Also taken for an empty span, since largest stays -infinity.
  if (largest == kNegativeInfinity) return kNegativeInfinity;
  double sum = 0;
  for (const float v : values) sum += std::exp(v - largest);
  return largest + std::log(sum);
}

LogitRules transcriptionRules(const ModelFile& model, const Tokenizer& tokenizer, bool timestamps) {
  const SpecialTokens& s = model.special;
  LogitRules rules;
  rules.suppressed = model.suppressed;
  // Every special token but <|endoftext|>: the task and start tokens, the
  // language tokens, <|nospeech|> (read apart) and <|notimestamps|>.
  for (int token = s.eot + 1; token < s.timestampBegin && token < model.dims.nVocab; ++token) {
    // The loop stops at nVocab, so a timestampBegin beyond the vocabulary adds no ids outside it.
    rules.suppressed.push_back(token);
  }
  // The model's list may already contain some of these ids; sorting and removing duplicates keeps
  // the list sorted and free of repeats.
  std::sort(rules.suppressed.begin(), rules.suppressed.end());
  rules.suppressed.erase(std::unique(rules.suppressed.begin(), rules.suppressed.end()),
                         rules.suppressed.end());
  // Without a space token, only <|endoftext|> is barred as the first token.
  if (const auto space = tokenizer.spaceToken()) rules.blankAtStart.push_back(*space);
  rules.blankAtStart.push_back(s.eot);
  rules.timestamps = timestamps;
  return rules;
}

void applyLogitRules(std::span<float> logits, std::span<const int> sampled,
                     const SpecialTokens& special, const LogitRules& rules) {
  const int vocab = static_cast<int>(logits.size());
  // When timestampBegin is past the logits, begin equals vocab and no token counts as a timestamp.
  const int begin = std::clamp(special.timestampBegin, 0, vocab);
  if (sampled.empty()) {
    for (const int token : rules.blankAtStart) suppress(logits, token);
  }
  for (const int token : rules.suppressed) suppress(logits, token);
  if (!rules.timestamps) return;

  suppress(logits, special.noTimestamps);
  const std::size_t n = sampled.size();
  const bool lastWasTimestamp = n >= 1 && sampled[n - 1] >= begin;
  // With fewer than two sampled tokens this counts as true, so a lone opening timestamp {t0} bars
  // all timestamps and text must follow.
  const bool penultimateWasTimestamp = n < 2 || sampled[n - 2] >= begin;
  if (lastWasTimestamp) {
    if (penultimateWasTimestamp) {
      suppressRange(logits, begin, vocab);  // a pair is closed: text or the end
    } else {
      // Only ids below eot are cleared: eot and the timestamps stay open, for {t0, text, t05} for
      // example.
      suppressRange(logits, 0, special.eot);  // a pair is open: close it or end
    }
  }

  int lastTimestamp = -1;
  for (const int token : sampled) {
    if (token >= begin) lastTimestamp = token;
  }
  if (lastTimestamp >= 0) {
    // Never back in time; after a closed pair the next segment starts later,
    // so no segment is empty and the decoder cannot loop in place.
    const int earliest =
        lastWasTimestamp && !penultimateWasTimestamp ? lastTimestamp : lastTimestamp + 1;
    suppressRange(logits, begin, earliest);
  }

  if (sampled.empty()) {
    suppressRange(logits, 0, begin);
    // With maxInitialTimestamp at 50, ids begin through begin + 50 stay open and every later
    // timestamp is cleared.
    suppressRange(logits, begin + rules.maxInitialTimestamp + 1, vocab);
  }

  // Both sides share the softmax's normaliser: compare before it.
  const std::span<const float> all(logits);
  // Timestamps already set to -infinity add nothing to the mass, and if all are gone the mass is
  // -infinity and the test below never fires.
  const double timestampMass = logSumExp(all.subspan(static_cast<std::size_t>(begin)));
  float bestText = kNegativeInfinity;
  for (int token = 0; token < begin; ++token) bestText = std::max(bestText, logits[token]);
  if (timestampMass > bestText) suppressRange(logits, 0, begin);
}

}  // namespace platform::speech::whisper
