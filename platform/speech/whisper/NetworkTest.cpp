// The network's shapes and its decoder cache, on a small random model built
// here (half precision) and, when VOXTEXT_TINY_MODEL names it, on the tiny test model file
// (real sizes of the vocabulary, contexts and mel bands, small state).
#include "platform/speech/whisper/Network.h"

#include "platform/speech/whisper/ModelFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace platform::speech::whisper {
namespace {

// Pairs a model with the label that each failure message carries, so that a failure shows which
// model broke; every test loops over all entries.
struct NamedModel {
  std::string name;
  ModelFile model;
};

// Always holds the small random model. It also holds the tiny model when the variable names an
// existing file; a file that exists but does not parse fails an expectation with the reader's
// error and is left out.
std::vector<NamedModel> models() {
  std::vector<NamedModel> out;
  // The small sizes keep every pass quick: 16 state over 4 heads gives 4 values per head, in both
  // the encoder and the decoder.
  Dimensions d;
  d.nMels = 8;
  d.nAudioCtx = 16;
  d.nAudioState = 16;
  d.nAudioHead = 4;
  d.nAudioLayer = 2;
  d.nVocab = 64;
  d.nTextCtx = 12;
  d.nTextState = 16;
  d.nTextHead = 4;
  d.nTextLayer = 2;
  // Written and read back in half precision, as the released models are:
  // the products then take the half-precision paths.
  out.push_back({"random", *parseModelFile(writeModelFile(randomModel(d, 11), true)).model});
  // The variable being unset gives null, and the existence check keeps a stale path from failing
  // the run.
  const char* tiny = std::getenv("VOXTEXT_TINY_MODEL");
  if (tiny && std::filesystem::exists(tiny)) {
    ModelRead read = readModelFile(tiny);
    EXPECT_TRUE(read.model) << read.error;
    if (read.model) out.push_back({"tiny", std::move(*read.model)});
  }
  return out;
}

std::vector<float> randomMel(const ModelFile& m, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> value(0.0f, 0.5f);
  // Holds nMels bands of 2 * nAudioCtx frames each, 8 * 32 = 256 floats for the random model; the
  // encoder turns them into nAudioCtx rows of nAudioState, as the first test checks.
  std::vector<float> mel(std::size_t(m.dims.nMels) * 2 * m.dims.nAudioCtx);
  for (auto& v : mel) v = value(random);
  return mel;
}

// Starts with start-of-transcript, the first language and transcribe, then pads with spread-out
// ids; with 64 tokens the filler begins 13, 60. The resize trims the start sequence when n is
// below 3.
std::vector<int> someTokens(const ModelFile& m, int n) {
  std::vector<int> tokens = {m.special.sot, m.languages.at(0).token, m.special.transcribe};
  for (int i = 0; int(tokens.size()) < n; ++i) tokens.push_back((i * 7919 + 13) % m.dims.nVocab);
  tokens.resize(std::size_t(n));
  return tokens;
}

// The tolerance is relative above magnitude 1: a wanted 20 allows 0.002. An ASSERT here returns
// from this helper only, so the calling test goes on after a mismatch.
void expectClose(const std::vector<float>& got, const std::vector<float>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_NEAR(got[i], want[i], 1e-4f * std::max(1.0f, std::abs(want[i]))) << what << " at " << i;
  }
}

TEST(NetworkTest, FeedingTokensOneByOneOrAllAtOnceGivesTheSameLogits) {
  for (const auto& [name, model] : models()) {
    const Network network(model);
    const std::vector<float> audio = network.encode(randomMel(model, 1));
    ASSERT_EQ(audio.size(), std::size_t(model.dims.nAudioCtx) * model.dims.nAudioState) << name;
    const std::vector<int> tokens = someTokens(model, 8);

    DecoderSession whole(network, audio);
    // The feed returns the logits of its last token, which the check below compares with row 7.
    const std::vector<float> last = whole.feed(tokens);
    EXPECT_EQ(whole.length(), 8);
    expectClose(last, whole.logitsAt(7), name + " last row");

    // One at a time, and in uneven pieces: the cache must give each
    // position what the whole feed saw.
    DecoderSession single(network, audio), pieces(network, audio);
    // Each single-token feed must reproduce the matching row of the whole feed, so every cached
    // position has to match.
    for (int i = 0; i < 8; ++i) {
      expectClose(single.feed(std::span(tokens).subspan(std::size_t(i), 1)), whole.logitsAt(i),
                  name + " token " + std::to_string(i));
    }
    // logitsAt counts rows from the start of the latest feed: after the second piece (positions 3
    // to 6), row 1 is position 4.
    expectClose(pieces.feed(std::span(tokens).first(3)), whole.logitsAt(2), name + " first piece");
    expectClose(pieces.logitsAt(0), whole.logitsAt(0), name + " first piece, row 0");
    expectClose(pieces.feed(std::span(tokens).subspan(3, 4)), whole.logitsAt(6), name + " second piece");
    expectClose(pieces.logitsAt(1), whole.logitsAt(4), name + " second piece, row 1");
  }
}

