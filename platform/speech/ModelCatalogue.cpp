/*
 * Maps locales to the model's language codes and back, lists the languages the model knows, and
 * builds the model file's default path from where the running program lives. Both
 * equivalentSupportedLocale and installedLocales go through modelLanguage. kModelCodes renames a
 * language on the way in, and bcp47Language undoes only the "jw" rename on the way out, so "no"
 * stays "no".
 */
#include "ModelCatalogue.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace platform::speech {
namespace {

// Where the model's code differs from the one ICU gives the language.
const std::pair<const char*, const char*> kModelCodes[] = {
    {"nb", "no"},  // Norwegian Bokmål: the model knows Norwegian as "no"
    {"jv", "jw"},  // Javanese
};

// The BCP 47 language of a model code; "no" (Norwegian) is one too.
std::string bcp47Language(const std::string& model) { return model == "jw" ? "jv" : model; }

}  // namespace

std::string defaultModelPath() {
  std::error_code ec;
  // /proc/self/exe resolves to the running program. Two parents up from /x/bin/prog gives /x, and
  // share/... is appended to that.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) return "";
  return (program.parent_path().parent_path() / "share" / "voxtext" / "speech" / kModelFileName)
      .string();
}

const std::vector<std::string>& modelLanguages() {
  // The list is built once on first use, and the returned reference stays valid for the rest of
  // the program.
  static const std::vector<std::string> languages = {
      "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl",  "ar", "sv",
      "it", "id", "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu",  "ta", "no",
      "th", "ur", "hr", "bg", "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv",  "bn", "sr",
      "az", "sl", "kn", "et", "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk",  "sq", "sw",
      "gl", "mr", "pa", "si", "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg",  "sd", "gu",
      "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my",  "bo", "tl",
      "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su"};
  return languages;
}

std::optional<std::string> modelLanguage(const Locale& locale) {
  std::string code = locale.language;
  // No target code is also a source, so at most one rename applies to any language.
  for (const auto& [language, model] : kModelCodes) {
    if (code == language) code = model;
  }
  const auto& all = modelLanguages();
  // A linear search over the list; a language the model lacks, such as "tlh", gives none.
  if (std::find(all.begin(), all.end(), code) == all.end()) return std::nullopt;
  return code;
}

std::optional<Locale> equivalentSupportedLocale(const Locale& locale) {
  // Only the language is checked, and the region is kept as it is, so {"en","ZZ"} is returned
  // unchanged.
  if (!modelLanguage(locale)) return std::nullopt;
  return locale;
}

std::vector<Locale> installedLocales(const std::vector<std::string>& installed,
                                     const Locale& current) {
  std::vector<Locale> locales;
  // Each installed code becomes a bare locale, in order, with duplicates kept.
  for (const std::string& code : installed) locales.push_back(Locale{bcp47Language(code), ""});
  const auto code = modelLanguage(current);
  // For example, current {"nb","NO"} with "no" installed maps to "no", is found, has a region, and
  // is appended as {"nb","NO"}.
  if (code && !current.region.empty() &&
      std::find(installed.begin(), installed.end(), *code) != installed.end()) {
    locales.push_back(current);
  }
  return locales;
}

}  // namespace platform::speech
