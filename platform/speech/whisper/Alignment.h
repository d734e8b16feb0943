#pragma once

#include <span>
#include <vector>

namespace platform::speech::whisper {

// The cheapest monotonic path through a rows × cols cost matrix (row-major)
// from the first cell to the last, each step one down, one right or one
// diagonal: the cells it visits, in order.
struct AlignmentPath {
  std::vector<int> rows;
  std::vector<int> cols;
};
AlignmentPath cheapestPath(std::span<const float> cost, int rows, int cols);

// Each row of a rows × cols matrix passed through a median filter `width`
// wide (odd), its ends mirrored. Rows no wider than half the filter stay.
void medianFilterRows(std::span<float> matrix, int rows, int cols, int width);

// When each token is heard: from the cross-attention weights of the
// alignment heads (heads blocks of tokens rows of audioCtx, each row a
// softmax over all positions) while the decoder read
// [start sequence, <|notimestamps|>, text tokens, <|endoftext|>], the first
// audio position (20 ms each) at which each of the rows
// [textBegin - 1, tokens - 1) is aligned: one per text token, then one for
// <|endoftext|>. Only the first `positions` positions hold the window's
// audio; the weights are renormalised over them, standardised per position
// over the tokens, median-filtered (width 7) over time, averaged over heads
// and aligned by cheapestPath.
std::vector<int> tokenStartPositions(std::span<const float> weights, int heads, int tokens,
                                     int audioCtx, int textBegin, int positions);

}  // namespace platform::speech::whisper
