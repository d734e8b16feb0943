#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Network.h"

namespace platform::speech::whisper {

// One recognised word: its text as decoded (leading space dropped,
// punctuation kept on the word it follows or precedes), its place in the
// audio in seconds from the start of the recording, and the mean probability
// of its tokens.
struct Word {
  std::string text;
  double start = 0;
  double end = 0;
  double probability = 0;
};

// One decoded segment, with the words of its text.
struct Segment {
  std::string text;
  double start = 0;
  double end = 0;
  std::vector<Word> words;
};

struct TranscribeSettings {
  std::string language = "en";  // a code of the model's languages; decoding stays in it
  // Show the decoder the text of the window before as context. Off: it
  // did not lower the word error rate measured, and it carried the last
  // sentence's words into the noise after it.
  bool conditionOnPreviousText = false;
  // Beams searched side by side at temperature 0 when the greedy text is
  // unsure (1: never). Five beams kept about a third of the words greedy
  // decoding lost in loud noise.
  int beamSize = 5;
  // Samples drawn per window at each temperature above 0, the likeliest kept.
  int bestOf = 5;
  // Time each word from the cross-attention; without, words are left empty.
  bool wordTimes = true;
};

// Transcribes a recording pushed in pieces of 16 kHz mono samples, window by
// window, handing each finished segment on as soon as it is final. Memory
// stays flat in the recording's length.
class StreamingTranscriber {
 public:
  using SegmentHandler = std::function<void(Segment)>;

  StreamingTranscriber(const Network& network, TranscribeSettings settings,
                       SegmentHandler onSegment);
  ~StreamingTranscriber();

  void push(std::span<const float> samples);
  // Transcribes what is left; no push after it.
  void finish();

  // Why transcription stopped early: the language is not the model's, or a
  // window could not be decoded. Empty while all is well; once set, pushed
  // samples are dropped.
  const std::string& failure() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::speech::whisper
