/*
 * Aligns decoded tokens to audio time. cheapestPath is a dynamic-programming search over a cost
 * matrix, and medianFilterRows smooths each row over time. tokenStartPositions combines them: it
 * turns per-head cross-attention weights into a token-by-position score matrix, negates that as a
 * cost, and reads off where the path first enters each row. Sizes that are not positive, or spans
 * too short for them, give empty results rather than errors.
 */
#include "platform/speech/whisper/Alignment.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::speech::whisper {

AlignmentPath cheapestPath(std::span<const float> cost, int rows, int cols) {
  AlignmentPath path;
  if (rows <= 0 || cols <= 0 || cost.size() < static_cast<std::size_t>(rows) * cols) return path;
  // total[i][j]: the cheapest path to cell (i-1, j-1); row and column 0 are
  // the start, reached only at (0, 0). step: 0 diagonal, 1 down, 2 right.
  const int width = cols + 1;
  const double inf = std::numeric_limits<double>::infinity();
  // The table has an extra border row and column, all infinite except the origin, so the border is
  // only ever entered from (0, 0).
  std::vector<double> total(static_cast<std::size_t>(rows + 1) * width, inf);
  std::vector<unsigned char> step(total.size(), 0);
  total[0] = 0;
  // Filling column by column means a cell's three predecessors are already final when it is
  // reached.
  for (int j = 1; j <= cols; ++j) {
    for (int i = 1; i <= rows; ++i) {
      const double diagonal = total[(i - 1) * width + j - 1];
      const double down = total[(i - 1) * width + j];
      const double right = total[i * width + j - 1];
      double best = right;
      unsigned char from = 2;
      if (diagonal < down && diagonal < right) {
        best = diagonal;
        from = 0;
      } else if (down < diagonal && down < right) {
        best = down;
        from = 1;
      }
      // Cost indices are shifted by one for the border.
      total[i * width + j] = cost[static_cast<std::size_t>(i - 1) * cols + j - 1] + best;
      step[i * width + j] = from;
    }
  }
  // Back from the last cell; along the start row only right, along the
  // start column only down.
  int i = rows;
  int j = cols;
  // With the border infinite, cells in the first row can only come from the right and cells in the
  // first column only from above. The walk therefore always ends through matrix cell (0, 0). The
  // cells are collected backwards and reversed below.
  while (i > 0 && j > 0) {
    path.rows.push_back(i - 1);
    path.cols.push_back(j - 1);
    switch (step[i * width + j]) {
      case 0: --i, --j; break;
      case 1: --i; break;
      default: --j; break;
    }
  }
  std::reverse(path.rows.begin(), path.rows.end());
  std::reverse(path.cols.begin(), path.cols.end());
  return path;
}

void medianFilterRows(std::span<float> matrix, int rows, int cols, int width) {
  const int half = width / 2;
  // Mirroring needs cols > half so that a mirrored index stays within the row. With width 7 and 3
  // columns, half is 3 and the row is left as it is.
  if (width < 3 || cols <= half) return;
  std::vector<float> padded(static_cast<std::size_t>(cols + 2 * half));
  std::vector<float> window(static_cast<std::size_t>(width));
  for (int r = 0; r < rows; ++r) {
    float* row = matrix.data() + static_cast<std::size_t>(r) * cols;
    for (int k = 0; k < cols + 2 * half; ++k) {
      int source = k - half;
      // Index -1 maps to 1. For the row 3 1 4 … with width 3, the padding is 1 3 1 4 …, and the
      // first median is 1.
      if (source < 0) source = -source;                         // mirrored, edge not repeated
      // Index cols maps to cols - 2, mirroring the right end the same way.
      if (source >= cols) source = 2 * (cols - 1) - source;
      padded[k] = row[std::clamp(source, 0, cols - 1)];
    }
    for (int c = 0; c < cols; ++c) {
      std::copy(padded.begin() + c, padded.begin() + c + width, window.begin());
      // The window is a copy because nth_element reorders it; only the element at half, the
      // median, is needed.
      std::nth_element(window.begin(), window.begin() + half, window.end());
      row[c] = window[half];
    }
  }
}

