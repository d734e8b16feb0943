/*
 * Tests decodeWindow against two fake decoders. ScriptedScorer replays fixed logits on each feed
 * call and records every token fed. LastTokenScorer derives each beam's logits from that beam's
 * last token and supports beam search. The tests cover the greedy path with its scores and
 * no-speech probability, prompt trimming, and stopping at the sample length, at a full context or
 * on a compression-ratio loop. They also cover beam search finding a likelier text and seeded
 * sampling under the logit rules.
 */
#include "platform/speech/whisper/Decoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "platform/speech/whisper/TestVocabulary.h"

namespace platform::speech::whisper {
namespace {

using V = TestVocabulary;

// A decoder that answers each step (0: after the start sequence) with logits
// of -1e9 but for a few tokens, the last step repeating.
class ScriptedScorer : public TokenScorer {
 public:
  // One map per feed call, from token to logit; tokens absent from the map get -1e9.
  std::vector<std::map<int, float>> steps;
  // The logits returned by logitsAt, from which decodeWindow reads the no-speech probability.
  std::map<int, float> atSot;
  // Every token fed since the last truncate, in order, for comparison with the expected sequence.
  std::vector<int> fed;
  // The index last passed to logitsAt, or -1 if it was never called.
  int askedIndex = -1;
  // Feeding more tokens than this records a test failure.
  std::size_t context = 16;

  std::vector<float> feed(std::span<const int> tokens) override {
    fed.insert(fed.end(), tokens.begin(), tokens.end());
    if (fed.size() > context) ADD_FAILURE() << "fed beyond the context";
    // The first feed gets steps[0] and the nth gets steps[n-1]; once the steps run out, the last
    // one repeats. steps must hold at least one entry.
    const std::size_t step = std::min(feeds_++, steps.size() - 1);
    return logits(steps[step]);
  }
  std::vector<float> logitsAt(int index) const override {
    // logitsAt is const in the interface, so the cast lets it record the asked index.
    const_cast<ScriptedScorer*>(this)->askedIndex = index;
    return logits(atSot);
  }
  int length() const override { return static_cast<int>(fed.size()); }
  void truncate(int length) override {
    fed.resize(static_cast<std::size_t>(length));
    // Truncating to 0 means the start sequence will be fed again and must get steps[0]. Truncating
    // to the start length, as decodeWindow does before each further sample, replays from steps[1],
    // the answer to the first token after the start.
    feeds_ = length == 0 ? 0 : 1;
  }
  // Refusing beams means a beam search on this scorer would stop after its first step.
  bool startBeams(int) override { return false; }
  std::vector<float> feedBeams(std::span<const int>, std::span<const int>) override { return {}; }

 private:
  std::size_t feeds_ = 0;
  // A vocabulary-sized row of -1e9 with the favoured tokens' logits written over it.
  static std::vector<float> logits(const std::map<int, float>& favoured) {
    std::vector<float> out(V::kVocab, -1e9f);
    for (const auto& [token, logit] : favoured) out[token] = logit;
    return out;
  }
};

// A decoder whose next logits depend on the last token of the sequence alone
// (a table; tokens not in it end the text), for each beam apart.
class LastTokenScorer : public TokenScorer {
 public:
  // Maps a last token to the logits of what may follow it; a token with no entry is followed by
  // <|endoftext|> alone.
  std::map<int, std::map<int, float>> next;
  // Each beam's token sequence; there is a single beam until startBeams copies it.
  std::vector<std::vector<int>> beams{{}};
  // The count passed to startBeams, or 0 if beam search never began.
  int startedBeams = 0;

  std::vector<float> feed(std::span<const int> tokens) override {
    beams[0].insert(beams[0].end(), tokens.begin(), tokens.end());
    // The logits follow whatever token was fed last, which is the start sequence's final token on
    // the first feed.
    return logitsAfter(beams[0].back());
  }
  // Looks up -1, which the tests never put in the table, so this row favours <|endoftext|> alone.
  std::vector<float> logitsAt(int) const override { return logitsAfter(-1); }
  int length() const override { return static_cast<int>(beams[0].size()); }
  void truncate(int length) override { beams[0].resize(static_cast<std::size_t>(length)); }
  bool startBeams(int count) override {
    startedBeams = count;
    // Every beam starts as a copy of the single sequence fed so far.
    beams.assign(static_cast<std::size_t>(count), beams[0]);
    return true;
  }
  // Builds the new beams apart from the old ones, since several new beams may continue the same
  // old one; the rows come back in beam order.
  std::vector<float> feedBeams(std::span<const int> sources, std::span<const int> tokens) override {
    std::vector<std::vector<int>> moved;
    std::vector<float> out;
    for (std::size_t b = 0; b < sources.size(); ++b) {
      moved.push_back(beams.at(static_cast<std::size_t>(sources[b])));
      moved.back().push_back(tokens[b]);
      const std::vector<float> row = logitsAfter(tokens[b]);
      out.insert(out.end(), row.begin(), row.end());
    }
    beams = moved;
    return out;
  }

