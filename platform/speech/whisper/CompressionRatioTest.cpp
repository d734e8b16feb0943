/*
 * Checks that repeated words score above 2.4, that an ordinary sentence scores below it, and that
 * empty text gives exactly 0.
 */
#include "platform/speech/whisper/CompressionRatio.h"

#include <gtest/gtest.h>

namespace platform::speech::whisper {
namespace {

TEST(CompressionRatio, MarksRepetitionAbove2_4AndSpeechBelow) {
  std::string loop;
  // 40 copies of the 8-byte " the the": 320 highly redundant bytes.
  for (int i = 0; i < 40; ++i) loop += " the the";
  EXPECT_GT(compressionRatio(loop), 2.4);
  EXPECT_LT(compressionRatio(" Please remember to turn off the lights when you leave the office."), 2.4);
  EXPECT_EQ(compressionRatio(""), 0);
}

}  // namespace
}  // namespace platform::speech::whisper
