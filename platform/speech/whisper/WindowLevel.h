#pragma once

#include <span>

namespace platform::speech::whisper {

// Below this peak a window holds nothing anyone could hear as speech: it is
// not worth the network's time (a long pause, digital silence, a muted
// stretch).
inline constexpr double kQuietPeakDb = -60.0;

// The loudest sample's level in dBFS; minus infinity for digital silence or
// no samples.
double peakLevel(std::span<const float> samples);

// Where the sound of a word begins, in seconds from the start of `samples`
// (16 kHz): the first 10 ms frame between `start` and `end` whose level comes
// within 20 dB of the loudest frame there, or the first such frame after the
// last pause (150 ms below that) when sound follows it. The cross-attention
// places the first word after a pause too early (at the window's start when
// the speech starts later, or at the end of the word before); its energy
// does not. `start` when nothing stands out.
double wordOnset(std::span<const float> samples, double start, double end);

}  // namespace platform::speech::whisper
