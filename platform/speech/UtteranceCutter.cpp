/*
 * Splits a float stream into 16-bit utterances, judging frames of sampleRate/100 samples (10 ms)
 * by energy. push buffers samples and completes frames. Until primeFrames_ frames exist, frame
 * only stores their energies; prime then starts the floor at the quietest and replays them through
 * decide. decide runs the speech/pause state and calls emit after a pause, or cutLongUtterance
 * past the length limit. emit and dropBefore then discard the audio before the cut, keeping
 * buffer_, energies_ and cleanedFrames_ aligned from bufferStart_.
 */
#include "UtteranceCutter.h"

#include <algorithm>
#include <cmath>

namespace platform::speech {
namespace {

std::int64_t framesIn(double seconds, int frameLength, int rate) {
  // At 16000 Hz with 160-sample frames, 0.3 s gives 30 frames; a setting of zero still gives one
  // frame.
  return std::max<std::int64_t>(1, std::llround(seconds * rate / frameLength));
}

}  // namespace

std::int16_t toPcm16(float sample) {
  const float clamped = std::clamp(sample, -1.0f, 1.0f);
  // 1.0 becomes 32767 and -1.0 becomes -32767.
  return static_cast<std::int16_t>(std::lround(clamped * 32767.0f));
}

UtteranceCutter::UtteranceCutter(const Settings& settings)
    : settings_(settings),
      frameLength_(std::max(1, settings.sampleRate / 100)),
      floor_(-70.0, settings.floorRiseDbPerSecond * frameLength_ / std::max(1, settings.sampleRate)) {
  const int rate = std::max(1, settings.sampleRate);
  // Every length is a whole number of frames, so cuts fall on frame borders.
  pauseFrames_ = framesIn(settings.pauseSeconds, frameLength_, rate);
  leadSamples_ = framesIn(settings.leadSeconds, frameLength_, rate) * frameLength_;
  trailSamples_ = framesIn(settings.trailSeconds, frameLength_, rate) * frameLength_;
  maxSamples_ = framesIn(settings.maxSeconds, frameLength_, rate) * frameLength_;
  // Capped at one frame under the maximum length; the defaults give min(600, 1999) = 600 frames.
  searchFrames_ = std::min(framesIn(settings.cutSearchSeconds, frameLength_, rate),
                           maxSamples_ / frameLength_ - 1);
  minSpeechFrames_ = framesIn(settings.minSpeechSeconds, frameLength_, rate);
  primeFrames_ = framesIn(settings.primeSeconds, frameLength_, rate);
  partial_.reserve(static_cast<std::size_t>(frameLength_));
}

std::vector<Utterance> UtteranceCutter::push(std::span<const float> samples,
                                             std::span<const float> judged,
                                             std::span<const std::uint8_t> cleaned) {
  std::vector<Utterance> out;
  // `judged` and `cleaned` are used only when their length matches `samples`, so empty spans are
  // ignored.
  const bool apart = judged.size() == samples.size();
  const bool marked = cleaned.size() == samples.size();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    buffer_.push_back(toPcm16(samples[i]));
    partial_.push_back(apart ? judged[i] : samples[i]);
    // A frame counts as cleaned if any one of its samples is marked.
    partialCleaned_ = partialCleaned_ || (marked && cleaned[i] != 0);
    // Frames fill across push calls, so the cuts do not depend on the block size.
    if (partial_.size() == static_cast<std::size_t>(frameLength_)) {
      frame(out);
      partial_.clear();
    }
  }
  return out;
}

std::vector<Utterance> UtteranceCutter::finish() {
  std::vector<Utterance> out;
  // A stream shorter than the priming time is primed with the frames it has.
  if (!primed_) prime(out);
  if (inSpeech_) {
    // Samples of an unfinished frame are in buffer_ but not framed; the trail may reach them but
    // nothing beyond.
    const std::int64_t end = framed_ + static_cast<std::int64_t>(partial_.size());
    emit(std::min(lastSpeechEnd_ + trailSamples_, end), out);
    inSpeech_ = false;
  }
  return out;
}

void UtteranceCutter::frame(std::vector<Utterance>& out) {
  const double energy = frameEnergyDb(partial_);
  energies_.push_back(energy);
  cleanedFrames_.push_back(partialCleaned_);
  partialCleaned_ = false;
  framed_ += frameLength_;
  if (primed_) {
    decide(energy, out);
  } else if (static_cast<std::int64_t>(energies_.size()) >= primeFrames_) {
    prime(out);
  }
}

void UtteranceCutter::prime(std::vector<Utterance>& out) {
  // Nothing was dropped yet: the energies are those of the first frames.
  primed_ = true;
  if (energies_.empty()) return;
  // Copied because decide may call dropBefore, which erases from energies_ while the loop runs.
  const std::vector<double> first(energies_.begin(), energies_.end());
  floor_.restart(*std::min_element(first.begin(), first.end()));
  for (const double energy : first) decide(energy, out);
}