TEST(NetworkTest, TruncatingForgetsTheTokensAfterTheCut) {
  for (const auto& [name, model] : models()) {
    const Network network(model);
    const std::vector<float> audio = network.encode(randomMel(model, 2));
    const std::vector<int> tokens = someTokens(model, 6);
    std::vector<int> other = tokens;
    // Changing the two tokens past the cut makes stale cache entries show: rows built on the old
    // tokens 4 and 5 would differ from the fresh session's.
    other[4] = (other[4] + 1) % model.dims.nVocab;
    other[5] = (other[5] + 5) % model.dims.nVocab;

    DecoderSession session(network, audio), fresh(network, audio);
    session.feed(tokens);
    session.truncate(4);
    EXPECT_EQ(session.length(), 4) << name;
    // Feeds only positions 4 and 5 on top of the truncated cache; the last row must equal a fresh
    // session fed all six.
    expectClose(session.feed(std::span(other).subspan(4)), fresh.feed(other), name);
    EXPECT_EQ(session.length(), 6) << name;
  }
}

TEST(NetworkTest, BeamsGiveWhatTheirOwnSequenceFedAloneGives) {
  for (const auto& [name, model] : models()) {
    const Network network(model);
    const std::vector<float> audio = network.encode(randomMel(model, 4));
    const std::vector<int> start = someTokens(model, 3);
    const int vocab = model.dims.nVocab;
    DecoderSession session(network, audio);
    session.feed(start);
    ASSERT_TRUE(session.startBeams(3)) << name;
    // Each step, beams take one another's places (some twice, some not at
    // all) before their tokens; each must match a session fed its whole
    // sequence.
    std::vector<std::vector<int>> sequences(3, start);
    // Each step lists, for each beam, the beam whose sequence it continues. At step 1, {2, 0, 1}
    // has beam 0 take beam 2's place. Step 0 draws all beams from beam 0 because they start
    // identical.
    const std::vector<std::vector<int>> steps = {{0, 0, 0}, {2, 0, 1}, {1, 1, 2}, {0, 1, 2}};
    for (std::size_t step = 0; step < steps.size(); ++step) {
      const std::vector<int>& sources = steps[step];
      std::vector<int> tokens;
      std::vector<std::vector<int>> next;
      for (int b = 0; b < 3; ++b) {
        // Gives each beam a different token: step 1, beam 2 gives (11 + 10 + 7) % vocab = 28.
        tokens.push_back((int(step) * 11 + b * 5 + 7) % vocab);
        next.push_back(sequences[std::size_t(sources[std::size_t(b)])]);
        next.back().push_back(tokens.back());
      }
      sequences = next;
      // The result holds the beams' rows back to back, vocab floats each, in beam order.
      const std::vector<float> logits = session.feedBeams(sources, tokens);
      ASSERT_EQ(logits.size(), 3 * std::size_t(vocab)) << name;
      for (int b = 0; b < 3; ++b) {
        // The reference is a session that never used beams, fed the beam's whole sequence; its
        // last row must match the beam's row.
        DecoderSession alone(network, audio);
        const std::vector<float> row(logits.begin() + b * vocab, logits.begin() + (b + 1) * vocab);
        expectClose(row, alone.feed(sequences[std::size_t(b)]), name + " step " + std::to_string(step) + " beam " +
                                                                       std::to_string(b));
      }
    }
    // Refused: a source or a token out of range, the wrong count; the beams
    // stay as they were.
    const std::vector<int> ok = {0, 1, 2}, badSource = {0, 3, 1}, badToken = {vocab, 1, 2}, two = {0, 1};
    // Each refusal returns no logits, and the plain feed at the end shows that it also left the
    // beams untouched.
    EXPECT_TRUE(session.feedBeams(badSource, ok).empty()) << name;
    EXPECT_TRUE(session.feedBeams(ok, badToken).empty()) << name;
    EXPECT_TRUE(session.feedBeams(two, two).empty()) << name;
    EXPECT_FALSE(session.startBeams(0)) << name;
    // A plain feed goes on from the first beam.
    DecoderSession alone(network, audio);
    std::vector<int> first = sequences[0];
    const std::vector<int> more = {5};
    first.push_back(5);
    // After beams, a plain feed continues beam 0's sequence, so the reference is that sequence
    // followed by 5.
    expectClose(session.feed(more), alone.feed(first), name + " plain feed after beams");
  }
}

