#include "WerWords.h"

#include <gtest/gtest.h>

namespace bench {
namespace {

TEST(WerWords, NormalisesWordsInEveryLanguage) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      // Case, punctuation, apostrophes inside words and at their edges.
      {"Please remember, the office's lights.", {"please", "remember", "the", "office's", "lights"}},
      {"'Quoted' words’ end", {"quoted", "words", "end"}},
      // Hyphens and dashes split; other punctuation goes without splitting.
      {"well-known\u2014fact U.S. 4.5", {"well", "known", "fact", "us", "45"}},
      // Italian: typographic apostrophe, precomposed and decomposed accents agree.
      {"L\u2019operatore è già connesso", {"l'operatore", "è", "già", "connesso"}},
      {"L'operatore e\u0300 gia\u0300 connesso", {"l'operatore", "è", "già", "connesso"}},
      // Russian: Cyrillic case folding, ё as е.
      {"Введите пароль и нажмите РЕШЁТКУ.", {"введите", "пароль", "и", "нажмите", "решетку"}},
      // Full case folding and compatibility forms.
      {"Straße STRASSE ﬁne", {"strasse", "strasse", "fine"}},
      // Ill-formed bytes never join or break words.
      {"ab\xff" "cd  \t\n", {"abcd"}},
      {" ... ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(werWords(c.text), c.words) << c.text;
}

}  // namespace
}  // namespace bench
