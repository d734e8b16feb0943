#pragma once

#include <span>
#include <vector>

#include "Tokenizer.h"

namespace platform::speech::whisper {

// A stretch of one window's decoded tokens between two timestamps.
struct TokenSegment {
  double start = 0;  // seconds from the window's start
  double end = 0;
  std::size_t first = 0;  // its tokens: [first, first + count) of the window's
  std::size_t count = 0;
};

// A window's tokens cut into segments, and how much of the window they
// account for.
struct WindowCut {
  std::vector<TokenSegment> segments;
  int consumedFrames = 0;  // mel frames (10 ms) after which the next window starts
  bool endsOnSingleTimestamp = false;
};

// Cuts a window's tokens (<|endoftext|> not among them) where two
// timestamps meet. When the text ends on a closed pair, the speech after it
// was cut off by the window's end: the next window starts at that
// timestamp. When it ends on a single timestamp, or has no pair, the whole
// window (`frames` frames of audio) is done; without a pair the text is one
// segment up to its last timestamp or the window's end.
WindowCut cutWindow(std::span<const int> tokens, const Tokenizer& tokenizer, int frames);

}  // namespace platform::speech::whisper
