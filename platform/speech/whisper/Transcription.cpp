#include "platform/speech/whisper/Transcription.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "platform/speech/whisper/Alignment.h"
#include "platform/speech/whisper/Decoding.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/LogitFilters.h"
#include "platform/speech/whisper/Tokenizer.h"
#include "platform/speech/whisper/WindowLevel.h"
#include "platform/speech/whisper/WindowChecks.h"
#include "platform/speech/whisper/WindowSegments.h"
#include "platform/speech/whisper/WordTiming.h"

namespace platform::speech::whisper {
namespace {

// The shortest stretch left at the end after a window that is worth a
// window of its own.
constexpr int kShortestLastWindowFrames = 50;  // 0.5 s

class SessionScorer final : public TokenScorer {
 public:
  explicit SessionScorer(DecoderSession& session) : session_(session) {}
  std::vector<float> feed(std::span<const int> tokens) override { return session_.feed(tokens); }
  std::vector<float> logitsAt(int index) const override { return session_.logitsAt(index); }
  int length() const override { return session_.length(); }
  void truncate(int length) override { session_.truncate(length); }
  bool startBeams(int count) override { return session_.startBeams(count); }
  std::vector<float> feedBeams(std::span<const int> sources, std::span<const int> tokens) override {
    return session_.feedBeams(sources, tokens);
  }

 private:
  DecoderSession& session_;
};

}  // namespace

struct StreamingTranscriber::State {
  const Network& network;
  const ModelFile& model;
  Tokenizer tokenizer;
  TranscribeSettings settings;
  SegmentHandler onSegment;
  LogitRules rules;
  int language = 0;

  std::vector<float> buffer;     // the recording from the next window's start on
  std::int64_t bufferStart = 0;  // buffer[0]'s place in the recording, in samples
  std::vector<int> prompt;       // the tokens of the text before, to condition on
  double lastSpeech = 0;         // where the last word ended, in seconds
  std::uint32_t windows = 0;
  std::uint32_t windowsTaken = 0;  // decoded or skipped as quiet
  std::string failure;

  State(const Network& n, TranscribeSettings s, SegmentHandler handler)
      : network(n),
        model(n.model()),
        tokenizer(n.model()),
        settings(std::move(s)),
        onSegment(std::move(handler)),
        rules(transcriptionRules(n.model(), tokenizer, true)) {
    if (const auto token = tokenizer.languageToken(settings.language)) {
      language = *token;
    } else {
      failure = "the model has no language \"" + settings.language + "\"";
    }
  }

  struct Decoded {
    DecodedWindow window;
    bool silent = false;
  };

  // Decodes at rising temperatures until the text is neither a loop nor
  // unsure, or is taken for silence. At temperature 0, text the greedy pass
  // is unsure of is searched again with beams; text it is sure of but that
  // repeats itself (a phone menu) keeps its greedy segments.
  Decoded decodeWithFallback(TokenScorer& scorer) {
    DecodedWindow result;
    std::optional<DecodedWindow> greedy;
    for (const float temperature : kFallbackTemperatures) {
      DecodeOptions options;
      options.languageToken = language;
      if (settings.conditionOnPreviousText) options.prompt = prompt;
      options.temperature = temperature;
      options.bestOf = settings.bestOf;
      options.seed = windows * 7919u + static_cast<std::uint32_t>(temperature * 10);
      // The passes at 0 run on through speech that repeats itself (a phone
      // menu's prompts), which is still speech when the model is sure of it;
      // they stop at a hard loop.
      options.stopAboveCompressionRatio =
          temperature > 0 ? kCompressionRatioLimit : kHardLoopCompressionRatio;
      result = decodeWindow(scorer, tokenizer, rules, model.dims.nTextCtx, options);
      if (heardNothing(result, tokenizer)) return {std::move(result), true};  // no hotter try will make it speech
      if (temperature == 0 && settings.beamSize > 1 && result.avgLogprob < kUnsureLogprob) {
        options.beamSize = settings.beamSize;
        result = decodeWindow(scorer, tokenizer, rules, model.dims.nTextCtx, options);
        if (heardNothing(result, tokenizer)) return {std::move(result), true};
      }
      if (passesChecks(result)) return {std::move(result), false};
      if (!greedy) greedy = result;
    }
    // No temperature passed. Sure, repetitive speech keeps its greedy text;
    // otherwise the last try is taken unless it is a guess.
    if (greedy && isSureRepetition(*greedy, tokenizer)) return {std::move(*greedy), false};
    const bool guess = isGuess(result, tokenizer);
    return {std::move(result), guess};
  }

