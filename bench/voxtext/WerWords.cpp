/*
 * Splits text into words for a word error rate. The whole text is first normalised and
 * case-folded. Each code point is then classed and either appended to the current word, held as a
 * pending apostrophe, used to end the word, or dropped. An apostrophe is written as ' only when a
 * word character both comes before and after it, so quotes around a word vanish.
 */
#include "WerWords.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>

namespace bench {
namespace {

enum class Kind { WordCharacter, Apostrophe, Separator, Dropped };

bool isApostrophe(UChar32 c) {
  // The ASCII apostrophe, left and right single quotation marks, modifier letter apostrophe and
  // fullwidth apostrophe.
  return c == 0x27 || c == 0x2018 || c == 0x2019 || c == 0x02BC || c == 0xFF07;
}

Kind kindOf(UChar32 c) {
  if (isApostrophe(c)) return Kind::Apostrophe;
  // Tested before the category switch, because space separators would otherwise fall to the
  // default and be dropped instead of splitting words.
  if (u_isUWhiteSpace(c)) return Kind::Separator;
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
      return Kind::WordCharacter;
    case U_DASH_PUNCTUATION:
      return Kind::Separator;
    default:
      return Kind::Dropped;
  }
}

// NFKC_Casefold; on an ICU failure, simple case folding of the text as it is.
icu::UnicodeString folded(std::string_view utf8) {
  const auto length = static_cast<int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), length));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkcCf = icu::Normalizer2::getNFKCCasefoldInstance(status);
  if (U_SUCCESS(status)) {
    icu::UnicodeString out = nfkcCf->normalize(text, status);
    if (U_SUCCESS(status)) return out;
  }
  return text.foldCase(U_FOLD_CASE_DEFAULT);
}

void append(std::string& word, UChar32 c) {
  icu::UnicodeString(c).toUTF8String(word);
}

}  // namespace

std::vector<std::string> werWords(std::string_view utf8) {
  const icu::UnicodeString text = folded(utf8);
  std::vector<std::string> words;
  std::string word;
  bool apostropheWaiting = false;  // seen after a word character, kept if one follows
  auto finish = [&] {
    if (!word.empty()) words.push_back(word);
    word.clear();
    apostropheWaiting = false;
  };
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    UChar32 c = text.char32At(i);
    // Folding has already run, so an uppercase Ё reaches here as ё.
    if (c == 0x0451) c = 0x0435;  // ё → е
    switch (kindOf(c)) {
      case Kind::WordCharacter:
        if (apostropheWaiting) word += '\'';
        apostropheWaiting = false;
        append(word, c);
        break;
      case Kind::Apostrophe:
        // An apostrophe at a word's start is never kept, because word is still empty.
        apostropheWaiting = !word.empty();
        break;
      case Kind::Separator:
        finish();
        break;
      case Kind::Dropped:
        // A dropped character joins the pieces around it ("U.S." becomes "us") but cancels a
        // waiting apostrophe.
        apostropheWaiting = false;
        break;
    }
  }
  finish();
  return words;
}

}  // namespace bench
