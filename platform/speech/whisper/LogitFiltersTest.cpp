/*
 * Runs the logit rules through a fixture that builds the test vocabulary's model and tokenizer.
 * choose() fills every logit with -20, raises the listed favoured tokens, applies
 * transcriptionRules to the sampled prefix and returns the argmax. Each case is named by the rule
 * it covers, and the expectation is that the favoured token with the highest logit loses whenever
 * a rule bars it.
 */
#include "platform/speech/whisper/LogitFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/speech/whisper/TestVocabulary.h"

namespace platform::speech::whisper {
namespace {

using V = TestVocabulary;

class LogitFiltersTest : public ::testing::Test {
 protected:
  ModelFile model = V::model();
  Tokenizer tokenizer{model};

  // The token the rules leave likeliest, from logits of -20 but for `favoured`.
  int choose(const std::vector<int>& sampled, const std::map<int, float>& favoured,
             bool timestamps = true) {
    // The -20 baseline stays finite, so unlisted tokens still lose to any favoured one while a
    // barred token drops to -infinity below them.
    std::vector<float> logits(V::kVocab, -20.0f);
    for (const auto& [token, logit] : favoured) logits[token] = logit;
    // The rules are rebuilt on each call, so the timestamps flag can differ between calls.
    applyLogitRules(logits, sampled, model.special, transcriptionRules(model, tokenizer, timestamps));
    // max_element returns the first maximum, so a tie would go to the lower id.
    return static_cast<int>(std::max_element(logits.begin(), logits.end()) - logits.begin());
  }
};

TEST_F(LogitFiltersTest, TimestampRules) {
  const int t0 = V::timestamp(0), t05 = V::timestamp(0.5), t1 = V::timestamp(1.0);
  struct Case {
    const char* what;
    std::vector<int> sampled;
    std::map<int, float> favoured;
    int expected;
  };
  // The sampled prefixes trace one transcript: an opening timestamp, text, a closing timestamp,
  // the next segment's opening, and so on.
  const Case cases[] = {
      {"the text opens with a timestamp", {}, {{0, 10}, {t05, 5}}, t05},
      {"no later than 1 s", {}, {{V::timestamp(1.5), 10}, {t1, 5}, {t05, 4}}, t1},
      {"after an opening timestamp, text", {t0}, {{t05, 10}, {0, 5}}, 0},
      {"after text, no timestamp earlier than the open one", {t05, 0}, {{t0, 10}, {1, 5}}, 1},
      {"a segment ends later than it starts", {t05, 0}, {{t05, 10}, {t1, 5}}, t1},
      {"an open pair closes or the text ends", {t0, 0, t05}, {{1, 10}, {V::kEot, 5}}, V::kEot},
      {"not back in time when closing", {t0, 0, t05}, {{t0, 10}, {V::kEot, 5}}, V::kEot},
      {"a closed pair: text or end", {t0, 0, t05, t05}, {{t1, 10}, {1, 5}}, 1},
      {"a segment after a pair ends later than the pair", {t0, 0, t05, t05, 1},
       {{t05, 10}, {t1, 5}}, t1},
      {"an open pair closes at its time or later", {t0, 0, t05, t05, 1, t1},
       {{t05, 10}, {t1, 8}, {V::timestamp(1.5), 5}}, t1},
      // Each timestamp alone is less likely than " Hello", but together they
      // are likelier: a timestamp it is.
      {"timestamps together outweigh text", {t0, 0},
       [t1] {
         // After {t0, text}, every timestamp t from 1 up has logit 0 and t1 has 1, so the mass is
         // the log of e plus the count of the other timestamps; once that sum tops e² ≈ 7.39 it
         // exceeds the text logit of 2, text is cleared, and t1 is the likeliest timestamp.
         std::map<int, float> f{{1, 2.0f}};
         for (int t = 1; t < V::kTimestamps; ++t) f[V::kTimestampBegin + t] = 0.0f;
         f[t1] = 1.0f;
         return f;
       }(),
       t1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose(c.sampled, c.favoured), c.expected) << c.what;
  }
}

TEST_F(LogitFiltersTest, SuppressedTokens) {
  // At the start: neither a blank nor the end.
  EXPECT_EQ(choose({}, {{15, 10}, {V::kEot, 9}, {1, 5}}, false), 1);
  // Once a token has been sampled, the start-only ban no longer applies.
  EXPECT_EQ(choose({1}, {{15, 10}, {1, 5}}, false), 15);
  EXPECT_EQ(choose({1}, {{V::kEot, 10}, {1, 5}}, false), V::kEot);
  // The model's non-speech symbols and the special tokens, anywhere.
  for (const int token : {13, V::kSot, V::kEnglish, V::kChinese, V::kSotPrev, V::kSotLm, V::kTranscribe, V::kTranslate,
                          V::kNoSpeech, V::kNoTimestamps}) {
    EXPECT_EQ(choose({1}, {{token, 10}, {2, 5}}, false), 2) << token;
    // The same check with timestamps on: the prefix already holds an opening timestamp and text,
    // so text tokens stay allowed.
    EXPECT_EQ(choose({V::timestamp(0), 1}, {{token, 10}, {2, 5}}), 2) << token;
  }
}

TEST(LogSoftmax, NormalisesAndKeepsSuppressedTokens) {
  const float inf = std::numeric_limits<float>::infinity();
  // A logit of 1000 would overflow a plain exp; two equal ones must each come out as log 0.5.
  const std::vector<float> out = logSoftmax(std::vector<float>{1000.0f, 1000.0f, -inf});
  EXPECT_NEAR(out[0], std::log(0.5f), 1e-6);
  EXPECT_NEAR(out[1], std::log(0.5f), 1e-6);
  EXPECT_EQ(out[2], -inf);
}

}  // namespace
}  // namespace platform::speech::whisper
