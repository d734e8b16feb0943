#pragma once

#include <span>
#include <string>

#include "Decoding.h"

namespace platform::speech::whisper {

// The temperatures a window is decoded at, in turn, until its text passes.
inline constexpr float kFallbackTemperatures[] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
// Text this repetitive is a loop (zlib's ratio).
inline constexpr double kCompressionRatioLimit = 2.4;
// What the decoder loops on out of noise and music compresses 9 to 18 times
// (zlib); a phone menu's prompts, real speech repeating itself, under 3.
inline constexpr double kHardLoopCompressionRatio = 4.0;
// Greedy text less likely than this (mean log probability a token) is
// searched again with beams. Clear speech decodes at -0.07 to -0.19 a
// window, speech in pink noise at 10 dB SNR at -0.25 to -0.34, where beams
// keep about a third of the words greedy decoding loses (three voices and two
// texts); beams are slow, and on clear speech they changed nothing.
inline constexpr double kUnsureLogprob = -0.22;
// Text this unlikely (mean log probability a token) is a guess.
inline constexpr double kLogprobLimit = -1.0;
// Above this no-speech probability, text that loops or is unsure is silence.
inline constexpr double kNoSpeechLimit = 0.6;
// Text sampled hotter than this is no context for the next window.
inline constexpr float kPromptResetTemperature = 0.5f;

// The mean probability of the window's text tokens (0 without any).
double meanTextProbability(const DecodedWindow& window, const Tokenizer& tokenizer);

// Whether the window's text is neither a loop nor a guess.
bool passesChecks(const DecodedWindow& window);

// Whether the decoding says nothing was said: no speech is likely, and the
// text is unsure (the model's own rule), or, as the decoder writes out of
// silence, noise or music, a hard loop ("I'm going to the next station. I'm
// going to ...", far past the fallback's limit) or a short word it hardly
// believes ("you").
bool heardNothing(const DecodedWindow& window, const Tokenizer& tokenizer);

// Whether the last try, when no temperature passed, is a guess to drop:
// its words mostly unlikely ("There's four." out of music, "you you you" as
// noise fades).
bool isGuess(const DecodedWindow& lastTry, const Tokenizer& tokenizer);

// Whether a window that failed only for repeating itself is speech the model
// is sure of: likely text (mean log probability above the limit, most words
// likely) that repeats itself as speech can, not as the decoder's loops do.
// A phone menu says "press one ... press two" and compresses like a loop.
bool isSureRepetition(const DecodedWindow& window, const Tokenizer& tokenizer);

// Whether a segment's text has a letter or a digit of any script: text of
// marks alone (" .", "♪", "…") is no speech.
bool hasWords(const std::string& text);

}  // namespace platform::speech::whisper