  // Decodes the window of the buffer's first `frames` mel frames and
  // returns how many of them it accounts for.
  int decodeWindowAt(int frames) {
    const double offset = static_cast<double>(bufferStart) / kSampleRate;
    const std::span<const float> samples(buffer.data(), static_cast<std::size_t>(frames) * kHopLength);
    if (peakLevel(samples) < kQuietPeakDb) {
      prompt.clear();  // nothing to hear: nothing said, nothing to carry on
      return frames;
    }
    const std::vector<float> audio = network.encode(windowMel(samples, model));
    if (audio.empty()) {
      failure = "the network could not encode a window";
      return frames;
    }
    DecoderSession session(network, audio);
    SessionScorer scorer(session);
    const Decoded decoded = decodeWithFallback(scorer);
    const DecodedWindow& result = decoded.window;
    ++windows;

    if (decoded.silent) {
      prompt.clear();  // nothing said: nothing to carry on
      return frames;
    }

    const WindowCut cut = cutWindow(result.tokens, tokenizer, frames);
    std::vector<Segment> segments;
    std::vector<std::size_t> textCounts;
    std::vector<int> textTokens;
    std::vector<float> textProbabilities;
    for (const TokenSegment& piece : cut.segments) {
      const std::span<const int> tokens(result.tokens.data() + piece.first, piece.count);
      Segment segment;
      segment.text = tokenizer.text(tokens);
      segment.start = offset + piece.start;
      segment.end = offset + piece.end;
      std::size_t count = 0;
      for (std::size_t k = piece.first; k < piece.first + piece.count; ++k) {
        if (!tokenizer.isText(result.tokens[k])) continue;
        textTokens.push_back(result.tokens[k]);
        textProbabilities.push_back(result.probabilities[k]);
        ++count;
      }
      segments.push_back(std::move(segment));
      textCounts.push_back(count);
    }

    int consumed = cut.consumedFrames;
    if (settings.wordTimes && !textTokens.empty()) {
      timeWordsOf(session, frames, textTokens, textProbabilities, segments, textCounts, offset);
      if (!cut.endsOnSingleTimestamp) {
        // The next window starts after the last word heard.
        double lastWordEnd = -1;
        for (const Segment& segment : segments) {
          if (!segment.words.empty()) lastWordEnd = segment.words.back().end;
        }
        if (lastWordEnd > offset) {
          const int end = static_cast<int>(std::lround((lastWordEnd - offset) * 100));
          consumed = std::clamp(end, 1, frames);
        }
      }
    }

    // The first word of a segment, and a word after a sentence's end, start
    // where their sound does: the alignment runs them back into the pause
    // before them.
    for (Segment& segment : segments) {
      for (std::size_t k = 0; k < segment.words.size(); ++k) {
        if (k > 0 && !endsSentence(segment.words[k - 1].text)) continue;
        Word& word = segment.words[k];
        word.start = offset + wordOnset(samples, word.start - offset, word.end - offset);
      }
    }

    std::vector<int> spoken;
    for (std::size_t k = 0; k < segments.size(); ++k) {
      Segment& segment = segments[k];
      if (segment.start == segment.end || !hasWords(segment.text)) continue;
      const TokenSegment& piece = cut.segments[k];
      spoken.insert(spoken.end(), result.tokens.begin() + static_cast<std::ptrdiff_t>(piece.first),
                    result.tokens.begin() + static_cast<std::ptrdiff_t>(piece.first + piece.count));
      onSegment(std::move(segment));
    }

    if (!settings.conditionOnPreviousText || result.temperature > kPromptResetTemperature) {
      prompt.clear();
    } else {
      prompt.insert(prompt.end(), spoken.begin(), spoken.end());
      const std::size_t keep = static_cast<std::size_t>(std::max(model.dims.nTextCtx / 2 - 1, 0));
      if (prompt.size() > keep) prompt.erase(prompt.begin(), prompt.end() - static_cast<std::ptrdiff_t>(keep));
    }
    return consumed;
  }

