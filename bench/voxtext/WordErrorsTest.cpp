/*
 * Checks countWordErrors against hand-worked cases and checks rate() on ordinary and empty
 * references, with words split on white space.
 */
#include "WordErrors.h"

#include <gtest/gtest.h>

#include <sstream>

namespace bench {
namespace {

// operator>> skips any run of white space, so an empty string gives no words.
std::vector<std::string> split(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST(WordErrors, CountsTheShortestEdit) {
  struct Case {
    const char* reference;
    const char* hypothesis;
    std::size_t substitutions, deletions, insertions;
  };
  // In "a b c d" against "a x c d e", b becomes x and e is added: one substitution and one
  // insertion.
  const Case cases[] = {
      {"a b c", "a b c", 0, 0, 0},
      {"a b c d", "a x c d e", 1, 0, 1},
      {"a b c d", "b c", 0, 2, 0},
      {"the cat sat", "the the cat sat down", 0, 0, 2},
      {"a b", "", 0, 2, 0},
      // Equally short edits: substitutions are preferred to a deletion and an insertion.
      {"a b", "b a", 2, 0, 0},
  };
  for (const Case& c : cases) {
    const WordErrors e = countWordErrors(split(c.reference), split(c.hypothesis));
    EXPECT_EQ(e.substitutions, c.substitutions) << c.reference << " / " << c.hypothesis;
    EXPECT_EQ(e.deletions, c.deletions) << c.reference << " / " << c.hypothesis;
    EXPECT_EQ(e.insertions, c.insertions) << c.reference << " / " << c.hypothesis;
    EXPECT_EQ(e.referenceWords, split(c.reference).size());
  }
}

TEST(WordErrors, RateIsOverReferenceWords) {
  // One deletion and one substitution over four reference words gives 2/4 = 0.5.
  EXPECT_DOUBLE_EQ(countWordErrors(split("a b c d"), split("a b x")).rate(), 0.5);
  EXPECT_DOUBLE_EQ(countWordErrors({}, {}).rate(), 0.0);
  // An empty reference rates its two inserted words as 2.0 instead of dividing by zero.
  EXPECT_DOUBLE_EQ(countWordErrors({}, split("thank you")).rate(), 2.0);
}

}  // namespace
}  // namespace bench
