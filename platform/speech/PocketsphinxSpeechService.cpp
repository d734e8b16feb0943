/*
 * Connects pocketsphinx to the speech service. The service makes transcribers that carry a locale,
 * its model files and the options, and makes analyzers that read audio through a noise enhancer,
 * cut it into utterances and hand them to a pool of decoder workers. Results flow back through the
 * transcriber's deliver, which strips any attributes that were not asked for. The pool is made
 * under a mutex when the first utterance arrives. The expected order is analyzeSequence then
 * finalizeAndFinish, while cancelAndFinishNow may come at any time and is also run by the
 * destructor.
 */
#include "PocketsphinxSpeechService.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "EnhancedStream.h"

namespace platform::speech {
namespace {

class PocketsphinxTranscriber : public Transcriber {
 public:
  // The model may be empty when none is installed for the locale; analyzeSequence then fails
  // before reading.
  PocketsphinxTranscriber(Locale locale, std::optional<ModelFiles> model,
                          TranscriberOptions options)
      : locale_(std::move(locale)), model_(std::move(model)), options_(std::move(options)) {}

  ResultsSequence& results() override { return results_; }

  const Locale& locale() const { return locale_; }
  const std::optional<ModelFiles>& model() const { return model_; }

  // Hands a result on with the attributes that were asked for.
  void deliver(Result result) {
    // Runs keep their time ranges and confidences only when the matching attribute option was
    // requested.
    const bool times = options_.attributeOptions.contains(AttributeOption::AudioTimeRange);
    const bool confidences =
        options_.attributeOptions.contains(AttributeOption::TranscriptionConfidence);
    for (Run& run : result.text.runs) {
      if (!times) run.timeRange.reset();
      if (!confidences) run.confidence.reset();
    }
    results_.deliver(std::move(result));
  }

 private:
  Locale locale_;
  std::optional<ModelFiles> model_;
  TranscriberOptions options_;
  ResultsSequence results_;
};

class PocketsphinxAnalyzer : public Analyzer {
 public:
  // The dynamic_cast gives null for any other kind of Transcriber, which analyzeSequence checks
  // first. makeEnhancer writes into enhancerError_, and that member is declared before enhanced_,
  // so it is built before it is written.
  PocketsphinxAnalyzer(Transcriber& module, const PocketsphinxSpeechService::Settings& settings)
      : module_(module),
        transcriber_(dynamic_cast<PocketsphinxTranscriber*>(&module)),
        settings_(settings),
        enhanced_(makeEnhancer(settings.enhancer, PocketsphinxSpeechService::kSampleRate,
                               enhancerError_)),
        cutter_(settings.cutter) {}

  ~PocketsphinxAnalyzer() override { cancelAndFinishNow(); }

  int audioSampleRate() const override { return PocketsphinxSpeechService::kSampleRate; }

  Analysis analyzeSequence(audio::AudioSource& audio) override {
    if (transcriber_ == nullptr) return {std::nullopt, "the analyzer has no pocketsphinx module"};
    if (!transcriber_->model()) {
      return {std::nullopt, "no speech model is installed for " + identifier(transcriber_->locale())};
    }
    if (audio.sampleRate() != audioSampleRate()) {
      return {std::nullopt, "the audio is not at " + std::to_string(audioSampleRate()) + " Hz"};
    }
    if (!enhancerError_.empty()) return {std::nullopt, enhancerError_};
    std::vector<float> block(4096);
    bool refused = false;
    // Reading stops at the end of the audio, on cancellation, or once the pool refuses an
    // utterance.
    while (!cancelled_ && !refused) {
      const std::size_t got = audio.read(block);
      if (got == 0) break;
      read_ += static_cast<std::int64_t>(got);
      refused = !cut(enhanced_.push(std::span(block.data(), got)));
    }
    // Errors are checked in a fixed order: the audio's, then the pool's, then cancellation. With
    // no samples read, both parts of the result are empty; otherwise the duration is read_ samples
    // at audioSampleRate().
    if (const auto error = audio.error()) return {std::nullopt, *error};
    if (const auto failure = poolFailure()) return {std::nullopt, *failure};
    if (cancelled_) return {std::nullopt, "the analysis was cancelled"};
    if (read_ == 0) return {std::nullopt, std::nullopt};
    return {time::MediaTime::make(read_, audioSampleRate()), std::nullopt};
  }

  // The time passed in is ignored. The enhancer's tail goes through the cutter, then the cutter's
  // last utterances, then the pool is drained.
  std::optional<std::string> finalizeAndFinish(time::MediaTime) override {
    if (cancelled_) return "the analysis was cancelled";
    // Everything read so far is finalised: the audio ends where the last
    // sample was read.
    if (cut(enhanced_.finish())) {
      for (Utterance& utterance : cutter_.finish()) {
        if (!submit(std::move(utterance))) break;
      }
    }
    DecodePool* pool = nullptr;
    {
      std::lock_guard lock(mutex_);
      pool = pool_.get();
    }
    // drain runs without the mutex held, so cancelAndFinishNow can still take the mutex and cancel
    // the pool while drain waits.
    if (pool != nullptr) {
      if (auto failure = pool->drain()) return failure;
    }
    // A cancellation that arrives during the drain wins over a drain that succeeded.
    if (cancelled_) return "the analysis was cancelled";
    module_.results().finish();
    return std::nullopt;
  }

