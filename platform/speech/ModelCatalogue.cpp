#include "ModelCatalogue.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace platform::speech {
namespace fs = std::filesystem;

namespace {

// The shape of a SphinxTrain Gaussian parameter file (codebooks, streams,
// densities, each stream's length), when the file is whole: its header, the
// byte-order mark of this machine, and as many values as the shape says, with
// the checksum its header names. pocketsphinx ends the process on a file it
// cannot read, so a file is looked at before it is handed over.
std::optional<std::vector<std::int32_t>> gaussianShape(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  bool checksum = false;
  // Header lines, the last "endhdr" (which writers may indent to align the
  // values that follow).
  while (std::getline(in, line)) {
    const auto first = line.find_first_not_of(' ');
    if (first != std::string::npos && line.compare(first, std::string::npos, "endhdr") == 0) break;
    if (line.rfind("chksum0", 0) == 0) checksum = true;
  }
  if (!in) return std::nullopt;
  const auto read32 = [&in](auto& value) {
    static_assert(sizeof value == 4);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), 4));
  };
  std::uint32_t magic = 0;
  std::int32_t codebooks = 0, streams = 0, densities = 0;
  if (!read32(magic) || magic != 0x11223344u || !read32(codebooks) || !read32(streams) ||
      !read32(densities) || codebooks <= 0 || streams <= 0 || streams > 8 || densities <= 0) {
    return std::nullopt;
  }
  std::vector<std::int32_t> shape = {codebooks, streams, densities};
  std::int64_t length = 0;
  for (std::int32_t i = 0; i < streams; ++i) {
    std::int32_t width = 0;
    if (!read32(width) || width <= 0 || width > 1000) return std::nullopt;
    shape.push_back(width);
    length += width;
  }
  std::uint32_t count = 0;
  if (!read32(count) || std::int64_t{count} != std::int64_t{codebooks} * densities * length) {
    return std::nullopt;
  }
  const std::int64_t expected =
      static_cast<std::int64_t>(in.tellg()) + std::int64_t{count} * 4 + (checksum ? 4 : 0);
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || static_cast<std::int64_t>(size) != expected) return std::nullopt;
  return shape;
}

std::string lowerTag(const Locale& locale) {
  std::string tag = identifier(locale);
  std::transform(tag.begin(), tag.end(), tag.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tag;
}

}  // namespace

const std::vector<Locale>& supportedLocales() {
  // The languages CMU Sphinx publishes continuous acoustic models for.
  static const std::vector<Locale> locales = {
      {"de", "DE"}, {"el", "GR"}, {"en", "US"}, {"en", "IN"}, {"es", "ES"}, {"fr", "FR"},
      {"hi", "IN"}, {"it", "IT"}, {"nl", "NL"}, {"pt", "BR"}, {"ru", "RU"}, {"zh", "CN"},
  };
  return locales;
}

std::optional<Locale> equivalentSupportedLocale(const Locale& locale) {
  const auto& all = supportedLocales();
  if (const auto exact = std::find(all.begin(), all.end(), locale); exact != all.end()) {
    return *exact;
  }
  const auto sameLanguage = std::find_if(
      all.begin(), all.end(), [&](const Locale& l) { return l.language == locale.language; });
  if (sameLanguage != all.end()) return *sameLanguage;
  return std::nullopt;
}

std::optional<ModelFiles> installedModel(const std::string& root, const Locale& locale) {
  const auto& all = supportedLocales();
  if (std::find(all.begin(), all.end(), locale) == all.end()) return std::nullopt;
  const std::string tag = lowerTag(locale);
  const fs::path dir = fs::path(root) / tag;
  std::error_code ec;
  const auto isFile = [&](const fs::path& p) { return fs::is_regular_file(p, ec); };

  ModelFiles files;
  files.acousticModel = (dir / tag).string();
  files.languageModel = (dir / (tag + ".lm.bin")).string();
  if (!isFile(dir / tag / "mdef") || !isFile(files.languageModel)) return std::nullopt;
  for (const fs::path& dictionary : {dir / ("cmudict-" + tag + ".dict"), dir / (tag + ".dict")}) {
    if (isFile(dictionary)) {
      files.dictionary = dictionary.string();
      return files;
    }
  }
  return std::nullopt;
}

std::optional<NoiseAdaptation> installedNoiseAdaptation(const std::string& root, const Locale& locale,
                                              const ModelFiles& model) {
  const fs::path dir = fs::path(root) / lowerTag(locale);
  NoiseAdaptation found{(dir / "means").string(), "", (dir / "identity.mllr").string()};
  std::error_code ec;
  if (!fs::is_regular_file(found.identity, ec)) return std::nullopt;
  const auto shape = gaussianShape(found.means);
  if (!shape || shape != gaussianShape(fs::path(model.acousticModel) / "means")) {
    return std::nullopt;
  }
  if (fs::exists(dir / "variances", ec)) {
    found.variances = (dir / "variances").string();
    const auto variances = gaussianShape(found.variances);
    if (!variances || variances != gaussianShape(fs::path(model.acousticModel) / "variances")) {
      return std::nullopt;
    }
  }
  return found;
}

std::vector<Locale> installedLocales(const std::string& root) {
  std::vector<Locale> installed;
  for (const Locale& locale : supportedLocales()) {
    if (installedModel(root, locale)) installed.push_back(locale);
  }
  return installed;
}

}  // namespace platform::speech