 private:
  std::vector<float> logitsAfter(int token) const {
    std::vector<float> out(V::kVocab, -1e9f);
    const auto found = next.find(token);
    if (found == next.end()) {
      out[V::kEot] = 0;
      return out;
    }
    for (const auto& [t, logit] : found->second) out[t] = logit;
    return out;
  }
};

class DecodingTest : public ::testing::Test {
 protected:
  // A fresh model per test, so a test may change model.dims before decoding, as the loop test
  // does.
  ModelFile model = V::model();
  Tokenizer tokenizer{model};

  // Always decodes English, with the transcription rules built for the options' timestamps setting
  // and with the model's text context.
  DecodedWindow decode(TokenScorer& scorer, DecodeOptions options) {
    options.languageToken = V::kEnglish;
    return decodeWindow(scorer, tokenizer, transcriptionRules(model, tokenizer, options.timestamps),
                        model.dims.nTextCtx, options);
  }
};

TEST_F(DecodingTest, GreedyWindowWithItsScores) {
  // Each step: the chosen token at 0 and a rival the rules allow at ln(1/3),
  // so every token is chosen with probability 3/4.
  const float rival = std::log(1.0f / 3);
  ScriptedScorer scorer;
  // The five steps answer the start sequence and each of the four tokens fed after it; the fifth
  // step's 0 goes to <|endoftext|>, which ends the window.
  scorer.steps = {{{V::timestamp(0), 0}, {V::timestamp(0.2), rival}},
                  {{0, 0}, {17, rival}},
                  {{1, 0}, {17, rival}},
                  {{V::timestamp(1.0), 0}, {V::timestamp(1.5), rival}},
                  {{V::kEot, 0}, {V::timestamp(1.2), rival}}};
  // No-speech at logit 0 against English at ln 3 gives e^0 / (e^0 + 3) = 1/4.
  scorer.atSot = {{V::kNoSpeech, 0}, {V::kEnglish, std::log(3.0f)}};
  const DecodedWindow window = decode(scorer, {});

  EXPECT_EQ(window.tokens, (std::vector{V::timestamp(0), 0, 1, V::timestamp(1.0)}));
  EXPECT_EQ(window.text, " Hello world");
  EXPECT_FALSE(window.truncated);
  // <|endoftext|> counts in the average: five choices of 3/4 over 4 + 1.
  EXPECT_NEAR(window.sumLogprob, 5 * std::log(0.75), 1e-5);
  EXPECT_NEAR(window.avgLogprob, std::log(0.75), 1e-5);
  ASSERT_EQ(window.probabilities.size(), 4u);
  for (const float p : window.probabilities) EXPECT_NEAR(p, 0.75, 1e-5);
  EXPECT_NEAR(window.noSpeechProb, 0.25, 1e-5);
  // With no prompt, the start sequence begins at index 0, where <|startoftranscript|> sits.
  EXPECT_EQ(scorer.askedIndex, 0);
  // <|endoftext|> is chosen but never fed back to the decoder.
  EXPECT_EQ(scorer.fed, (std::vector{V::kSot, V::kEnglish, V::kTranscribe, V::timestamp(0), 0,
                                     1, V::timestamp(1.0)}));
}

TEST_F(DecodingTest, PromptKeepsItsLatestTokensAndNoSpeechIsReadAtTheStart) {
  ScriptedScorer scorer;
  scorer.steps = {{{1, 0}}, {{V::kEot, 0}}};
  scorer.atSot = {{V::kNoSpeech, 0}};
  DecodeOptions options;
  options.timestamps = false;
  // Ten tokens, more than half the context of 16 allows.
  options.prompt = {0, 1, 2, 3, 4, 5, 6, 7, 8, 16};
  const DecodedWindow window = decode(scorer, options);
  // Half the context less one: the last 7 of the prompt.
  EXPECT_EQ(scorer.fed, (std::vector{V::kSotPrev, 3, 4, 5, 6, 7, 8, 16, V::kSot, V::kEnglish,
                                     V::kTranscribe, V::kNoTimestamps, 1}));
  // <|startofprev|> plus seven prompt tokens put <|startoftranscript|> at index 8.
  EXPECT_EQ(scorer.askedIndex, 8);
  // Only no-speech is favoured at that position, so its probability is 1.
  EXPECT_NEAR(window.noSpeechProb, 1.0, 1e-6);
  EXPECT_EQ(window.text, " world");
}

TEST_F(DecodingTest, StopsAtTheSampleLengthOrAFullContext) {
  struct Case {
    std::vector<int> prompt;
    std::size_t tokens;
  };
  // Half the context (8) is the most one window writes; with a prompt the
  // context (16) fills first: 12 to start, then 5 (the last never fed).
  const Case cases[] = {{{}, 8u}, {{0, 1, 2, 3, 4, 5, 6, 7}, 5u}};
  for (const Case& c : cases) {
    ScriptedScorer scorer;
    scorer.steps = {{{17, 0}}};
    DecodeOptions options;
    options.timestamps = false;
    options.prompt = c.prompt;
    const DecodedWindow window = decode(scorer, options);
    EXPECT_EQ(window.tokens.size(), c.tokens);
    // Token 17 is the only favoured token, so neither run ends on <|endoftext|>.
    EXPECT_TRUE(window.truncated);
  }
}

TEST_F(DecodingTest, ALoopStopsOnceItCompressesTooWell) {
  // A 200-token context gives a sample length of 100, which leaves room for the loop check at 48
  // tokens.
  model.dims.nTextCtx = 200;
  for (const double limit : {0.0, 2.4}) {
    ScriptedScorer scorer;
    scorer.context = 200;
    scorer.steps = {{{16, 0}}};  // " the" for ever
    DecodeOptions options;
    options.timestamps = false;
    options.stopAboveCompressionRatio = limit;
    const DecodedWindow window = decode(scorer, options);
    // Without a limit the loop runs to the sample length of 100. At 2.4 it stops at the first
    // check, 48 tokens, because 48 repeats of " the" already compress beyond 2.4.
    EXPECT_EQ(window.tokens.size(), limit > 0 ? 48u : 100u);
    // Either way, the result's own ratio shows the loop.
    EXPECT_GT(window.compressionRatio, 2.4);
  }
}

TEST_F(DecodingTest, BeamsFindTheLikelierTextGreedyDecodingMisses) {
  // " Hello" is the likelier first word (0.6), but every word after it is a
  // guess (0.2 each); " the" (0.4) is followed by " world" almost surely.
  LastTokenScorer scorer;
  // Greedy decoding takes " Hello" (0.6), then the first of the 0.2 ties, " world", for 0.6 × 0.2
  // = 0.12. Beams find " the world" at 0.4 × 0.95 = 0.38; " world" has no entry, so <|endoftext|>
  // follows it.
  scorer.next = {{V::kNoTimestamps, {{0, std::log(0.6f)}, {16, std::log(0.4f)}}},
                 {0, {{1, std::log(0.2f)}, {2, std::log(0.2f)}, {3, std::log(0.2f)}, {4, std::log(0.2f)},
                      {17, std::log(0.2f)}}},
                 {16, {{1, std::log(0.95f)}, {V::kEot, std::log(0.05f)}}}};
  DecodeOptions options;
  options.timestamps = false;
  EXPECT_EQ(decode(scorer, options).text, " Hello world");
  EXPECT_EQ(scorer.startedBeams, 0) << "one beam is plain greedy decoding";

  options.beamSize = 3;
  const DecodedWindow window = decode(scorer, options);
  // The decoder was asked for three beams at the first step.
  EXPECT_EQ(scorer.startedBeams, 3);
  EXPECT_EQ(window.tokens, (std::vector{16, 1}));
  EXPECT_EQ(window.text, " the world");
  EXPECT_FALSE(window.truncated);
  EXPECT_NEAR(window.sumLogprob, std::log(0.4) + std::log(0.95), 1e-5);
  ASSERT_EQ(window.probabilities.size(), 2u);
  EXPECT_NEAR(window.probabilities[0], 0.4, 1e-5);
  // After " the", " world" has 0.95 against -1e9 for every other text token, so among text tokens
  // it takes nearly all the mass.
  EXPECT_NEAR(window.probabilities[1], 1.0, 1e-5) << "among the text tokens alone";
  // Beams keep to the rules: a suppressed token is never offered.
  scorer.next[V::kNoTimestamps][13] = 5.0f;
  EXPECT_EQ(decode(scorer, options).text, " the world");
}

TEST_F(DecodingTest, SamplingIsSeededAndFollowsTheRules) {
  auto run = [&](std::uint32_t seed) {
    ScriptedScorer scorer;
    std::map<int, float> flat;
    // Every token at logit 0 is uniform before the rules, so only the rules and the seed decide
    // what is drawn.
    for (int token = 0; token < V::kVocab; ++token) flat[token] = 0;
    scorer.steps = {flat};
    DecodeOptions options;
    options.temperature = 1.0f;
    options.bestOf = 3;
    options.seed = seed;
    return decode(scorer, options);
  };
  const DecodedWindow first = run(7);
  EXPECT_EQ(run(7).tokens, first.tokens);
  // A different seed draws different tokens.
  EXPECT_NE(run(8).tokens, first.tokens);
  ASSERT_FALSE(first.tokens.empty());
  EXPECT_TRUE(tokenizer.isTimestamp(first.tokens.front()));
  // With timestamps on, the first token must be a timestamp no later than timestamp(1.0).
  EXPECT_LE(first.tokens.front(), V::timestamp(1.0));
  for (const int token : first.tokens) {
    EXPECT_NE(token, 13);
    EXPECT_LT(token, V::kVocab);
    // No token between <|endoftext|> and the first timestamp ever appears.
    EXPECT_TRUE(token < V::kEot || token >= V::kTimestampBegin) << token;
  }
}

}  // namespace
}  // namespace platform::speech::whisper
