#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Tokenizer.h"
#include "Transcription.h"

namespace platform::speech::whisper {

// A word of a window with its tokens, in seconds from the window's start.
struct TimedWord {
  std::string text;  // leading space kept
  std::vector<int> tokens;
  double start = 0;
  double end = 0;
  double probability = 0;
};

// The words of `textTokens` (split as the tokenizer does for `language`),
// each from the start position of its first token to that of the next
// word (positions of 20 ms; startPositions has one more entry than
// textTokens, for <|endoftext|>), with the mean of its tokens'
// probabilities.
std::vector<TimedWord> timeWords(const Tokenizer& tokenizer, std::span<const int> textTokens,
                                 std::span<const float> probabilities,
                                 std::span<const int> startPositions, const std::string& language);

// Joins punctuation to its word: opening marks (a spaced "\"'“¿([{-") to
// the word after them, closing marks ("\"'.。,，!！?？:：”)]}、") to the word
// before. A word that gave its text away is left empty, its tokens moved.
void mergePunctuation(std::vector<TimedWord>& words);

// Whether a word as placed ("occupati.", "done?\"") ends a sentence: its
// last mark, closing quotes and brackets aside, is . 。 ! ！ ? ？ or …
bool endsSentence(std::string_view word);

// The median length of the words that have one, at most 0.7 s.
double medianWordDuration(const std::vector<TimedWord>& words);

// A sentence mark that took a pause as its own time gives it back: a word
// longer than twice the median that is a sentence end is cut at its
// start, one that follows a sentence end at its end.
void shortenWordsAtSentenceEnds(std::vector<TimedWord>& words, double medianDuration);

// Hands the window's words to its segments in order (`textTokens[i]` text
// tokens to segment i), as Words in seconds from the recording's start
// (window start `offset`, rounded to 10 ms, leading space dropped), and
// settles each segment's times with its words': a first word after a pause
// or a last word that runs long is cut to the segment's timestamps; else
// the segment takes the words' times. `lastSpeech` is the end of the
// speech before; it is moved on.
void placeWords(std::vector<Segment>& segments, std::span<const std::size_t> textTokens,
                const std::vector<TimedWord>& words, double offset, double medianDuration,
                double& lastSpeech);

}  // namespace platform::speech::whisper
