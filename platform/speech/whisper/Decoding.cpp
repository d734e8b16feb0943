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

// The `count` tokens of highest logit, highest first, leaving out those of
// -infinity.
std::vector<int> likeliest(std::span<const float> logits, int count) {
  std::vector<int> top;
  for (int token = 0; token < static_cast<int>(logits.size()); ++token) {
    if (logits[token] == kNegativeInfinity) continue;
    if (static_cast<int>(top.size()) == count && logits[token] <= logits[top.back()]) continue;
    auto at = top.end();
    while (at != top.begin() && logits[*(at - 1)] < logits[token]) --at;
    top.insert(at, token);
    if (static_cast<int>(top.size()) > count) top.pop_back();
  }
  return top;
}

struct Candidate {
  double score;  // the beam's log-probability with the token
  int source;    // the beam it continues
  int token;
  double logprob;
};

// Beam search at temperature 0: each step, every beam offers its width + 1
// likeliest next tokens; of all these, the likeliest `width` that do not end
// the text go on as the next beams, and those ending it that rank before the
// last of them are kept as finished, until `width` have finished or the
// sample length is reached (then the open beams count too, as truncated).
std::vector<Sampled> beamSearch(TokenScorer& scorer, const std::vector<float>& startLogits, int startLength,
                                const Tokenizer& tokenizer, const LogitRules& rules, int nTextCtx,
                                const DecodeOptions& options) {
  const SpecialTokens& special = tokenizer.special();
  const std::size_t vocab = startLogits.size();
  const int eot = std::clamp(special.eot, 1, static_cast<int>(vocab) - 1);
  const int width = options.beamSize;
  const int sampleLength = nTextCtx / 2;
  std::vector<Sampled> beams(1), finished;  // one beam until the first step
  std::vector<float> logits = startLogits;  // a row of vocab per beam
  for (int step = 0; step < sampleLength; ++step) {
    std::vector<Candidate> candidates;
    std::vector<float> filtered(vocab);
    for (std::size_t b = 0; b < beams.size(); ++b) {
      const float* raw = logits.data() + b * vocab;
      std::copy_n(raw, vocab, filtered.begin());
      applyLogitRules(filtered, beams[b].tokens, special, rules);
      if (*std::max_element(filtered.begin(), filtered.end()) == kNegativeInfinity) filtered[eot] = 0;
      const double total = logSumExp(filtered);
      for (const int token : likeliest(filtered, width + 1)) {
        const double logprob = filtered[token] - total;
        candidates.push_back({beams[b].sumLogprob + logprob, static_cast<int>(b), token, logprob});
      }
    }
    // A confidence as sampleOnce gives it, worked out for the beams that go
    // on only.
    const auto probabilityOf = [&](const Candidate& c) {
      if (c.token >= eot) return static_cast<float>(std::exp(c.logprob));
      return textProbability(std::span(logits).subspan(static_cast<std::size_t>(c.source) * vocab, vocab),
                             c.token, eot);
    };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    std::vector<Sampled> next;
    std::vector<int> sources, tokens;
    for (const Candidate& c : candidates) {
      if (c.token == special.eot && static_cast<int>(finished.size()) >= width) continue;
      Sampled continued = beams[static_cast<std::size_t>(c.source)];
      continued.sumLogprob = c.score;
      if (c.token == special.eot) {
        continued.truncated = false;
        finished.push_back(std::move(continued));
        continue;
      }
      continued.tokens.push_back(c.token);
      continued.probabilities.push_back(probabilityOf(c));
      next.push_back(std::move(continued));
      sources.push_back(c.source);
      tokens.push_back(c.token);
      if (static_cast<int>(next.size()) == width) break;
    }
    if (static_cast<int>(finished.size()) >= width || next.empty()) {
      beams.clear();
      break;
    }
    beams = std::move(next);
    if (startLength + static_cast<int>(beams.front().tokens.size()) > nTextCtx) break;
    if (looping(beams.front().tokens, tokenizer, options.stopAboveCompressionRatio)) break;
    // The decoder always runs `width` beams; spare ones repeat the last.
    while (static_cast<int>(sources.size()) < width) {
      sources.push_back(sources.back());
      tokens.push_back(tokens.back());
    }
    if (step == 0 && !scorer.startBeams(width)) break;
    logits = scorer.feedBeams(sources, tokens);
    if (logits.size() != static_cast<std::size_t>(width) * vocab) break;  // the decoder refused them
  }
  // Too few finished: the open beams, likeliest first, fill the places.
  std::stable_sort(beams.begin(), beams.end(),
                   [](const Sampled& a, const Sampled& b) { return a.sumLogprob > b.sumLogprob; });
  for (Sampled& beam : beams) {
    if (static_cast<int>(finished.size()) >= width) break;
    finished.push_back(std::move(beam));
  }
  return finished;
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

  std::vector<Sampled> tries;
  if (options.temperature <= 0 && options.beamSize > 1) {
    tries = beamSearch(scorer, startLogits, startLength, tokenizer, rules, nTextCtx, options);
  } else {
    std::mt19937 rng(options.seed);
    const int draws = options.temperature > 0 ? std::max(options.bestOf, 1) : 1;
    for (int draw = 0; draw < draws; ++draw) {
      if (draw > 0) scorer.truncate(startLength);
      tries.push_back(sampleOnce(scorer, startLogits, startLength, tokenizer, rules, nTextCtx, options, rng));
    }
  }
  Sampled best;
  double bestScore = -std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < tries.size(); ++k) {
    const double score =
        tries[k].sumLogprob / static_cast<double>(std::max<std::size_t>(tries[k].tokens.size(), 1));
    if (k == 0 || score > bestScore) {
      bestScore = score;
      best = std::move(tries[k]);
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
