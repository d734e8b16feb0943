#include "platform/speech/whisper/Alignment.h"

#include <gtest/gtest.h>

namespace platform::speech::whisper {
namespace {

TEST(CheapestPath, FollowsTheCheapCellsFromCornerToCorner) {
  // 3 tokens over 6 positions: 0 costs nothing, 9 much.
  const std::vector<float> cost = {0, 0, 9, 9, 9, 9,
                                   9, 9, 0, 0, 0, 9,
                                   9, 9, 9, 9, 9, 0};
  const AlignmentPath path = cheapestPath(cost, 3, 6);
  EXPECT_EQ(path.rows, (std::vector{0, 0, 1, 1, 1, 2}));
  EXPECT_EQ(path.cols, (std::vector{0, 1, 2, 3, 4, 5}));

  // One row or one column: a straight line.
  EXPECT_EQ(cheapestPath(std::vector<float>{1, 2, 3}, 1, 3).cols, (std::vector{0, 1, 2}));
  EXPECT_EQ(cheapestPath(std::vector<float>{1, 2, 3}, 3, 1).rows, (std::vector{0, 1, 2}));
  EXPECT_TRUE(cheapestPath(std::vector<float>{1, 2}, 3, 1).rows.empty());
}

TEST(MedianFilterRows, MirrorsTheEdges) {
  std::vector<float> rows = {3, 1, 4, 1, 5, 9, 2, 6,
                             0, 0, 0, 7, 0, 0, 0, 0};
  medianFilterRows(rows, 2, 8, 3);
  EXPECT_EQ(rows, (std::vector<float>{1, 3, 1, 4, 5, 5, 6, 2,
                                      0, 0, 0, 0, 0, 0, 0, 0}));
  std::vector<float> narrow = {5, 1, 3};  // no wider than half of 7: left alone
  medianFilterRows(narrow, 1, 3, 7);
  EXPECT_EQ(narrow, (std::vector<float>{5, 1, 3}));
}

TEST(TokenStartPositions, EachTextTokenWhereItsRowAttends) {
  // Rows: <|startoftranscript|> <|en|> <|transcribe|> <|notimestamps|>,
  // two text tokens, <|endoftext|>. Two heads; 20 positions, of which the
  // window's audio is the first 15: the row predicting each text token
  // (the one before it) attends to its own stretch, and every row to the
  // padding beyond the audio, which must not count.
  const int heads = 2, tokens = 7, ctx = 20, positions = 15;
  std::vector<float> weights(static_cast<std::size_t>(heads) * tokens * ctx, 0.0f);
  const int stretch[tokens][2] = {{0, 15}, {0, 15}, {0, 15}, {0, 5}, {5, 10}, {10, 15}, {0, 15}};
  for (int h = 0; h < heads; ++h) {
    for (int t = 0; t < tokens; ++t) {
      float* row = weights.data() + (static_cast<std::size_t>(h) * tokens + t) * ctx;
      for (int p = stretch[t][0]; p < stretch[t][1]; ++p) row[p] = 0.1f;
      for (int p = positions; p < ctx; ++p) row[p] = t == 3 ? 0.0f : 0.4f;
    }
  }
  EXPECT_EQ(tokenStartPositions(weights, heads, tokens, ctx, 4, positions), (std::vector{0, 5, 10}));
  EXPECT_TRUE(tokenStartPositions(weights, heads, tokens, ctx, 4, 0).empty());
  EXPECT_TRUE(tokenStartPositions(std::span(weights).first(10), heads, tokens, ctx, 4, positions).empty());
}

}  // namespace
}  // namespace platform::speech::whisper
