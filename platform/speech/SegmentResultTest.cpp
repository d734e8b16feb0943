/*
 * Checks resultOf on hand-built segments. The run texts must rebuild the segment text in five
 * cases: spaces, an elided article, trailing text, a word absent from the text, and no words. The
 * result's range must equal the segment's. Only word runs may carry a confidence and a time range,
 * and only when the options ask for them.
 */
#include "platform/speech/SegmentResult.h"

#include <gtest/gtest.h>

namespace platform::speech {
namespace {

whisper::Word word(std::string text, double start, double end) {
  // Every word gets probability 0.75, so a confidence can be compared exactly.
  return whisper::Word{std::move(text), start, end, 0.75};
}

std::vector<std::string> runTexts(const Result& result) {
  std::vector<std::string> texts;
  for (const platform::speech::Run& run : result.text.runs) texts.push_back(run.text);
  return texts;
}

// Asks for both attributes, so every word run carries a time range and a confidence.
const TranscriberOptions kBoth{{AttributeOption::AudioTimeRange, AttributeOption::TranscriptionConfidence}};

TEST(SegmentResult, RunsSpellTheDecodedTextWithWordsBetweenItsGaps) {
  struct Case {
    const char* what;
    whisper::Segment segment;
    std::vector<std::string> runs;
  };
  // In "a word the text does not hold", "there" is not in "Hello", so it gets a made-up space run
  // before it.
  const Case cases[] = {
      {"spaces between words", {" Open the door.", 1.0, 2.0, {word("Open", 1.0, 1.3), word("the", 1.3, 1.5), word("door.", 1.5, 2.0)}},
       {" ", "Open", " ", "the", " ", "door."}},
      {"an elided article", {"Esci dall'ufficio", 0, 1, {word("Esci", 0, 0.3), word("dall", 0.3, 0.5), word("'ufficio", 0.5, 1)}},
       {"Esci", " ", "dall", "'ufficio"}},
      {"text after the last word", {"Hello ...", 0, 1, {word("Hello", 0, 0.5)}}, {"Hello", " ..."}},
      {"a word the text does not hold", {"Hello", 0, 1, {word("Hello", 0, 0.5), word("there", 0.5, 1)}},
       {"Hello", " ", "there"}},
      {"no words", {"Hmm.", 0, 1, {}}, {"Hmm."}},
  };
  for (const Case& c : cases) {
    const Result result = resultOf(c.segment, kBoth);
    EXPECT_EQ(runTexts(result), c.runs) << c.what;
    // Whole and tenth seconds survive the millisecond rounding, so the range compares as a double.
    EXPECT_DOUBLE_EQ(result.range.startSeconds(), c.segment.start) << c.what;
    EXPECT_DOUBLE_EQ(result.range.endSeconds(), c.segment.end) << c.what;
  }
}

TEST(SegmentResult, WordRunsCarryWhatWasAskedFor) {
  const whisper::Segment segment{"Yes no", 2.0, 3.0, {word("Yes", 2.0, 2.4), word("no", 2.5, 3.0)}};
  const Result both = resultOf(segment, kBoth);
  ASSERT_EQ(both.text.runs.size(), 3u);
  // Run 0 is "Yes", since no text comes before it, and run 1 is the space.
  EXPECT_EQ(both.text.runs[0].confidence, 0.75);
  EXPECT_DOUBLE_EQ(both.text.runs[2].timeRange->startSeconds(), 2.5);
  EXPECT_DOUBLE_EQ(both.text.runs[2].timeRange->endSeconds(), 3.0);
  EXPECT_FALSE(both.text.runs[1].confidence);  // the space between
  EXPECT_FALSE(both.text.runs[1].timeRange);
  // Empty options ask for neither attribute.
  const Result none = resultOf(segment, {});
  for (const platform::speech::Run& run : none.text.runs) {
    EXPECT_FALSE(run.confidence);
    EXPECT_FALSE(run.timeRange);
  }
}

}  // namespace
}  // namespace platform::speech
