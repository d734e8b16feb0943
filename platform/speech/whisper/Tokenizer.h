#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ModelFile.h"

namespace platform::speech::whisper {

// A run of tokens that reads as one word (or one character, in languages
// written without spaces), with its text as decoded, leading space kept.
struct WordTokens {
  std::string text;
  std::vector<int> tokens;
};

// Token ids to text and back to the few sequences the decoder is started
// with. Reads the token table of a model file, which must outlive it.
class Tokenizer {
 public:
  explicit Tokenizer(const ModelFile& model);

  const SpecialTokens& special() const { return special_; }
  int vocabularySize() const { return static_cast<int>(tokens_.size()); }

  // The token of a language code ("en", "it"), if the model knows it.
  std::optional<int> languageToken(const std::string& code) const;

  // <|startoftranscript|> <|language|> <|transcribe|>, then <|notimestamps|>
  // when the decoder is to write no timestamps. The language must be known.
  std::vector<int> startSequence(int languageToken, bool timestamps) const;

  // The token of a single space, if the table has one.
  std::optional<int> spaceToken() const { return space_; }

  bool isTimestamp(int token) const { return token >= special_.timestampBegin; }
  bool isText(int token) const { return token >= 0 && token < special_.eot; }
  // A timestamp token's time from the window's start: 20 ms a step.
  double timestampSeconds(int token) const;

  // The bytes of the tokens joined (special and timestamp tokens as their
  // names); out-of-range ids contribute nothing.
  std::string bytes(std::span<const int> tokens) const;
  // The text of the text tokens among `tokens` (special and timestamp
  // tokens dropped), as valid UTF-8: byte sequences that are not UTF-8 read
  // as U+FFFD.
  std::string text(std::span<const int> tokens) const;

  // The tokens grouped into words: at spaces and around punctuation, or, for
  // languages written without spaces (zh, ja, th, lo, my, yue), at every
  // whole character. A group never ends inside a character whose bytes
  // are spread over several tokens, nor at an apostrophe with no space
  // before it (dall'ufficio). Special tokens stand alone.
  std::vector<WordTokens> splitToWords(std::span<const int> tokens,
                                       const std::string& language) const;
  // The tokens grouped at the ends of whole characters.
  std::vector<WordTokens> splitOnCharacters(std::span<const int> tokens) const;

 private:
  const std::vector<std::string>& tokens_;
  const std::vector<Language>& languages_;
  SpecialTokens special_;
  std::optional<int> space_;
};

// `bytes` as valid UTF-8: each byte that does not start a well-formed
// sequence becomes U+FFFD.
std::string validUtf8(const std::string& bytes);

}  // namespace platform::speech::whisper
