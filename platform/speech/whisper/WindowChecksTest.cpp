/*
 * Builds decoded windows with chosen no-speech probability, mean log probability, compression
 * ratio and text-token probability, then checks passesChecks, heardNothing and isGuess on each
 * against its expected verdicts. It also checks hasWords on strings of marks alone against strings
 * with letters or digits.
 */
#include "platform/speech/whisper/WindowChecks.h"

#include <gtest/gtest.h>

#include "platform/speech/whisper/TestVocabulary.h"

namespace platform::speech::whisper {
namespace {

using V = TestVocabulary;

// A window of `words` text tokens, each of probability `p`, between two
// timestamps.
DecodedWindow window(double noSpeech, double avgLogprob, double ratio, double p, int words = 4) {
  DecodedWindow w;
  // Both timestamps get probability 0.01 so that counting them would drag the mean down visibly.
  w.tokens.push_back(V::timestamp(0));
  w.probabilities.push_back(0.01f);  // a timestamp's own does not count
  for (int k = 0; k < words; ++k) {
    w.tokens.push_back(17);
    w.probabilities.push_back(static_cast<float>(p));
  }
  w.tokens.push_back(V::timestamp(1.0));
  w.probabilities.push_back(0.01f);
  w.noSpeechProb = noSpeech;
  w.avgLogprob = avgLogprob;
  w.compressionRatio = ratio;
  return w;
}

TEST(WindowChecks, SpeechPassesAndWhatNoiseMakesIsSilence) {
  const ModelFile model = V::model();
  const Tokenizer tokenizer(model);
  struct Case {
    const char* what;
    DecodedWindow window;
    bool passes;
    bool nothing;
    bool guess;
  };
  // The figures of windows seen: speech clean and in pink noise at 5 dB,
  // silence, pink noise alone, music alone.
  const Case cases[] = {
      {"clean speech", window(0.03, -0.07, 1.63, 0.98), true, false, false},
      {"speech at 5 dB", window(0.45, -0.73, 1.63, 0.62), true, false, false},
      {"speech starting late in its window", window(0.9, -0.3, 1.5, 0.9), true, false, false},
      {"a loop in speech", window(0.05, -0.2, 3.0, 0.9), false, false, false},
      {"an unsure guess in speech", window(0.05, -1.2, 1.5, 0.7), false, false, false},
      {"silence: \"you\"", window(0.93, -0.82, 0.33, 0.17, 1), true, true, true},
      {"noise: a confident loop", window(0.99, -0.21, 11.0, 0.89), false, true, false},
      {"fan noise: unsure", window(0.99, -1.78, 0.9, 0.23), false, true, true},
      {"music, at the hottest try", window(0.44, -2.7, 0.64, 0.30), false, false, true},
      {"no text at all", window(0.7, -0.5, 0.0, 0.0, 0), true, true, true},
  };
  // For the silence case, 0.93 is above 0.6 and a mean text probability of 0.17 is under 0.4, so
  // heardNothing holds even though -0.82 and 0.33 pass the checks. The no-text case has a mean of
  // 0, so it is both nothing and a guess.
  for (const Case& c : cases) {
    EXPECT_EQ(passesChecks(c.window), c.passes) << c.what;
    EXPECT_EQ(heardNothing(c.window, tokenizer), c.nothing) << c.what;
    EXPECT_EQ(isGuess(c.window, tokenizer), c.guess) << c.what;
  }
  // Four tokens at 0.5 give 0.5 only if the two timestamps are skipped; counting them would give
  // 2.02 / 6, about 0.34.
  EXPECT_NEAR(meanTextProbability(window(0, 0, 0, 0.5), tokenizer), 0.5, 1e-6);
}

TEST(WindowChecks, TextOfMarksAloneHasNoWords) {
  // The lone byte is not valid UTF-8, so U8_NEXT yields a negative code point, which hasWords
  // skips.
  for (const char* text : {"", " .", " . . .", " \xE2\x99\xAA", "\xE2\x80\xA6", " -", "\xFF"}) {
    EXPECT_FALSE(hasWords(text)) << text;
  }
  for (const char* text : {" Hello.", " 42", " \xE4\xBD\xA0\xE5\xA5\xBD", " \xD0\xB4\xD0\xB0", "'s"}) {
    EXPECT_TRUE(hasWords(text)) << text;
  }
}

}  // namespace
}  // namespace platform::speech::whisper
