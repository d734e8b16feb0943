#include "platform/speech/whisper/Tokenizer.h"

#include <gtest/gtest.h>

#include "platform/speech/whisper/TestVocabulary.h"

namespace platform::speech::whisper {
namespace {

using V = TestVocabulary;

class TokenizerTest : public ::testing::Test {
 protected:
  ModelFile model = V::model();
  Tokenizer tokenizer{model};

  std::vector<std::string> words(std::vector<int> tokens, const std::string& language) {
    std::vector<std::string> texts;
    for (const WordTokens& word : tokenizer.splitToWords(tokens, language)) {
      texts.push_back(word.text);
    }
    return texts;
  }
};

TEST_F(TokenizerTest, TextJoinsBytesBeforeReadingThemAndDropsSpecialTokens) {
  EXPECT_EQ(tokenizer.text(std::vector{V::kSot, V::timestamp(0), 5, 6, 9, 10, 11, 3,
                                       V::timestamp(1), V::kEot}),
            " Hello 你好.");
  // A character cut short reads as one replacement character; a stray
  // continuation byte as another.
  EXPECT_EQ(tokenizer.text(std::vector{9, 1}), " \uFFFD world");
  EXPECT_EQ(tokenizer.text(std::vector{10}), "\uFFFD");
  EXPECT_EQ(tokenizer.text(std::vector{-1, 4000}), "");
  EXPECT_EQ(validUtf8("\xC0\x80 \xED\xA0\x80 \xF4\x90\x80\x80"),
            "\uFFFD\uFFFD \uFFFD\uFFFD\uFFFD \uFFFD\uFFFD\uFFFD\uFFFD");
}

TEST_F(TokenizerTest, StartSequenceLanguagesAndTimestamps) {
  EXPECT_EQ(tokenizer.languageToken("zh"), V::kChinese);
  EXPECT_EQ(tokenizer.languageToken("fr"), std::nullopt);
  EXPECT_EQ(tokenizer.startSequence(V::kEnglish, true),
            (std::vector{V::kSot, V::kEnglish, V::kTranscribe}));
  EXPECT_EQ(tokenizer.startSequence(V::kEnglish, false),
            (std::vector{V::kSot, V::kEnglish, V::kTranscribe, V::kNoTimestamps}));
  EXPECT_DOUBLE_EQ(tokenizer.timestampSeconds(V::kTimestampBegin + 75), 1.5);
  EXPECT_TRUE(tokenizer.isTimestamp(V::kTimestampBegin));
  EXPECT_FALSE(tokenizer.isTimestamp(V::kNoTimestamps));
  EXPECT_FALSE(tokenizer.isText(V::kEot));
}

TEST_F(TokenizerTest, SplitsIntoWords) {
  struct Case {
    std::vector<int> tokens;
    std::string language;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      // Pieces without a leading space join the word before; punctuation
      // stands alone; an apostrophe inside a word does not split it.
      {{5, 6, 1, 2, 7, 8, 4, V::kEot}, "en", {" Hello", " world", ",", " don't", "!", "<|endoftext|>"}},
      // A character spread over two tokens is never cut.
      {{9, 10, 11, V::kEot}, "en", {" 你好", "<|endoftext|>"}},
      // Without spaces every whole character is a word.
      {{9, 10, 11, 3, V::kEot}, "zh", {" 你", "好", ".", "<|endoftext|>"}},
      {{9, 10, 11}, "ja", {" 你", "好"}},
      // Opening quotes and brackets are punctuation of their own too.
      {{12, 0, 14}, "en", {" \"", " Hello", "\""}},
      // An apostrophe inside a word ("dall'ufficio") keeps it whole.
      {{7, 18, 19, 3}, "it", {" don'uff", "."}},
      {{0, 18, 16}, "en", {" Hello'", " the"}},
      {{}, "en", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(words(c.tokens, c.language), c.words) << ::testing::PrintToString(c.tokens);
  }
  // The groups keep their tokens.
  const auto split = tokenizer.splitToWords(std::vector{5, 6, 9, 10}, "en");
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0].tokens, (std::vector{5, 6}));
  EXPECT_EQ(split[1].tokens, (std::vector{9, 10}));
}

}  // namespace
}  // namespace platform::speech::whisper
