/*
 * Tests how the locale is taken from the POSIX environment, whether the recogniser's model serves
 * a locale, and which locales a set of installed model languages serves. Each test runs a table of
 * cases through the catalogue functions and compares identifiers.
 */
#include "platform/speech/Locale.h"

#include <gtest/gtest.h>


#include "platform/speech/ModelCatalogue.h"

namespace platform::speech {
namespace {

// The cases check that LC_ALL beats LC_MESSAGES, which beats LANG, and that an empty value counts
// as unset. C and POSIX give en-US, the encoding and modifier are dropped, and an unreadable value
// gives "und".
TEST(CurrentLocale, FollowsThePosixOrderOfPreference) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "en-US"},
      {"", "", "", "en-US"},
      {"C", nullptr, "de_DE.UTF-8", "en-US"},  // LC_ALL wins, and C is American English
      {"POSIX", nullptr, nullptr, "en-US"},
      {"C.UTF-8", nullptr, nullptr, "en-US"},
      {nullptr, nullptr, "de_DE.UTF-8@euro", "de-DE"},
      {"", "", "de_DE.UTF-8@euro", "de-DE"},  // empty counts as unset
      {nullptr, "fr_CA.UTF-8", "de_DE.UTF-8", "fr-CA"},
      {"pt_BR", "fr_CA", "de_DE", "pt-BR"},
      {nullptr, nullptr, "ja", "ja"},
      {nullptr, nullptr, "sr_RS@latin", "sr-RS"},
      {nullptr, nullptr, "not a locale!", "und"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(identifier(currentLocaleFrom(c.lcAll, c.lcMessages, c.lang)), c.expected)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

TEST(SupportedLocale, IsTheLocaleItselfWhenTheModelKnowsItsLanguage) {
  const std::pair<Locale, std::optional<std::string>> cases[] = {
      {{"en", "US"}, "en-US"}, {{"en", "GB"}, "en-GB"}, {{"fr", "CA"}, "fr-CA"},
      {{"de", "DE"}, "de-DE"}, {{"ja", ""}, "ja"},       {{"nb", "NO"}, "nb-NO"},
      {{"jv", "ID"}, "jv-ID"}, {{"und", ""}, std::nullopt}, {{"tlh", ""}, std::nullopt},
  };
  for (const auto& [locale, expected] : cases) {
    const auto supported = equivalentSupportedLocale(locale);
    // The optional locale becomes an optional identifier, so it compares directly with the
    // expected string or none.
    EXPECT_EQ(supported ? std::optional(identifier(*supported)) : std::nullopt, expected)
        << identifier(locale);
  }
  // Model codes differ from the locale's language only for nb and jv, and neither region matters.
  EXPECT_EQ(modelLanguage({"nb", "NO"}), "no");
  EXPECT_EQ(modelLanguage({"jv", ""}), "jw");
  EXPECT_EQ(modelLanguage({"it", "IT"}), "it");
}

TEST(InstalledLocales, AreTheModelsLanguagesAndTheUsersOwnLocaleInOne) {
  const std::vector<std::string> model = {"en", "it", "jw"};
  // Model codes come back as BCP 47 languages in the given order ("jw" becomes "jv"). The user's
  // locale follows because "it" is installed and it has a region.
  EXPECT_EQ(installedLocales(model, {"it", "CH"}),
            (std::vector<Locale>{{"en", ""}, {"it", ""}, {"jv", ""}, {"it", "CH"}}));
  // The user's locale in a language the model lacks, or without a region,
  // adds nothing.
  EXPECT_EQ(installedLocales(model, {"fr", "FR"}),
            (std::vector<Locale>{{"en", ""}, {"it", ""}, {"jv", ""}}));
  // A locale without a region is never added, so only the three bare languages are returned.
  EXPECT_EQ(installedLocales(model, {"en", ""}).size(), 3u);
  EXPECT_TRUE(installedLocales({}, {"en", "US"}).empty());
}

}  // namespace
}  // namespace platform::speech
