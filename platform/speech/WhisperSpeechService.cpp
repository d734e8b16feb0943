/*
 * Runs the bundled recogniser as a speech service. A transcriber holds a locale, options and a
 * result sequence. An analyzer bound to it feeds audio from a source into the recogniser and
 * delivers each finished segment into that sequence. The service reads the model file at most
 * once, under its mutex, and hands the model, or the read error, to each analyzer it makes. A
 * caller makes a transcriber, then an analyzer for it, then calls analyzeSequence and then
 * finalizeAndFinish; cancelAndFinishNow ends the results at any point and runs again when the
 * analyzer is destroyed.
 */
#include "WhisperSpeechService.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <new>
#include <vector>

#include "SegmentResult.h"
#include "platform/speech/whisper/Network.h"
#include "platform/speech/whisper/Transcription.h"

namespace platform::speech {
namespace {

class WhisperTranscriber : public Transcriber {
 public:
  WhisperTranscriber(Locale locale, TranscriberOptions options)
      : locale_(std::move(locale)), options_(std::move(options)) {}

  ResultsSequence& results() override { return results_; }
  const Locale& locale() const { return locale_; }
  const TranscriberOptions& options() const { return options_; }

 private:
  Locale locale_;
  TranscriberOptions options_;
  ResultsSequence results_;
};

// Feeds the audio to the recogniser window after window; each segment it
// finishes is delivered as a final result at once.
class WhisperAnalyzer : public Analyzer {
 public:
  WhisperAnalyzer(Transcriber& module, std::shared_ptr<const whisper::ModelFile> model,
                  std::string modelError)
      : module_(module),
        transcriber_(dynamic_cast<WhisperTranscriber*>(&module)),
        model_(std::move(model)),
        modelError_(std::move(modelError)) {}

  ~WhisperAnalyzer() override { cancelAndFinishNow(); }

  int audioSampleRate() const override { return WhisperSpeechService::kSampleRate; }

  Analysis analyzeSequence(audio::AudioSource& audio) override {
    if (transcriber_ == nullptr) return {std::nullopt, "the analyzer has no recogniser module"};
    if (!model_) return {std::nullopt, "the speech model cannot be read: " + modelError_};
    if (audio.sampleRate() != audioSampleRate()) {
      return {std::nullopt, "the audio is not at " + std::to_string(audioSampleRate()) + " Hz"};
    }
    const auto language = modelLanguage(transcriber_->locale());
    if (!language) return {std::nullopt, "the model has no language " + identifier(transcriber_->locale())};
    try {
      // The network and the recogniser are kept as members so that finalizeAndFinish can flush the
      // same recogniser this call fed.
      network_ = std::make_unique<whisper::Network>(*model_);
      // The callback writes through this raw pointer, so the transcriber must outlive the
      // recogniser.
      WhisperTranscriber* transcriber = transcriber_;
      recogniser_ = std::make_unique<whisper::StreamingTranscriber>(
          *network_, whisper::TranscribeSettings{*language},
          [transcriber](whisper::Segment segment) {
            transcriber->results().deliver(resultOf(segment, transcriber->options()));
          });
      // 16384 samples per read is about 1.02 s at 16000 Hz.
      std::vector<float> block(16384);
      // The flag is atomic so cancelAndFinishNow on another thread stops the loop between reads; a
      // read already under way is not interrupted.
      while (!cancelled_) {
        const std::size_t got = audio.read(block);
        // A read of zero ends the loop both at the end of the audio and on a read failure;
        // audio.error() tells the two apart afterwards.
        if (got == 0) break;
        read_ += static_cast<std::int64_t>(got);
        recogniser_->push(std::span(block.data(), got));
      }
    } catch (const std::bad_alloc&) {
      return {std::nullopt, "out of memory"};
    } catch (const std::exception& e) {
      return {std::nullopt, e.what()};
    }
    // Checks run in a fixed order: the source's error, then the recogniser's failure, then
    // cancellation. Audio with no samples gives neither a time nor an error.
    if (const auto error = audio.error()) return {std::nullopt, *error};
    if (!recogniser_->failure().empty()) return {std::nullopt, recogniser_->failure()};
    if (cancelled_) return {std::nullopt, "the analysis was cancelled"};
    if (read_ == 0) return {std::nullopt, std::nullopt};
    // For example, 48000 samples at 16000 Hz give a last sample time of 3 s.
    return {time::MediaTime::make(read_, audioSampleRate()), std::nullopt};
  }

