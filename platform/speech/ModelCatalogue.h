#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Locale.h"

namespace platform::speech {

// The recogniser's model file, as the package installs it under
// share/voxtext/speech.
inline constexpr const char* kModelFileName = "whisper-base.vxw";

// share/voxtext/speech/whisper-base.vxw beside the directory of the running
// program: /usr/share/... for /usr/bin/voxtext, and where a build puts it
// beside its programs. "" when the program's own path cannot be read.
std::string defaultModelPath();

// The languages of the recogniser's model family, by the codes the model uses,
// in its order.
const std::vector<std::string>& modelLanguages();

// The model's code for the locale's language ("nb" is "no" to the model, "jv"
// is "jw"); none when the model does not know the language.
std::optional<std::string> modelLanguage(const Locale& locale);

// The supported locale equivalent to `locale`: the locale itself, region and
// all, when the model knows its language; none otherwise.
std::optional<Locale> equivalentSupportedLocale(const Locale& locale);

// The locales a model whose languages are `installed` (model codes) serves:
// each language bare, and `current` when its language is among them.
std::vector<Locale> installedLocales(const std::vector<std::string>& installed,
                                     const Locale& current);

}  // namespace platform::speech
