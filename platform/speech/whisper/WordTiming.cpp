/*
 * Turns a decoded window into timed words and settles segment times with them. timeWords splits
 * the text tokens as the tokenizer does and times each word from 20 ms start positions.
 * mergePunctuation then folds marks into neighbouring words, moving text and tokens but never
 * times, so emptied words stay in place with no tokens. medianWordDuration feeds both
 * shortenWordsAtSentenceEnds and placeWords. placeWords hands words to segments by counting
 * tokens, and that count still matches after merging because tokens are moved, not dropped.
 */
#include "platform/speech/whisper/WordTiming.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace platform::speech::whisper {
namespace {

// isMarks matches these sets as substrings, so a word made of several marks matches only when they
// stand side by side, in this order, within the set.
constexpr std::string_view kOpening = "\"'\xE2\x80\x9C\xC2\xBF([{-";  // "'“¿([{-
constexpr std::string_view kClosing =
    "\"'.\xE3\x80\x82,\xEF\xBC\x8C!\xEF\xBC\x81?\xEF\xBC\x9F:\xEF\xBC\x9A\xE2\x80\x9D)]}\xE3\x80\x81";
constexpr std::string_view kSentenceEnds = ".\xE3\x80\x82!\xEF\xBC\x81?\xEF\xBC\x9F";  // .。!！?？

// Whether `text` is a non-empty run of `marks` as they are written there
// (a mark or neighbouring marks).
bool isMarks(std::string_view text, std::string_view marks) {
  return !text.empty() && marks.find(text) != std::string_view::npos;
}

// Trims only ASCII spaces at either end; other whitespace stays.
std::string_view withoutSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Rounds to the nearest 10 ms, e.g. 10.236 s becomes 10.24 s.
double rounded(double seconds) { return std::round(seconds * 100) / 100; }

}  // namespace

std::vector<TimedWord> timeWords(const Tokenizer& tokenizer, std::span<const int> textTokens,
                                 std::span<const float> probabilities,
                                 std::span<const int> startPositions, const std::string& language) {
  // Needs one probability per token and one start position more than there are tokens, the last
  // being <|endoftext|>'s; any other lengths, or no tokens at all, give no words.
  if (textTokens.empty() || startPositions.size() != textTokens.size() + 1 ||
      probabilities.size() != textTokens.size()) {
    return {};
  }
  std::vector<int> tokens(textTokens.begin(), textTokens.end());
  // Appending <|endoftext|> lets the tokenizer split the whole decoded sequence; the piece holding
  // it runs past textTokens and ends the loop below.
  tokens.push_back(tokenizer.special().eot);
  const std::vector<WordTokens> split = tokenizer.splitToWords(tokens, language);

  std::vector<TimedWord> words;
  std::size_t first = 0;
  for (const WordTokens& piece : split) {
    // The word covers tokens [first, next), and its end is the start position of the token after
    // it, which for the last word is <|endoftext|>'s; e.g. positions 10 and 20 followed by 30 give
    // 0.2 s to 0.6 s.
    const std::size_t next = first + piece.tokens.size();
    if (next > textTokens.size()) break;  // the <|endoftext|> word
    TimedWord word;
    word.text = piece.text;
    word.tokens = piece.tokens;
    word.start = startPositions[first] * 0.02;
    word.end = startPositions[next] * 0.02;
    double sum = 0;
    for (std::size_t k = first; k < next; ++k) sum += probabilities[k];
    // A plain mean over the word's tokens: 0.5 and 0.9 give 0.7.
    word.probability = sum / static_cast<double>(next - first);
    words.push_back(std::move(word));
    first = next;
  }
  return words;
}

// A word that absorbs others keeps its own start and end; an emptied word keeps its times but
// loses its text and tokens, so the vector keeps its length.
void mergePunctuation(std::vector<TimedWord>& words) {
  if (words.size() < 2) return;
  // Opening marks, from the end, so a run of them joins the word after all.
  for (std::size_t k = words.size() - 1, following = words.size() - 1; k-- > 0;) {
    TimedWord& previous = words[k];
    TimedWord& next = words[following];
    const std::string_view mark = withoutSpaces(previous.text);
    // Only a word with a leading space counts here, and a word made of spaces alone is moved
    // forward too.
    if (!previous.text.empty() && previous.text.front() == ' ' &&
        (mark.empty() || isMarks(mark, kOpening))) {
      next.text = previous.text + next.text;
      next.tokens.insert(next.tokens.begin(), previous.tokens.begin(), previous.tokens.end());
      previous.text.clear();
      previous.tokens.clear();
    } else {
      following = k;
    }
  }
  // Closing marks, from the start, so a run of them joins the word before.
  for (std::size_t previousIndex = 0, k = 1; k < words.size(); ++k) {
    TimedWord& previous = words[previousIndex];
    TimedWord& next = words[k];
    const bool endsWithSpace = !previous.text.empty() && previous.text.back() == ' ';
    // (A word emptied above stays behind its word, out of the way.)
    if (!endsWithSpace && (next.text.empty() || isMarks(next.text, kClosing))) {
      previous.text += next.text;
      previous.tokens.insert(previous.tokens.end(), next.tokens.begin(), next.tokens.end());
      next.text.clear();
      next.tokens.clear();
    } else {
      previousIndex = k;
    }
  }
}