std::vector<int> tokenStartPositions(std::span<const float> weights, int heads, int tokens,
                                     int audioCtx, int textBegin, int positions) {
  positions = std::min(positions, audioCtx);
  const int first = textBegin - 1;  // the row that predicts the first text token
  // For example, with 7 tokens and textBegin 4, first is 3 and count is 3: rows 3, 4 and 5 give
  // the two text tokens and then <|endoftext|>.
  const int count = tokens - 1 - first;
  if (heads <= 0 || positions <= 0 || first < 0 || count <= 0 ||
      weights.size() < static_cast<std::size_t>(heads) * tokens * audioCtx) {
    return {};
  }

  std::vector<double> matrix(static_cast<std::size_t>(count) * positions, 0.0);
  std::vector<float> block(static_cast<std::size_t>(tokens) * positions);
  for (int h = 0; h < heads; ++h) {
    // This head's rows over the window's audio, each a distribution again.
    for (int t = 0; t < tokens; ++t) {
      const float* source = weights.data() + (static_cast<std::size_t>(h) * tokens + t) * audioCtx;
      float* row = block.data() + static_cast<std::size_t>(t) * positions;
      double sum = 0;
      for (int p = 0; p < positions; ++p) sum += source[p];
      // A row with no weight on the audio becomes all zeros rather than dividing by zero.
      const double scale = sum > 0 ? 1.0 / sum : 0.0;
      // Renormalising over the audio positions alone keeps weight on the padding beyond them from
      // diluting the rows.
      for (int p = 0; p < positions; ++p) row[p] = static_cast<float>(source[p] * scale);
    }
    // Standardise each position over the tokens, so a position that draws
    // every token's attention counts for none in particular.
    for (int p = 0; p < positions; ++p) {
      double mean = 0;
      for (int t = 0; t < tokens; ++t) mean += block[static_cast<std::size_t>(t) * positions + p];
      mean /= tokens;
      double variance = 0;
      for (int t = 0; t < tokens; ++t) {
        const double d = block[static_cast<std::size_t>(t) * positions + p] - mean;
        variance += d * d;
      }
      const double deviation = std::sqrt(variance / tokens);
      // A position every token attends to equally has no spread and becomes zero for all of them.
      const double scale = deviation > 1e-12 ? 1.0 / deviation : 0.0;
      for (int t = 0; t < tokens; ++t) {
        float& v = block[static_cast<std::size_t>(t) * positions + p];
        v = static_cast<float>((v - mean) * scale);
      }
    }
    // All token rows are filtered, though only the count rows from first onwards are summed.
    medianFilterRows(block, tokens, positions, 7);
    for (int t = 0; t < count; ++t) {
      const float* row = block.data() + static_cast<std::size_t>(first + t) * positions;
      double* out = matrix.data() + static_cast<std::size_t>(t) * positions;
      for (int p = 0; p < positions; ++p) out[p] += row[p];
    }
  }

  // The path of greatest attention is the cheapest through its negation.
  std::vector<float> cost(matrix.size());
  // Dividing by heads averages the heads, and negating makes the strongest attention the cheapest
  // cell.
  for (std::size_t k = 0; k < matrix.size(); ++k) cost[k] = static_cast<float>(-matrix[k] / heads);
  const AlignmentPath path = cheapestPath(cost, count, positions);

  std::vector<int> starts(static_cast<std::size_t>(count), 0);
  int previous = -1;
  // The path moves through the rows in order, one step at a time, so each row is visited. Its
  // first visit records the position where it starts.
  for (std::size_t k = 0; k < path.rows.size(); ++k) {
    if (path.rows[k] != previous) {
      starts[static_cast<std::size_t>(path.rows[k])] = path.cols[k];
      previous = path.rows[k];
    }
  }
  return starts;
}

}  // namespace platform::speech::whisper
