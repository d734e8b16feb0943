#include "platform/speech/whisper/Decoding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "platform/speech/whisper/CompressionRatio.h"

namespace platform::speech::whisper {
namespace {

constexpr float kNegativeInfinity = -std::numeric_limits<float>::infinity();

int argmax(std::span<const float> values) {
  return static_cast<int>(std::max_element(values.begin(), values.end()) - values.begin());
}

// A token drawn from softmax(logits / temperature).
int sample(std::span<const float> logits, float temperature, std::mt19937& rng) {
  const float largest = *std::max_element(logits.begin(), logits.end());
  std::vector<double> weights(logits.size());
  double total = 0;
  for (std::size_t i = 0; i < logits.size(); ++i) {
    weights[i] = logits[i] == kNegativeInfinity
                     ? 0.0
                     : static_cast<double>(std::exp((logits[i] - largest) / temperature));
    total += weights[i];
  }
  // 53 random bits in [0, 1), the same on every platform for one seed.
  const std::uint64_t bits = (static_cast<std::uint64_t>(rng()) << 21) ^ (rng() >> 11);
  const double u = static_cast<double>(bits & ((1ULL << 53) - 1)) / static_cast<double>(1ULL << 53);
  double target = u * total;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (weights[i] == 0) continue;
    target -= weights[i];
    if (target < 0) return static_cast<int>(i);
  }
  return argmax(logits);
}

// The probability of `token` among the text tokens (below <|endoftext|>).
float textProbability(std::span<const float> logits, int token, int eot) {
  const double total = logSumExp(logits.first(static_cast<std::size_t>(eot)));
  return static_cast<float>(std::exp(logits[token] - total));
}

struct Sampled {
  std::vector<int> tokens;
  std::vector<float> probabilities;
  double sumLogprob = 0;
  bool truncated = true;
};

// Whether the text of `tokens` compresses better than `limit` (checked
// every 16 tokens from 48 on, where zlib's own overhead no longer hides a loop).
bool looping(const std::vector<int>& tokens, const Tokenizer& tokenizer, double limit) {
  if (limit <= 0 || tokens.size() < 48 || tokens.size() % 16 != 0) return false;
  return compressionRatio(tokenizer.text(tokens)) > limit;
}

Sampled sampleOnce(TokenScorer& scorer, std::vector<float> logits, int startLength,
                   const Tokenizer& tokenizer, const LogitRules& rules, int nTextCtx,
                   const DecodeOptions& options, std::mt19937& rng) {
  const float temperature = options.temperature;
  const SpecialTokens& special = tokenizer.special();
  const int vocab = static_cast<int>(logits.size());
  const int eot = std::clamp(special.eot, 1, vocab - 1);
  const int sampleLength = nTextCtx / 2;
  Sampled out;
  for (int i = 0; i < sampleLength; ++i) {
    std::vector<float> filtered = logits;
    applyLogitRules(filtered, out.tokens, special, rules);
    if (*std::max_element(filtered.begin(), filtered.end()) == kNegativeInfinity) {
      filtered[eot] = 0;  // nothing may follow: end here
    }
    const int token = temperature > 0 ? sample(filtered, temperature, rng) : argmax(filtered);
    const double logprob = filtered[token] - logSumExp(filtered);
    out.sumLogprob += logprob;
    if (token == special.eot) {
      out.truncated = false;
      break;
    }
    out.tokens.push_back(token);
    out.probabilities.push_back(token < eot ? textProbability(logits, token, eot)
                                            : static_cast<float>(std::exp(logprob)));
    if (startLength + static_cast<int>(out.tokens.size()) > nTextCtx) break;
    if (looping(out.tokens, tokenizer, options.stopAboveCompressionRatio)) break;
    const int next[] = {token};
    logits = scorer.feed(next);
    if (static_cast<int>(logits.size()) != vocab) break;  // the decoder refused it
  }
  return out;
}

}  // namespace

DecodedWindow decodeWindow(TokenScorer& scorer, const Tokenizer& tokenizer,
                           const LogitRules& rules, int nTextCtx, const DecodeOptions& options) {
  const SpecialTokens& special = tokenizer.special();
  std::vector<int> start;
  if (!options.prompt.empty()) {
    const std::size_t keep = std::min(options.prompt.size(),
                                      static_cast<std::size_t>(std::max(nTextCtx / 2 - 1, 0)));
    start.push_back(special.sotPrev);
    start.insert(start.end(), options.prompt.end() - static_cast<std::ptrdiff_t>(keep),
                 options.prompt.end());
  }
  const int sotIndex = static_cast<int>(start.size());
  const std::vector<int> sequence = tokenizer.startSequence(options.languageToken, options.timestamps);
  start.insert(start.end(), sequence.begin(), sequence.end());

  DecodedWindow result;
  result.temperature = options.temperature;
  scorer.truncate(0);
  const std::vector<float> startLogits = scorer.feed(start);
  const int startLength = scorer.length();
  if (startLogits.empty() || special.eot < 1 ||
      special.eot >= static_cast<int>(startLogits.size())) {
    return result;
  }

  const std::vector<float> atSot = scorer.logitsAt(sotIndex);
  if (special.noSpeech >= 0 && special.noSpeech < static_cast<int>(atSot.size())) {
    result.noSpeechProb = std::exp(atSot[special.noSpeech] - logSumExp(atSot));
  }

  std::mt19937 rng(options.seed);
  const int draws = options.temperature > 0 ? std::max(options.bestOf, 1) : 1;
  Sampled best;
  double bestScore = -std::numeric_limits<double>::infinity();
  for (int draw = 0; draw < draws; ++draw) {
    if (draw > 0) scorer.truncate(startLength);
    Sampled sampled =
        sampleOnce(scorer, startLogits, startLength, tokenizer, rules, nTextCtx, options, rng);
    const double score =
        sampled.sumLogprob / static_cast<double>(std::max<std::size_t>(sampled.tokens.size(), 1));
    if (draw == 0 || score > bestScore) {
      bestScore = score;
      best = std::move(sampled);
    }
  }

  result.tokens = std::move(best.tokens);
  result.probabilities = std::move(best.probabilities);
  result.sumLogprob = best.sumLogprob;
  result.avgLogprob = best.sumLogprob / static_cast<double>(result.tokens.size() + 1);
  result.truncated = best.truncated;
  result.text = tokenizer.text(result.tokens);
  result.compressionRatio = compressionRatio(result.text);
  return result;
}

}  // namespace platform::speech::whisper