  // The window's session already holds the audio's cross-attention keys and
  // values: the alignment pass reuses them.
  void timeWordsOf(const DecoderSession& session, int frames, const std::vector<int>& textTokens,
                   const std::vector<float>& probabilities, std::vector<Segment>& segments,
                   const std::vector<std::size_t>& textCounts, double offset) {
    std::vector<int> tokens = tokenizer.startSequence(language, false);
    const int textBegin = static_cast<int>(tokens.size());
    tokens.insert(tokens.end(), textTokens.begin(), textTokens.end());
    tokens.push_back(model.special.eot);
    const std::vector<float> weights = session.alignmentWeights(tokens);
    const std::vector<int> starts =
        tokenStartPositions(weights, static_cast<int>(model.alignmentHeads.size()),
                            static_cast<int>(tokens.size()), model.dims.nAudioCtx, textBegin, frames / 2);
    std::vector<TimedWord> words =
        timeWords(tokenizer, textTokens, probabilities, starts, settings.language);
    const double median = medianWordDuration(words);
    shortenWordsAtSentenceEnds(words, median);
    mergePunctuation(words);
    placeWords(segments, textCounts, words, offset, median, lastSpeech);
  }

  void decodeFront(int frames) {
    ++windowsTaken;
    int consumed = frames;
    try {
      consumed = decodeWindowAt(frames);
    } catch (const std::exception& e) {
      failure = std::string("a window could not be decoded: ") + e.what();
    }
    const std::size_t drop =
        std::min(buffer.size(), static_cast<std::size_t>(std::max(consumed, 1)) * kHopLength);
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(drop));
    bufferStart += static_cast<std::int64_t>(drop);
  }
};

StreamingTranscriber::StreamingTranscriber(const Network& network, TranscribeSettings settings,
                                           SegmentHandler onSegment)
    : state_(std::make_unique<State>(network, std::move(settings), std::move(onSegment))) {
  state_->buffer.reserve(kWindowSamples);
}

StreamingTranscriber::~StreamingTranscriber() = default;

void StreamingTranscriber::push(std::span<const float> samples) {
  State& s = *state_;
  while (!samples.empty() && s.failure.empty()) {
    const std::size_t room = kWindowSamples - s.buffer.size();
    const std::size_t take = std::min(room, samples.size());
    s.buffer.insert(s.buffer.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
    samples = samples.subspan(take);
    if (s.buffer.size() == static_cast<std::size_t>(kWindowSamples)) s.decodeFront(kWindowFrames);
  }
}

void StreamingTranscriber::finish() {
  State& s = *state_;
  while (s.failure.empty()) {
    const int frames = static_cast<int>(s.buffer.size() / kHopLength);
    // A sliver left after a window (AAC's last frame past a full window)
    // holds no word of its own: the model, shown it padded with 30 s of
    // silence, only invents one ("you"). A recording that short as a whole is
    // still heard.
    if (frames == 0 || (s.windowsTaken > 0 && frames < kShortestLastWindowFrames)) break;
    s.decodeFront(frames);
  }
  s.buffer.clear();
}

const std::string& StreamingTranscriber::failure() const { return state_->failure; }

}  // namespace platform::speech::whisper
