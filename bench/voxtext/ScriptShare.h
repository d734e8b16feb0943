#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bench {

// Which writing system a transcript is in, measured against the text that was
// spoken: the reference's commonest script among its letters (Latin,
// Cyrillic, ...) and the share of the hypothesis's letters in that script.
// A transcript of Russian speech written in Latin letters has a share near 0.
struct ScriptShare {
  std::string script;           // ICU's short name, e.g. "Cyrl"; empty without letters
  std::optional<double> share;  // none when the hypothesis has no letters
};

ScriptShare scriptShare(std::string_view reference, std::string_view hypothesis);

}  // namespace bench