TEST(NetworkTest, RefusesTokensBeyondTheContextOrTheVocabulary) {
  for (const auto& [name, model] : models()) {
    const Network network(model);
    const std::vector<float> audio = network.encode(randomMel(model, 3));
    DecoderSession session(network, audio);
    const int ctx = model.dims.nTextCtx;
    const std::vector<int> full = someTokens(model, ctx);
    // ctx - 1 tokens still fit and give one row of vocabulary size.
    EXPECT_EQ(session.feed(std::span(full).first(std::size_t(ctx - 1))).size(), std::size_t(model.dims.nVocab));
    const std::vector<int> two = {1, 2};
    // Two more tokens would pass the text context by one, so the whole feed is refused.
    EXPECT_TRUE(session.feed(two).empty()) << name << ": past the context";
    const std::vector<int> bad = {model.dims.nVocab};
    EXPECT_TRUE(session.feed(bad).empty()) << name << ": outside the vocabulary";
    EXPECT_TRUE(session.feed({}).empty()) << name << ": nothing";
    // None of the refused feeds changed the length.
    EXPECT_EQ(session.length(), ctx - 1) << name;
    // One token fills the context exactly and is accepted.
    EXPECT_EQ(session.feed(std::span(full).last(1)).size(), std::size_t(model.dims.nVocab)) << name;
    EXPECT_TRUE(session.logitsAt(1).empty()) << name << ": the last feed had one row";
    // Audio features of the wrong size: every pass is refused.
    DecoderSession deaf(network, std::span(audio).first(audio.size() - 1));
    EXPECT_TRUE(deaf.feed(std::span(full).first(1)).empty()) << name;
    EXPECT_TRUE(alignmentWeights(network, std::span(audio).first(10), std::span(full).first(2)).empty()) << name;
  }
}

TEST(NetworkTest, AlignmentWeightsAreOneDistributionPerHeadAndToken) {
  for (const auto& [name, model] : models()) {
    const Network network(model);
    const std::vector<float> audio = network.encode(randomMel(model, 4));
    const std::vector<int> tokens = someTokens(model, 7);
    const int ctx = model.dims.nAudioCtx;
    const std::vector<float> weights = alignmentWeights(network, audio, tokens);
    // Holds one block per alignment head, each with one row of nAudioCtx weights per token.
    ASSERT_EQ(weights.size(), model.alignmentHeads.size() * tokens.size() * ctx) << name;
    // Each row is a distribution over the audio positions: no negative weight, and a sum within
    // 1e-4 of 1.
    for (std::size_t row = 0; row < weights.size() / ctx; ++row) {
      double sum = 0;
      for (int f = 0; f < ctx; ++f) {
        ASSERT_GE(weights[row * ctx + f], 0.0f);
        sum += weights[row * ctx + f];
      }
      ASSERT_NEAR(sum, 1.0, 1e-4) << name << " row " << row;
    }
    // A session's own pass over the same audio gives the same weights, and
    // leaves the session as it was.
    DecoderSession session(network, audio);
    session.feed(std::span(tokens).first(4));
    // The session's pass takes the full token list although only four tokens were fed, and must
    // equal the free function bit for bit.
    EXPECT_EQ(session.alignmentWeights(tokens), weights) << name;
    // Feeding token 4 after the alignment pass must match a fresh five-token feed, which shows the
    // pass left the cache as it was.
    expectClose(session.feed(std::span(tokens).subspan(4, 1)), DecoderSession(network, audio).feed(std::span(tokens).first(5)),
                name + " after the alignment pass");
    // Heads differ from each other: each block is its own head's.
    if (model.alignmentHeads.size() >= 2) {
      EXPECT_NE(std::vector<float>(weights.begin(), weights.begin() + ctx),
                std::vector<float>(weights.begin() + tokens.size() * ctx,
                                   weights.begin() + tokens.size() * ctx + ctx))
          << name;
    }
  }
}

}  // namespace
}  // namespace platform::speech::whisper