  void cancelAndFinishNow() override {
    // The flag is set before the lock is taken, so any later submit sees it and makes no pool. The
    // results are finished even when no pool exists.
    cancelled_ = true;
    {
      std::lock_guard lock(mutex_);
      if (pool_) pool_->cancel();
    }
    module_.results().finish();
  }

 private:
  // Cuts cleaned samples into utterances and submits them; false once the
  // pool refuses one.
  bool cut(const EnhancedStream::Handed& handed) {
    // The cutter receives the samples, the originals and the cleaned flags together, aligned
    // sample for sample.
    for (Utterance& utterance : cutter_.push(handed.samples, handed.original, handed.cleaned)) {
      if (!submit(std::move(utterance))) return false;
    }
    return true;
  }

  // The workers start with the first utterance, so audio without speech
  // loads no model.
  bool submit(Utterance utterance) {
    // The factory copies the model and options so each worker loads its own decoder. The raw
    // transcriber pointer requires the transcriber to outlive the pool.
    DecodePool* pool = nullptr;
    {
      std::lock_guard lock(mutex_);
      // Checking under the lock means either cancelAndFinishNow finds this pool and cancels it, or
      // no pool is made at all.
      if (cancelled_) return false;
      if (!pool_) {
        const ModelFiles model = *transcriber_->model();
        const DecoderOptions options = settings_.decoderOptions;
        PocketsphinxTranscriber* transcriber = transcriber_;
        pool_ = std::make_unique<DecodePool>(
            workers(),
            [model, options](std::string& error) -> std::unique_ptr<UtteranceDecoder> {
              return PocketsphinxDecoder::load(model, options,
                                               PocketsphinxSpeechService::kSampleRate, error);
            },
            [transcriber](Result result) { transcriber->deliver(std::move(result)); });
      }
      pool = pool_.get();
    }
    // Submitting outside the lock leaves the mutex free for cancellation while the pool handles
    // the utterance.
    return pool->submit(std::move(utterance));
  }

  std::optional<std::string> poolFailure() {
    std::lock_guard lock(mutex_);
    return pool_ ? pool_->failure() : std::nullopt;
  }

  int workers() const {
    if (settings_.workers > 0) return settings_.workers;
    // A positive workers setting wins. Otherwise the usable processor count is used, capped at
    // kMaxWorkers.
    return std::min(usableProcessors(), PocketsphinxSpeechService::kMaxWorkers);
  }

  Transcriber& module_;
  PocketsphinxTranscriber* transcriber_;
  PocketsphinxSpeechService::Settings settings_;
  std::string enhancerError_;
  EnhancedStream enhanced_;
  UtteranceCutter cutter_;
  std::int64_t read_ = 0;
  // Atomic because the read loop reads it without the mutex.
  std::atomic<bool> cancelled_ = false;
  std::mutex mutex_;
  std::unique_ptr<DecodePool> pool_;
};

}  // namespace

// The same base as defaultModelPath but only the directory. When it returns "", makeTranscriber
// looks up no adaptation.
std::string defaultNoiseAdaptationRoot() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) return "";
  return (program.parent_path().parent_path() / "share" / "voxtext" / "speech").string();
}

int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the processors in the affinity mask, so a restricted set counts fewer. The result is at
  // least 1, and 1 when the call fails.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return 1;
}

PocketsphinxSpeechService::PocketsphinxSpeechService(Settings settings)
    : settings_(std::move(settings)) {
  silencePocketsphinxLog();
}

bool PocketsphinxSpeechService::isAvailable() {
  // The recogniser is linked in and runs on any processor.
  return true;
}

Locale PocketsphinxSpeechService::currentLocale() {
  // Variables that are unset come through as null, and currentLocaleFrom applies the order of
  // precedence.
  return currentLocaleFrom(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                           std::getenv("LANG"));
}

std::optional<Locale> PocketsphinxSpeechService::supportedLocale(const Locale& locale) {
  return equivalentSupportedLocale(locale);
}

std::vector<Locale> PocketsphinxSpeechService::installedLocales() {
  return speech::installedLocales(settings_.modelRoot);
}

std::unique_ptr<Transcriber> PocketsphinxSpeechService::makeTranscriber(
    const Locale& locale, const TranscriberOptions& options) {
  // A transcriber is made even without a model. Adaptation is looked up only when a model exists
  // and a root is set.
  auto model = installedModel(settings_.modelRoot, locale);
  if (model && !settings_.noiseAdaptationRoot.empty()) {
    model->noiseAdaptation = installedNoiseAdaptation(settings_.noiseAdaptationRoot, locale, *model);
  }
  return std::make_unique<PocketsphinxTranscriber>(locale, std::move(model), options);
}

std::unique_ptr<Analyzer> PocketsphinxSpeechService::makeAnalyzer(Transcriber& transcriber) {
  return std::make_unique<PocketsphinxAnalyzer>(transcriber, settings_);
}

}  // namespace platform::speech