// Trailing ASCII quotes and closing brackets are stripped first, so "Wow!)" is judged by its "!".
bool endsSentence(std::string_view word) {
  while (!word.empty() && std::string_view("\"')]").find(word.back()) != std::string_view::npos) {
    word.remove_suffix(1);
  }
  // Back over UTF-8 continuation bytes to the last character's first byte.
  std::size_t last = word.empty() ? 0 : word.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(word[last]) & 0xC0) == 0x80) --last;
  // This also covers a word that stripping emptied and a one-character word, so "." and "\")" give
  // false.
  if (last == 0) return false;  // a mark alone is no word
  const std::string_view mark = word.substr(last);
  // The whole last character is compared, so a multi-byte mark matches only as its complete byte
  // sequence; "3.5" ends in "5" and gives false.
  return isMarks(mark, kSentenceEnds) || mark == "\xE2\x80\xA6";  // or …
}

// Zero-length words are left out; with none left it returns 0, which makes
// shortenWordsAtSentenceEnds change nothing.
double medianWordDuration(const std::vector<TimedWord>& words) {
  std::vector<double> durations;
  for (const TimedWord& word : words) {
    if (word.end - word.start != 0) durations.push_back(word.end - word.start);
  }
  if (durations.empty()) return 0;
  std::sort(durations.begin(), durations.end());
  const std::size_t n = durations.size();
  // An even count averages the two middle values, e.g. 0.1, 0.1, 0.4, 0.4 gives 0.25; the result
  // is then capped at 0.7 s.
  const double median = n % 2 == 1 ? durations[n / 2] : (durations[n / 2 - 1] + durations[n / 2]) / 2;
  return std::min(0.7, median);
}

void shortenWordsAtSentenceEnds(std::vector<TimedWord>& words, double medianDuration) {
  const double longest = medianDuration * 2;
  if (medianDuration <= 0) return;
  // Starts at 1 so that words[k - 1] exists, so the first word is never shortened; with median
  // 0.3, a "." from 0.6 to 1.6 ends at 1.2, and the word after it, 1.6 to 2.8, starts at 2.2.
  for (std::size_t k = 1; k < words.size(); ++k) {
    if (words[k].end - words[k].start <= longest) continue;
    if (isMarks(words[k].text, kSentenceEnds)) {
      words[k].end = words[k].start + longest;
    } else if (isMarks(words[k - 1].text, kSentenceEnds)) {
      words[k].start = words[k].end - longest;
    }
  }
}

void placeWords(std::vector<Segment>& segments, std::span<const std::size_t> textTokens,
                const std::vector<TimedWord>& words, double offset, double medianDuration,
                double& lastSpeech) {
  const double longest = medianDuration * 2;
  // `next` runs across all segments, so words are handed out in order and each goes to one segment
  // only.
  std::size_t next = 0;
  for (std::size_t s = 0; s < segments.size() && s < textTokens.size(); ++s) {
    Segment& segment = segments[s];
    std::vector<Word>& out = segment.words;
    std::size_t taken = 0;
    // A segment takes words until its token count is reached; a word that passes the count stays
    // whole in this segment, and emptied words add zero tokens.
    while (next < words.size() && taken < textTokens[s]) {
      const TimedWord& word = words[next];
      const std::string_view text = withoutSpaces(word.text);
      if (!text.empty()) {
        out.push_back({std::string(text), rounded(offset + word.start),
                       rounded(offset + word.end), word.probability});
      }
      taken += word.tokens.size();
      ++next;
    }
    // A segment that got no text keeps its times and does not move lastSpeech.
    if (out.empty()) continue;

    // After a pause the first words tend to take some of it: no longer
    // than twice the median.
    if (out[0].end - lastSpeech > medianDuration * 4 &&
        (out[0].end - out[0].start > longest ||
         (out.size() > 1 && out[1].end - out[0].start > longest * 2))) {
      if (out.size() > 1 && out[1].end - out[1].start > longest) {
        const double boundary = std::max(out[1].end / 2, out[1].end - longest);
        out[0].end = out[1].start = boundary;
      }
      out[0].start = std::max(0.0, out[0].end - longest);
    }
    // A first word starting well before the segment's own start keeps to it.
    if (segment.start < out[0].end && segment.start - 0.5 > out[0].start) {
      out[0].start = std::max(0.0, std::min(out[0].end - medianDuration, segment.start));
    } else {
      segment.start = out[0].start;
    }
    // A last word ending well after the segment's own end keeps to it.
    if (segment.end > out.back().start && segment.end + 0.5 < out.back().end) {
      out.back().end = std::max(out.back().start + medianDuration, segment.end);
    } else {
      segment.end = out.back().end;
    }
    // The next segment's pause test measures from here.
    lastSpeech = segment.end;
  }
}

}  // namespace platform::speech::whisper
