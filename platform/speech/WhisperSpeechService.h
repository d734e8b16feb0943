#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ModelCatalogue.h"
#include "SpeechService.h"
#include "platform/speech/whisper/ModelFile.h"

namespace platform::speech {

// The speech service over our own recogniser (platform/speech/whisper) and
// its one multilingual model file.
class WhisperSpeechService : public SpeechService {
 public:
  struct Settings {
    std::string modelPath = defaultModelPath();
  };
  static constexpr int kSampleRate = whisper::kSampleRate;

  WhisperSpeechService() : WhisperSpeechService(Settings{}) {}
  explicit WhisperSpeechService(Settings settings);
  ~WhisperSpeechService() override;

  bool isAvailable() override;
  Locale currentLocale() override;
  std::optional<Locale> supportedLocale(const Locale& locale) override;
  // The languages of the model file when it reads whole; none when it is
  // missing or damaged.
  std::vector<Locale> installedLocales() override;
  std::unique_ptr<Transcriber> makeTranscriber(const Locale& locale,
                                               const TranscriberOptions& options) override;
  std::unique_ptr<Analyzer> makeAnalyzer(Transcriber& transcriber) override;

 private:
  // The model, read once; none with the reason when it cannot be.
  std::shared_ptr<const whisper::ModelFile> model(std::string& error);

  Settings settings_;
  std::mutex mutex_;
  bool loaded_ = false;
  std::shared_ptr<const whisper::ModelFile> model_;
  std::string loadError_;
};

}  // namespace platform::speech
