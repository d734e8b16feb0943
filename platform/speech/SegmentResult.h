#pragma once

#include "Result.h"
#include "SpeechService.h"
#include "platform/speech/whisper/Transcription.h"

namespace platform::speech {

// One decoded segment as a final result: a run per word, carrying its time
// range and its probability as the confidence (as `options` ask), and
// between words plain runs of the text that separates them (a space, or
// nothing before "'ufficio"), so the runs spell the decoded text exactly.
Result resultOf(const whisper::Segment& segment, const TranscriberOptions& options);

}  // namespace platform::speech
