/*
 * Checks scriptShare on Russian and Italian references: script names, shares of 1, 0 and 0.5, and
 * an absent share or empty script when there are no letters.
 */
#include "ScriptShare.h"

#include <gtest/gtest.h>

namespace bench {
namespace {

TEST(ScriptShare, MeasuresTheTranscriptAgainstTheSpokenScript) {
  const char* russian = "Введите пароль и нажмите решётку.";
  // The comma and digits are not letters, so the share stays 1.
  const ScriptShare same = scriptShare(russian, "Введите пароль, 42.");
  EXPECT_EQ(same.script, "Cyrl");
  EXPECT_DOUBLE_EQ(same.share.value(), 1.0);

  EXPECT_DOUBLE_EQ(scriptShare(russian, "Enter the password").share.value(), 0.0);
  // Two Latin and two Cyrillic letters make 2 of 4, giving 0.5.
  EXPECT_DOUBLE_EQ(scriptShare(russian, "ab вг").share.value(), 0.5);
  EXPECT_EQ(scriptShare("L’operatore è già connesso", "Grazie.").script, "Latn");
}

TEST(ScriptShare, NoLettersNoShare) {
  EXPECT_FALSE(scriptShare("Спасибо", "").share.has_value());
  EXPECT_FALSE(scriptShare("Спасибо", "... 12").share.has_value());
  EXPECT_EQ(scriptShare("123", "abc").script, "");
}

}  // namespace
}  // namespace bench