  std::optional<std::string> finalizeAndFinish(time::MediaTime) override {
    // The results were already finished by cancelAndFinishNow, so this only reports the
    // cancellation.
    if (cancelled_) return "the analysis was cancelled";
    // Everything read so far is finalised: the audio ends where the last
    // sample was read.
    if (recogniser_) {
      // recogniser_ stays null when analyzeSequence returned before building it; the results are
      // then simply finished.
      try {
        recogniser_->finish();
      } catch (const std::bad_alloc&) {
        return "out of memory";
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
      if (!recogniser_->failure().empty()) return recogniser_->failure();
    }
    // The results end only after finish() has flushed the last segments through the callback, so a
    // reader sees them before the end.
    module_.results().finish();
    return std::nullopt;
  }

  // This also runs from the destructor, so the result sequence ends even when finalizeAndFinish is
  // never called.
  void cancelAndFinishNow() override {
    cancelled_ = true;
    module_.results().finish();
  }

 private:
  Transcriber& module_;
  WhisperTranscriber* transcriber_;
  std::shared_ptr<const whisper::ModelFile> model_;
  std::string modelError_;
  std::unique_ptr<whisper::Network> network_;
  std::unique_ptr<whisper::StreamingTranscriber> recogniser_;
  std::int64_t read_ = 0;
  std::atomic<bool> cancelled_ = false;
};

}  // namespace

WhisperSpeechService::WhisperSpeechService(Settings settings) : settings_(std::move(settings)) {}
WhisperSpeechService::~WhisperSpeechService() = default;

bool WhisperSpeechService::isAvailable() {
  // The recogniser is linked in and runs on any processor.
  return true;
}

Locale WhisperSpeechService::currentLocale() {
  return currentLocaleFrom(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                           std::getenv("LANG"));
}

std::optional<Locale> WhisperSpeechService::supportedLocale(const Locale& locale) {
  return equivalentSupportedLocale(locale);
}

std::shared_ptr<const whisper::ModelFile> WhisperSpeechService::model(std::string& error) {
  std::lock_guard lock(mutex_);
  if (!loaded_) {
    // The flag is set before reading so a failed read is not retried. Every later caller gets the
    // same model, or the same kept error.
    loaded_ = true;
    try {
      whisper::ModelRead read = whisper::readModelFile(settings_.modelPath);
      if (read.model) {
        model_ = std::make_shared<const whisper::ModelFile>(std::move(*read.model));
      } else {
        loadError_ = read.error;
      }
    } catch (const std::bad_alloc&) {
      loadError_ = "out of memory";
    }
  }
  error = loadError_;
  return model_;
}

std::vector<Locale> WhisperSpeechService::installedLocales() {
  std::string error;
  const auto file = model(error);
  // A missing or damaged model yields no locales at all.
  if (!file) return {};
  std::vector<std::string> languages;
  for (const whisper::Language& language : file->languages) languages.push_back(language.code);
  return speech::installedLocales(languages, currentLocale());
}

std::unique_ptr<Transcriber> WhisperSpeechService::makeTranscriber(
    const Locale& locale, const TranscriberOptions& options) {
  return std::make_unique<WhisperTranscriber>(locale, options);
}

std::unique_ptr<Analyzer> WhisperSpeechService::makeAnalyzer(Transcriber& transcriber) {
  std::string error;
  // The analyzer is made even when the model failed to read; the error only surfaces when
  // analyzeSequence runs.
  auto file = model(error);
  return std::make_unique<WhisperAnalyzer>(transcriber, std::move(file), std::move(error));
}

}  // namespace platform::speech
