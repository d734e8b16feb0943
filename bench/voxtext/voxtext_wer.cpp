// Word error rate of a transcript against the text that was spoken.
//   voxtext_wer REFERENCE.txt HYPOTHESIS
// HYPOTHESIS is voxtext's JSON document (its "text" is compared) or plain
// text. Words are compared as werWords() writes them, in any language. Prints
//   wer=0.0561 errors=50 words=896 substitutions=.. deletions=.. insertions=.. script=Latn:1.00
// where script is the spoken text's writing system and the share of the
// transcript's letters written in it ("-" without letters). Status 1 when a
// file cannot be read or the JSON has no "text" string, 2 on a usage error.
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "ScriptShare.h"
#include "WerWords.h"
#include "WordErrors.h"

namespace {

// Benchmark texts and transcripts are small; anything past this is refused.
constexpr std::streamsize kMaxFileBytes = 64 << 20;

std::optional<std::string> slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(kMaxFileBytes) + 1, '\0');
  in.read(bytes.data(), kMaxFileBytes + 1);
  if (in.bad() || in.gcount() > kMaxFileBytes) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// The transcript's text: the "text" of a JSON document, or the file as it is.
std::optional<std::string> hypothesisText(const std::string& bytes) {
  const auto first = bytes.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || bytes[first] != '{') return bytes;
  const auto document = nlohmann::json::parse(bytes, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  const auto text = document.find("text");
  if (text == document.end() || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: voxtext_wer REFERENCE HYPOTHESIS\n");
    return 2;
  }
  const auto reference = slurp(argv[1]);
  const auto hypothesisFile = slurp(argv[2]);
  if (!reference || !hypothesisFile) {
    std::fprintf(stderr, "voxtext_wer: cannot read %s\n", reference ? argv[2] : argv[1]);
    return 1;
  }
  const auto hypothesis = hypothesisText(*hypothesisFile);
  if (!hypothesis) {
    std::fprintf(stderr, "voxtext_wer: %s is JSON without a \"text\" string\n", argv[2]);
    return 1;
  }
  const bench::WordErrors errors =
      bench::countWordErrors(bench::werWords(*reference), bench::werWords(*hypothesis));
  const bench::ScriptShare script = bench::scriptShare(*reference, *hypothesis);
  char share[16] = "-";
  if (script.share) std::snprintf(share, sizeof share, "%.2f", *script.share);
  std::printf("wer=%.4f errors=%zu words=%zu substitutions=%zu deletions=%zu insertions=%zu "
              "script=%s:%s\n",
              errors.rate(), errors.errors(), errors.referenceWords, errors.substitutions,
              errors.deletions, errors.insertions,
              script.script.empty() ? "-" : script.script.c_str(), share);
  return 0;
}
