/*
 * Counts letters by Unicode script in both texts: the reference's commonest script becomes
 * `result.script`, and the hypothesis's letters in that script, over all its counted letters,
 * become `result.share`. Each early return leaves any field not yet set at its default.
 */
#include "ScriptShare.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <climits>
#include <map>

namespace bench {
namespace {

// Letters per script; ill-formed bytes are skipped.
std::map<UScriptCode, std::size_t> lettersPerScript(std::string_view utf8) {
  std::map<UScriptCode, std::size_t> counts;
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  // ICU indexes with int32_t, so any bytes past INT32_MAX are not counted.
  const auto length = static_cast<int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT gives a negative c for ill-formed bytes; digits and punctuation are not alphabetic
    // and are skipped too.
    if (c < 0 || !u_isalpha(c)) continue;
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    // Common and Inherited letters belong to no single script and are left out of every count.
    if (U_SUCCESS(status) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED) {
      ++counts[script];
    }
  }
  return counts;
}

}  // namespace

ScriptShare scriptShare(std::string_view reference, std::string_view hypothesis) {
  ScriptShare result;
  const auto spoken = lettersPerScript(reference);
  UScriptCode main = USCRIPT_INVALID_CODE;
  std::size_t most = 0;
  for (const auto& [script, count] : spoken) {
    // Strict > keeps the first script in map order on a tie, that is, the lowest UScriptCode.
    if (count > most) {
      main = script;
      most = count;
    }
  }
  if (main == USCRIPT_INVALID_CODE) return result;
  result.script = uscript_getShortName(main);
  const auto written = lettersPerScript(hypothesis);
  std::size_t all = 0;
  for (const auto& [script, count] : written) all += count;
  if (all == 0) return result;
  const auto in = written.find(main);
  result.share = double(in == written.end() ? 0 : in->second) / double(all);
  return result;
}

}  // namespace bench
