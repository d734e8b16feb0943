/*
 * Fills the edit table row by row. Each cell is a WordErrors with its own counts, so the last cell
 * gives substitutions, deletions and insertions as well as their total.
 */
#include "WordErrors.h"

namespace bench {

WordErrors countWordErrors(const std::vector<std::string>& reference,
                           const std::vector<std::string>& hypothesis) {
  // Each cell is the best edit of a reference prefix into a hypothesis prefix.
  std::vector<WordErrors> above(hypothesis.size() + 1);
  std::vector<WordErrors> row(hypothesis.size() + 1);
  // First row: no reference words turn into j hypothesis words by j insertions.
  for (std::size_t j = 0; j <= hypothesis.size(); ++j) above[j].insertions = j;
  const auto better = [](const WordErrors& a, const WordErrors& b) {
    return a.errors() < b.errors() ||
           (a.errors() == b.errors() && a.substitutions > b.substitutions);
  };
  for (std::size_t i = 1; i <= reference.size(); ++i) {
    // First column: i reference words against no hypothesis words cost i deletions.
    row[0] = above[0];
    ++row[0].deletions;
    for (std::size_t j = 1; j <= hypothesis.size(); ++j) {
      WordErrors best = above[j - 1];
      if (reference[i - 1] != hypothesis[j - 1]) ++best.substitutions;
      WordErrors deletion = above[j];
      ++deletion.deletions;
      if (better(deletion, best)) best = deletion;
      WordErrors insertion = row[j - 1];
      ++insertion.insertions;
      if (better(insertion, best)) best = insertion;
      row[j] = best;
    }
    // After the swap, above holds row i; with an empty reference the loop never runs and above
    // stays the insertion row.
    std::swap(above, row);
  }
  WordErrors result = above[hypothesis.size()];
  result.referenceWords = reference.size();
  return result;
}

}  // namespace bench
