/*
 * Drives cutWindow through a table of token sequences built from the test vocabulary's timestamp
 * tokens with a 300-frame window; each case lists the segments it expects (start and end in
 * seconds, first token index and token count), the frames consumed and whether the window ended on
 * a lone timestamp.
 */
#include "platform/speech/whisper/WindowSegments.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/speech/whisper/TestVocabulary.h"

namespace platform::speech::whisper {
namespace {

using V = TestVocabulary;

TEST(CutWindow, SegmentsAtTimestampPairsAndWhereTheNextWindowStarts) {
  const ModelFile model = V::model();
  const Tokenizer tokenizer(model);
  const int t0 = V::timestamp(0), t04 = V::timestamp(0.4), t1 = V::timestamp(1.0),
            t16 = V::timestamp(1.6);
  struct Case {
    const char* what;
    std::vector<int> tokens;
    std::vector<std::array<double, 2>> times;
    std::vector<std::array<std::size_t, 2>> spans;
    int consumed;
    bool single;
  };
  // In the first case the two pairs t0…t04 and t04…t1 form segments of 4 and 3 tokens, the
  // trailing t1, 17 is left out and only 100 of the 300 frames count as consumed; with no
  // timestamps at all, the 300 frames give one segment from 0 to 3.0 s that covers every token.
  const Case cases[] = {
      {"speech cut off by the window's end: start again at the last pair",
       {t0, 0, 1, t04, t04, 2, t1, t1, 17}, {{0, 0.4}, {0.4, 1.0}}, {{0, 4}, {4, 3}}, 100, false},
      {"ending on one timestamp: the whole window is done", {t0, 0, t04, t04, 1, t1}, {{0, 0.4}, {0.4, 1.0}},
       {{0, 3}, {3, 3}}, 300, true},
      {"ending on a pair", {t0, 0, t04, t04, 1, t1, t1}, {{0, 0.4}, {0.4, 1.0}},
       {{0, 3}, {3, 3}}, 100, false},
      {"one segment to its last timestamp", {t04, 0, 1, t16}, {{0, 1.6}}, {{0, 4}}, 300, true},
      {"no timestamps: the whole window", {0, 1}, {{0, 3.0}}, {{0, 2}}, 300, false},
      {"nothing", {}, {{0, 3.0}}, {{0, 0}}, 300, false},
  };
  for (const Case& c : cases) {
    const WindowCut cut = cutWindow(c.tokens, tokenizer, 300);
    ASSERT_EQ(cut.segments.size(), c.times.size()) << c.what;
    for (std::size_t k = 0; k < c.times.size(); ++k) {
      EXPECT_DOUBLE_EQ(cut.segments[k].start, c.times[k][0]) << c.what;
      EXPECT_DOUBLE_EQ(cut.segments[k].end, c.times[k][1]) << c.what;
      EXPECT_EQ(cut.segments[k].first, c.spans[k][0]) << c.what;
      EXPECT_EQ(cut.segments[k].count, c.spans[k][1]) << c.what;
    }
    EXPECT_EQ(cut.consumedFrames, c.consumed) << c.what;
    EXPECT_EQ(cut.endsOnSingleTimestamp, c.single) << c.what;
  }
}

}  // namespace
}  // namespace platform::speech::whisper