void UtteranceCutter::decide(double energy, std::vector<Utterance>& out) {
  // With a floor of -80 dB the threshold is max(-68, -72) = -68 dB. follow sees every frame's
  // energy, speech or not.
  const bool speech =
      energy > std::max(floor_.follow(energy) + settings_.marginDb, settings_.gateDb);
  // decided_ lags framed_ while priming, so frame positions come from decided_.
  const std::int64_t begin = decided_;
  const std::int64_t end = decided_ + frameLength_;
  decided_ = end;

  if (!inSpeech_) {
    if (speech) {
      inSpeech_ = true;
      // Speech judged at sample 9600 starts the utterance at 6400. It never starts before the
      // previous utterance's end or the buffer's start.
      start_ = std::max({begin - leadSamples_, previousEnd_, bufferStart_});
      lastSpeechEnd_ = end;
      silentFrames_ = 0;
      speechFrames_ = 1;
    } else {
      // In silence, only the lead's worth of frames is kept, so memory stays bounded.
      dropBefore(std::max(bufferStart_, end - leadSamples_));
    }
    return;
  }
  if (speech) {
    ++speechFrames_;
    silentFrames_ = 0;
    lastSpeechEnd_ = end;
  } else {
    ++silentFrames_;
  }
  // With the defaults, 30 silent frames end the utterance at its last speech frame plus 2400
  // samples.
  if (silentFrames_ >= pauseFrames_) {
    emit(std::min(lastSpeechEnd_ + trailSamples_, end), out);
    inSpeech_ = false;
  } else if (end - start_ >= maxSamples_) {
    cutLongUtterance(out);
  }
}

void UtteranceCutter::cutLongUtterance(std::vector<Utterance>& out) {
  // The quietest frame near the end, the latest of equals, is the least
  // likely to split a word.
  // Frames after the one just judged may be waiting in energies_.
  const std::int64_t frames = (decided_ - bufferStart_) / frameLength_;
  // The earliest candidate is one frame past start_, so the piece emitted is never empty.
  const std::int64_t first = std::max<std::int64_t>((start_ - bufferStart_) / frameLength_ + 1,
                                                    frames - searchFrames_);
  std::int64_t quietest = frames - 1;
  // Scanning backwards with a strict comparison keeps the latest of equal frames.
  for (std::int64_t i = frames - 1; i >= first; --i) {
    if (energies_[static_cast<std::size_t>(i)] < energies_[static_cast<std::size_t>(quietest)]) {
      quietest = i;
    }
  }
  const std::int64_t cut = bufferStart_ + quietest * frameLength_;
  emit(cut, out);
  start_ = cut;
  // What follows the cut is the rest of the speech that ran on.
  speechFrames_ = minSpeechFrames_;
}

void UtteranceCutter::emit(std::int64_t end, std::vector<Utterance>& out) {
  // Fewer than 5 speech frames with the defaults, such as a click, emit nothing, but the audio is
  // still dropped.
  if (speechFrames_ >= minSpeechFrames_ && end > start_) {
    Utterance utterance;
    utterance.startSample = start_;
    const auto from = buffer_.begin() + (start_ - bufferStart_);
    utterance.samples.assign(from, from + (end - start_));
    // Whole frames only: a last partial frame at the end of the stream has
    // no entry yet.
    const auto first = static_cast<std::size_t>((start_ - bufferStart_) / frameLength_);
    const auto last = std::min(cleanedFrames_.size(),
                               static_cast<std::size_t>((end - bufferStart_) / frameLength_));
    if (last > first) {
      const auto cleaned = std::count(cleanedFrames_.begin() + static_cast<std::ptrdiff_t>(first),
                                      cleanedFrames_.begin() + static_cast<std::ptrdiff_t>(last), true);
      // Needs a strict majority, so 3 cleaned frames out of 6 leave the utterance uncleaned.
      utterance.cleaned = 2 * static_cast<std::size_t>(cleaned) > last - first;
    }
    out.push_back(std::move(utterance));
  }
  // The next utterance's lead may not reach back past this point.
  previousEnd_ = end;
  dropBefore(end);
}

void UtteranceCutter::dropBefore(std::int64_t sample) {
  // Drops whole frames only, so the energies stay aligned with the samples.
  const std::int64_t frames = (sample - bufferStart_) / frameLength_;
  if (frames <= 0) return;
  buffer_.erase(buffer_.begin(), buffer_.begin() + frames * frameLength_);
  energies_.erase(energies_.begin(), energies_.begin() + frames);
  cleanedFrames_.erase(cleanedFrames_.begin(), cleanedFrames_.begin() + frames);
  bufferStart_ += frames * frameLength_;
}

}  // namespace platform::speech
