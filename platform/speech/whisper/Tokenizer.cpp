#include "platform/speech/whisper/Tokenizer.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace platform::speech::whisper {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The languages whose words are not separated by spaces.
bool writtenWithoutSpaces(const std::string& language) {
  static constexpr std::string_view kLanguages[] = {"zh", "ja", "th", "lo", "my", "yue"};
  return std::find(std::begin(kLanguages), std::end(kLanguages), language) !=
         std::end(kLanguages);
}

bool isContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The length of the character starting at `at`: a well-formed UTF-8
// sequence, or, when it is not one, the bytes that started one and broke off
// (at least one byte). `valid` says which.
std::size_t characterLength(std::string_view bytes, std::size_t at, bool& valid) {
  const auto lead = static_cast<std::uint8_t>(bytes[at]);
  valid = false;
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead < 0x80) {
    valid = true;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  std::size_t taken = 1;
  while (taken < length && at + taken < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[at + taken]);
    const bool fits = taken == 1 ? (byte >= low && byte <= high) : isContinuation(byte);
    if (!fits) break;
    ++taken;
  }
  valid = taken == length;
  return taken;
}

bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Whether `text` (trimmed) is a run of ASCII punctuation as the reference
// tokenizer tests it: a piece of its punctuation string, the empty text
// included.
bool isPunctuation(std::string_view text) {
  static constexpr std::string_view kPunctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  return kPunctuation.find(trimmed(text)) != std::string_view::npos;
}

}  // namespace

std::string validUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    bool valid = false;
    const std::size_t length = characterLength(bytes, at, valid);
    if (valid) {
      out.append(bytes, at, length);
    } else {
      out.append(kReplacement);
    }
    at += length;
  }
  return out;
}

Tokenizer::Tokenizer(const ModelFile& model)
    : tokens_(model.tokens), languages_(model.languages), special_(model.special) {
  const auto text = std::min<std::size_t>(tokens_.size(), static_cast<std::size_t>(std::max(special_.eot, 0)));
  for (std::size_t token = 0; token < text; ++token) {
    if (tokens_[token] == " ") {
      space_ = static_cast<int>(token);
      break;
    }
  }
}

std::optional<int> Tokenizer::languageToken(const std::string& code) const {
  for (const Language& language : languages_) {
    if (language.code == code) return language.token;
  }
  return std::nullopt;
}

std::vector<int> Tokenizer::startSequence(int languageToken, bool timestamps) const {
  std::vector<int> sequence{special_.sot, languageToken, special_.transcribe};
  if (!timestamps) sequence.push_back(special_.noTimestamps);
  return sequence;
}

double Tokenizer::timestampSeconds(int token) const {
  return (token - special_.timestampBegin) * 0.02;
}

std::string Tokenizer::bytes(std::span<const int> tokens) const {
  std::string out;
  for (const int token : tokens) {
    if (token >= 0 && token < vocabularySize()) out += tokens_[static_cast<std::size_t>(token)];
  }
  return out;
}

std::string Tokenizer::text(std::span<const int> tokens) const {
  std::string out;
  for (const int token : tokens) {
    if (isText(token) && token < vocabularySize()) out += tokens_[static_cast<std::size_t>(token)];
  }
  return validUtf8(out);
}

std::vector<WordTokens> Tokenizer::splitOnCharacters(std::span<const int> tokens) const {
  // Where the characters of all the tokens' bytes end: a group may end
  // after a token only there, so a character split over tokens stays whole,
  // and bytes that are not UTF-8 end a group as soon as they are complete.
  const std::string all = bytes(tokens);
  std::vector<bool> characterEnds(all.size() + 1, false);
  characterEnds[0] = true;
  for (std::size_t at = 0; at < all.size();) {
    bool valid = false;
    at += characterLength(all, at, valid);
    characterEnds[at] = true;
  }

  std::vector<WordTokens> groups;
  std::vector<int> current;
  std::size_t start = 0;
  std::size_t end = 0;
  for (const int token : tokens) {
    current.push_back(token);
    if (token >= 0 && token < vocabularySize()) end += tokens_[static_cast<std::size_t>(token)].size();
    if (characterEnds[end]) {
      groups.push_back({validUtf8(all.substr(start, end - start)), std::move(current)});
      current.clear();
      start = end;
    }
  }
  // Every token's bytes end inside `all`, and `all` ends a character, so the
  // last token always closes its group; nothing is left in `current`.
  return groups;
}

std::vector<WordTokens> Tokenizer::splitToWords(std::span<const int> tokens,
                                                const std::string& language) const {
  std::vector<WordTokens> pieces = splitOnCharacters(tokens);
  if (writtenWithoutSpaces(language)) return pieces;

  std::vector<WordTokens> words;
  for (WordTokens& piece : pieces) {
    const bool special = piece.tokens.front() >= special_.eot;
    const bool withSpace = !piece.text.empty() && piece.text.front() == ' ';
    // An apostrophe with no space before it is inside a word (don't,
    // dall'ufficio), or closes a quotation with the word before.
    const bool apostrophe = piece.text == "'" || piece.text == "\xE2\x80\x99";
    if (words.empty() || special || withSpace || (isPunctuation(piece.text) && !apostrophe)) {
      words.push_back(std::move(piece));
    } else {
      words.back().text += piece.text;
      words.back().tokens.insert(words.back().tokens.end(), piece.tokens.begin(),
                                 piece.tokens.end());
    }
  }
  return words;
}

}  // namespace platform::speech::whisper
