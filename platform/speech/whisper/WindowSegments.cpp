/*
 * Splits one window's decoded tokens into timed segments at adjacent timestamp pairs, and works
 * out how many mel frames the window has used up.
 */
#include "platform/speech/whisper/WindowSegments.h"

namespace platform::speech::whisper {

WindowCut cutWindow(std::span<const int> tokens, const Tokenizer& tokenizer, int frames) {
  WindowCut cut;
  const std::size_t n = tokens.size();
  auto isTimestamp = [&](std::size_t k) { return tokenizer.isTimestamp(tokens[k]); };
  cut.endsOnSingleTimestamp = n >= 2 && !isTimestamp(n - 2) && isTimestamp(n - 1);

  std::vector<std::size_t> cuts;  // where a segment ends: after the first of a pair
  for (std::size_t k = 1; k < n; ++k) {
    // k is the second of the pair, so the first timestamp closes the segment ending before k.
    if (isTimestamp(k - 1) && isTimestamp(k)) cuts.push_back(k);
  }
  cut.consumedFrames = frames;

  if (cuts.empty()) {
    double duration = frames * 0.01;
    // Scans backward for the last timestamp. A bare timestampBegin leaves the full window length.
    for (std::size_t k = n; k-- > 0;) {
      if (isTimestamp(k)) {
        if (tokens[k] != tokenizer.special().timestampBegin) duration = tokenizer.timestampSeconds(tokens[k]);
        break;
      }
    }
    cut.segments.push_back({0.0, duration, 0, n});
    return cut;
  }

  // Makes the text after the last pair its own segment.
  if (cut.endsOnSingleTimestamp) cuts.push_back(n);
  std::size_t from = 0;
  for (const std::size_t to : cuts) {
    const int opening = tokens[from];
    const int closing = tokens[to - 1];
    cut.segments.push_back({isTimestamp(from) ? tokenizer.timestampSeconds(opening) : 0.0,
                            tokenizer.timestampSeconds(closing), from, to - from});
    from = to;
  }
  if (!cut.endsOnSingleTimestamp) {
    // Two frames a timestamp step; always forward, never past the window.
    const int last = static_cast<int>(tokenizer.timestampSeconds(tokens[from - 1]) * 100 + 0.5);
    // A timestamp of 12.34 s gives 1234 frames. Zero, or frames beyond the window, leave the whole
    // window consumed.
    if (last > 0 && last < frames) cut.consumedFrames = last;
  }
  return cut;
}

}  // namespace platform::speech::whisper
