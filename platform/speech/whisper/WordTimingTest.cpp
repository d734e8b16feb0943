/*
 * Exercises the word-timing steps in the order the first test calls them: timeWords times words
 * from 20 ms start positions and averages their probabilities, mergePunctuation folds marks into
 * words, and placeWords turns them into a segment's words in recording time. The other tests cover
 * characters timed without spaces, a table of merge cases, sentence-end shortening together with
 * the pause trim it pairs with, and endsSentence on marked words.
 */
#include "platform/speech/whisper/WordTiming.h"

#include <gtest/gtest.h>

#include "platform/speech/whisper/TestVocabulary.h"

namespace platform::speech::whisper {
namespace {

using V = TestVocabulary;

std::vector<std::string> texts(const std::vector<TimedWord>& words) {
  std::vector<std::string> out;
  for (const TimedWord& word : words) out.push_back(word.text);
  return out;
}

// Each test word carries one token 0 and probability 1, so in placeWords a token count equals a
// word count.
TimedWord word(std::string text, double start, double end) {
  return {std::move(text), {0}, start, end, 1.0};
}

class WordTimingTest : public ::testing::Test {
 protected:
  ModelFile model = V::model();
  Tokenizer tokenizer{model};
};

TEST_F(WordTimingTest, WordsTakeTheirTokensTimesAndPunctuationJoinsThem) {
  // " Hel" "lo" "," " \"" " world" "!" "\"": positions 20 ms each, the last
  // one <|endoftext|>'s.
  const std::vector<int> tokens = {5, 6, 2, 12, 1, 4, 14};
  const std::vector<float> probabilities = {0.5f, 0.9f, 1.0f, 0.8f, 0.6f, 1.0f, 0.4f};
  const std::vector<int> starts = {10, 20, 30, 35, 40, 60, 65, 70};
  std::vector<TimedWord> words = timeWords(tokenizer, tokens, probabilities, starts, "en");
  // Positions 10 and 30 bracket " Hello" (0.2 to 0.6 s); the trailing 70 belongs to <|endoftext|>
  // and only ends the last word.
  EXPECT_EQ(texts(words), (std::vector<std::string>{" Hello", ",", " \"", " world", "!", "\""}));
  EXPECT_DOUBLE_EQ(words[0].start, 0.2);
  EXPECT_DOUBLE_EQ(words[0].end, 0.6);
  EXPECT_NEAR(words[0].probability, 0.7, 1e-6);
  EXPECT_EQ(words[0].tokens, (std::vector{5, 6}));

  mergePunctuation(words);
  // Merged words keep their own times: " \" world!\"" stays at 0.8 to 1.2 s, the span of " world",
  // and the emptied entries keep their places.
  EXPECT_EQ(texts(words), (std::vector<std::string>{" Hello,", "", "", " \" world!\"", "", ""}));
  EXPECT_EQ(words[3].tokens, (std::vector{12, 1, 4, 14}));

  // Into one segment, 10 s into the recording: the words' own times.
  std::vector<Segment> segments(1);
  segments[0].start = 10.0;
  segments[0].end = 11.5;
  const std::size_t counts[] = {tokens.size()};
  double lastSpeech = 10.3;
  // Durations 0.4, 0.1, 0.1, 0.4, 0.1, 0.1 give a median of 0.1; the first word ends only 0.3 s
  // after lastSpeech, not over 0.4, so there is no pause trim, and the segment narrows to its
  // words, 10.2 to 11.2.
  placeWords(segments, counts, words, 10.0, medianWordDuration(words), lastSpeech);
  ASSERT_EQ(segments[0].words.size(), 2u);
  EXPECT_EQ(segments[0].words[0].text, "Hello,");
  EXPECT_EQ(segments[0].words[1].text, "\" world!\"");
  EXPECT_DOUBLE_EQ(segments[0].words[0].start, 10.2);
  EXPECT_DOUBLE_EQ(segments[0].words[1].start, 10.8);
  EXPECT_DOUBLE_EQ(segments[0].words[1].end, 11.2);
  EXPECT_DOUBLE_EQ(segments[0].start, 10.2);
  EXPECT_DOUBLE_EQ(segments[0].end, 11.2);
  EXPECT_DOUBLE_EQ(lastSpeech, 11.2);
}

TEST_F(WordTimingTest, WithoutSpacesEachCharacterIsTimed) {
  const std::vector<int> tokens = {9, 10, 11};  // " 你" over two tokens, "好"
  const std::vector<float> probabilities = {0.2f, 0.4f, 0.9f};
  const std::vector<int> starts = {0, 10, 20, 30};
  const std::vector<TimedWord> words = timeWords(tokenizer, tokens, probabilities, starts, "zh");
  EXPECT_EQ(texts(words), (std::vector<std::string>{" 你", "好"}));
  EXPECT_DOUBLE_EQ(words[0].end, 0.4);
  EXPECT_NEAR(words[0].probability, 0.3, 1e-6);
  // Two start positions for three tokens are a length mismatch, so there are no words.
  EXPECT_TRUE(timeWords(tokenizer, tokens, probabilities, std::vector{0, 10}, "zh").empty());
}

TEST_F(WordTimingTest, PunctuationMerging) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> merged;
  };
  // In the first case the opening pass moves " (" and " \"" into " Hi", then the closing pass adds
  // ".", "\"" and ")" to it; the emptied words stay as empty strings.
  const Case cases[] = {
      {{" (", " \"", " Hi", ".", "\"", ")"}, {"", "", " ( \" Hi.\")", "", "", ""}},
      {{" Hi", " -", " there"}, {" Hi", "", " - there"}},
      // A mark after a space or in the middle of a word is left alone.
      {{" a", " ,", " b"}, {" a", " ,", " b"}},
      {{" 你", "，", "好", "。"}, {" 你，", "", "好。", ""}},
      {{"."}, {"."}},
  };
  for (const Case& c : cases) {
    std::vector<TimedWord> words;
    for (const std::string& text : c.words) words.push_back(word(text, 0, 1));
    mergePunctuation(words);
    EXPECT_EQ(texts(words), c.merged) << ::testing::PrintToString(c.words);
  }
}

