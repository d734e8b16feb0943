#include "platform/speech/Locale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "platform/speech/ModelCatalogue.h"
#include "platform/testing/TemporaryDirectory.h"

namespace platform::speech {
namespace {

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

TEST(SupportedLocale, SameRegionOrElseTheLanguagesMainLocale) {
  const std::pair<Locale, std::optional<std::string>> cases[] = {
      {{"en", "US"}, "en-US"}, {{"en", "GB"}, "en-US"}, {{"en", ""}, "en-US"},
      {{"en", "IN"}, "en-IN"}, {{"de", "AT"}, "de-DE"}, {{"ja", "JP"}, std::nullopt},
      {{"und", ""}, std::nullopt},
  };
  for (const auto& [locale, expected] : cases) {
    const auto supported = equivalentSupportedLocale(locale);
    EXPECT_EQ(supported ? std::optional(identifier(*supported)) : std::nullopt, expected)
        << identifier(locale);
  }
}

TEST(InstalledLocales, AreThoseWithEveryModelFilePresent) {
  namespace fs = std::filesystem;
  const testing::TemporaryDirectory models;
  const fs::path& root = models.path();
  const auto touch = [&](const fs::path& relative) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative) << "x";
  };
  touch("en-us/en-us/mdef");
  touch("en-us/en-us.lm.bin");
  touch("en-us/cmudict-en-us.dict");
  touch("fr-fr/fr-fr/mdef");
  touch("fr-fr/fr-fr.lm.bin");
  touch("fr-fr/fr-fr.dict");
  touch("de-de/de-de/mdef");  // no language model, no dictionary
  touch("de-de/de-de.dict");
  touch("xx-yy/xx-yy/mdef");  // not a language pocketsphinx has models for
  touch("xx-yy/xx-yy.lm.bin");
  touch("xx-yy/xx-yy.dict");

  EXPECT_EQ(installedLocales(root.string()), (std::vector<Locale>{{"en", "US"}, {"fr", "FR"}}));
  const auto english = installedModel(root.string(), {"en", "US"});
  ASSERT_TRUE(english);
  EXPECT_EQ(english->acousticModel, (root / "en-us/en-us").string());
  EXPECT_EQ(english->dictionary, (root / "en-us/cmudict-en-us.dict").string());
  EXPECT_TRUE(installedLocales((root / "nowhere").string()).empty());
}

// Writes a SphinxTrain Gaussian file of `codebooks` codebooks, one stream of
// `width` values per density and two densities, with `missing` values left
// off its end; `checksum` adds the checksum line and word as SphinxTrain
// writes them.
void writeGaussians(const std::filesystem::path& path, std::int32_t codebooks, std::int32_t width,
                    int missing = 0, bool checksum = false) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << "s3\nversion 1.0\n" << (checksum ? "chksum0 yes\n    endhdr\n" : "endhdr\n");
  const auto put = [&out](auto value) { out.write(reinterpret_cast<const char*>(&value), 4); };
  put(std::uint32_t{0x11223344});
  const std::int32_t densities = 2;
  for (const std::int32_t n : {codebooks, std::int32_t{1}, densities, width}) put(n);
  const auto count = static_cast<std::uint32_t>(codebooks * densities * width);
  put(count);
  for (std::uint32_t i = 0; i + missing < count; ++i) put(0.5f);
  if (checksum) put(std::uint32_t{0});
}

TEST(InstalledNoiseAdaptation, AreThoseShapedAsTheModelsOwnBesideTheirTransform) {
  namespace fs = std::filesystem;
  const testing::TemporaryDirectory dir;
  const fs::path& root = dir.path();
  ModelFiles model;
  model.acousticModel = (root / "model/en-us").string();
  writeGaussians(root / "model/en-us/means", 3, 4, 0, true);
  std::ofstream(root / "identity.mllr") << "1\n1\n4\n";
  const Locale english{"en", "US"};

  struct Case {
    const char* what;
    std::int32_t codebooks, width;
    int missing;
    bool identity, found;
  };
  for (const Case& c : {Case{"shaped as the model's", 3, 4, 0, true, true},
                        Case{"no transform beside them", 3, 4, 0, false, false},
                        Case{"cut short", 3, 4, 1, true, false},
                        Case{"other codebooks", 2, 4, 0, true, false},
                        Case{"other widths", 3, 5, 0, true, false}}) {
    SCOPED_TRACE(c.what);
    const fs::path installed = root / c.what;
    writeGaussians(installed / "en-us/means", c.codebooks, c.width, c.missing);
    if (c.identity) fs::copy_file(root / "identity.mllr", installed / "en-us/identity.mllr");
    const auto found = installedNoiseAdaptation(installed.string(), english, model);
    EXPECT_EQ(found.has_value(), c.found);
    if (found) {
      EXPECT_EQ(found->means, (installed / "en-us/means").string());
      EXPECT_EQ(found->identity, (installed / "en-us/identity.mllr").string());
    }
  }
  EXPECT_FALSE(installedNoiseAdaptation((root / "nowhere").string(), english, model));
}

}  // namespace
}  // namespace platform::speech
