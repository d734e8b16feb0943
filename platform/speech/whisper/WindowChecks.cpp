#include "platform/speech/whisper/WindowChecks.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace platform::speech::whisper {
namespace {

// Measured on flite speech, clean and in noise, against silence, noise and
// music alone: speech windows' tokens averaged 0.6 or more even at 5 dB SNR;
// what the decoder made of silence 0.17, of music and fading noise 0.3 to 0.48.
constexpr double kUnsureWordProbability = 0.4;
constexpr double kGuessWordProbability = 0.5;

}  // namespace

double meanTextProbability(const DecodedWindow& window, const Tokenizer& tokenizer) {
  double sum = 0;
  int count = 0;
  for (std::size_t k = 0; k < window.tokens.size() && k < window.probabilities.size(); ++k) {
    if (!tokenizer.isText(window.tokens[k])) continue;
    sum += window.probabilities[k];
    ++count;
  }
  return count > 0 ? sum / count : 0.0;
}

bool passesChecks(const DecodedWindow& window) {
  return window.compressionRatio <= kCompressionRatioLimit && !(window.avgLogprob < kLogprobLimit);
}

bool heardNothing(const DecodedWindow& window, const Tokenizer& tokenizer) {
  if (!(window.noSpeechProb > kNoSpeechLimit)) return false;
  return !(window.avgLogprob > kLogprobLimit) || window.compressionRatio > kHardLoopCompressionRatio ||
         meanTextProbability(window, tokenizer) < kUnsureWordProbability;
}

bool isGuess(const DecodedWindow& lastTry, const Tokenizer& tokenizer) {
  return meanTextProbability(lastTry, tokenizer) < kGuessWordProbability;
}

bool isSureRepetition(const DecodedWindow& window, const Tokenizer& tokenizer) {
  return window.avgLogprob > kLogprobLimit && window.compressionRatio <= kHardLoopCompressionRatio &&
         meanTextProbability(window, tokenizer) >= kGuessWordProbability;
}

bool hasWords(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c >= 0 && u_isalnum(c)) return true;
  }
  return false;
}

}  // namespace platform::speech::whisper
