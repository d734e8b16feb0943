#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bench {

// The words of a text as a word error rate compares them, in any language:
// NFKC with case folding (so "Straße" and "STRASSE" agree), letters, marks and
// digits kept, apostrophes kept inside a word (’ and ʼ written '), hyphens,
// dashes and white space splitting words, every other character dropped.
// Russian ё is written е, as most Russian text writes it. Ill-formed UTF-8
// counts as U+FFFD, which is dropped.
std::vector<std::string> werWords(std::string_view utf8);

}  // namespace bench
