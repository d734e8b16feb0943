#pragma once

#include <string>

namespace platform::speech::whisper {

// How far zlib shrinks `text`: its length over its compressed length. Text
// that repeats itself ("the the the ...") compresses far better than
// speech, so a high ratio marks a decoder caught in a loop. 0 for no text.
double compressionRatio(const std::string& text);

}  // namespace platform::speech::whisper
