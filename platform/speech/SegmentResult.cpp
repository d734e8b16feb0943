/*
 * Turns one decoded segment into a Result whose runs spell the segment's text exactly. Each word
 * is sought in the text from where the previous word ended, and the text skipped over becomes a
 * plain run. The word's run then takes the confidence and time range that the options ask for.
 */
#include "SegmentResult.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace platform::speech {
namespace {

time::MediaTime fromSeconds(double seconds) {
  // NaN or infinite seconds give an invalid time instead of being rounded.
  if (!std::isfinite(seconds)) return time::MediaTime::invalid();
  // Rounds to whole milliseconds, for example 1.3 s becomes 1300/1000.
  return time::MediaTime::make(std::llround(seconds * 1000.0), 1000);
}

time::MediaTimeRange rangeOf(double start, double end) {
  // The range is a start and a duration; an end before the start gives a zero duration rather than
  // a negative one.
  return time::MediaTimeRange{fromSeconds(start), fromSeconds(std::max(0.0, end - start))};
}

}  // namespace

Result resultOf(const whisper::Segment& segment, const TranscriberOptions& options) {
  const bool times = options.attributeOptions.contains(AttributeOption::AudioTimeRange);
  const bool confidences =
      options.attributeOptions.contains(AttributeOption::TranscriptionConfidence);
  Result result;
  result.range = rangeOf(segment.start, segment.end);
  const std::string& text = segment.text;
  std::size_t at = 0;
  for (const whisper::Word& word : segment.words) {
    if (word.text.empty()) continue;
    // The search starts at `at`, so a repeated word matches its next occurrence, never an earlier
    // one.
    const std::size_t found = text.find(word.text, at);
    // Not where the text says: keep it, a space from the word before.
    const std::string_view before = found == std::string::npos
                                        ? std::string_view(result.text.runs.empty() ? "" : " ")
                                        : std::string_view(text).substr(at, found - at);
    // A word that is not found leaves `at` where it was, so later words are still sought from the
    // last match.
    if (found != std::string::npos) at = found + word.text.size();
    if (!before.empty()) {
      result.text.runs.push_back(Run{std::string(before), std::nullopt, std::nullopt});
    }
    Run run{word.text, std::nullopt, std::nullopt};
    if (confidences) run.confidence = std::clamp(word.probability, 0.0, 1.0);
    if (times) run.timeRange = rangeOf(word.start, word.end);
    result.text.runs.push_back(std::move(run));
  }
  // Text after the last matched word, such as " ..." in "Hello ...", ends the runs.
  if (at < text.size() && !result.text.runs.empty()) {
    result.text.runs.push_back(Run{text.substr(at), std::nullopt, std::nullopt});
  }
  // Text the word alignment did not cover keeps no attributes.
  if (result.text.runs.empty()) result.text.runs.push_back(Run{text, std::nullopt, std::nullopt});
  return result;
}

}  // namespace platform::speech