TEST_F(WordTimingTest, LongWordsAtPausesAndSentenceEndsAreShortened) {
  // "." took a second of the pause after it, and "Then" another.
  std::vector<TimedWord> words = {word(" Go", 0.0, 0.3), word(" home", 0.3, 0.6),
                                  word(".", 0.6, 1.6), word(" Then", 1.6, 2.8),
                                  word(" stop", 2.8, 3.1)};
  // Durations 0.3, 0.3, 1.0, 1.2, 0.3 sort to a middle value of 0.3, so anything longer than 0.6 s
  // can be cut.
  const double median = medianWordDuration(words);
  EXPECT_NEAR(median, 0.3, 1e-9);
  shortenWordsAtSentenceEnds(words, median);
  // "." is a sentence end longer than 0.6 s, so it is cut to 0.6 + 0.6; " Then" follows it and
  // starts at 2.8 - 0.6.
  EXPECT_NEAR(words[2].end, 1.2, 1e-9);
  EXPECT_NEAR(words[3].start, 2.2, 1e-9);

  // The first word after a long pause keeps to twice the median; a segment
  // whose last word runs half a second past its end keeps its end.
  std::vector<TimedWord> after = {word(" Then", 4.0, 6.0), word(" stop", 6.0, 6.3),
                                  word(" now", 6.3, 8.0)};
  std::vector<Segment> segments(1);
  segments[0].start = 5.0;
  segments[0].end = 7.0;
  const std::size_t counts[] = {3};
  double lastSpeech = 1.0;
  // lastSpeech 1.0 leaves a 5 s gap before " Then" ends, so it starts at 6.0 - 0.6 = 5.4 and the
  // segment follows; " now" runs to 8.0, past 7.0 + 0.5, so it is cut back to the segment's 7.0.
  placeWords(segments, counts, after, 0.0, 0.3, lastSpeech);
  const std::vector<Word>& placed = segments[0].words;
  EXPECT_DOUBLE_EQ(placed[0].start, 5.4);
  EXPECT_DOUBLE_EQ(placed[0].end, 6.0);
  EXPECT_DOUBLE_EQ(segments[0].start, 5.4);
  EXPECT_DOUBLE_EQ(placed[2].end, 7.0);
  EXPECT_DOUBLE_EQ(segments[0].end, 7.0);
}

TEST(EndsSentenceTest, ASentenceMarkAtTheEndClosingMarksAside) {
  const struct {
    const char* word;
    bool ends;
  } cases[] = {
      {"occupati.", true},      {"done?\"", true},  {"Wow!)", true},   {"\xE5\xA5\xBD\xE3\x80\x82", true},
      {"so\xE2\x80\xA6", true}, {"word", false},   {"word,", false},  {"3.5", false},
      {".", false},             {"", false},       {"\")", false},
  };
  // "3.5" and "." show that only a mark after some other character counts; "\")" strips down to
  // nothing.
  for (const auto& c : cases) EXPECT_EQ(endsSentence(c.word), c.ends) << c.word;
}

}  // namespace
}  // namespace platform::speech::whisper
