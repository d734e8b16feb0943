// The transcriber end to end: on the real model (VOXTEXT_TEST_MODEL) against
// the reference implementation's transcript of a few seconds of speech and
// on silence and noise; on the tiny random-weight model (VOXTEXT_TINY_MODEL)
// through long input, for the sanitizer runs.
#include "platform/speech/whisper/Transcription.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <map>
#include <numbers>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace platform::speech::whisper {
namespace {

const std::filesystem::path kTestData = VOXTEXT_WHISPER_TESTDATA;

// The 16-bit mono samples of a canonical WAVE file, scaled to [-1, 1).
std::vector<float> wavSamples(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (std::size_t pos = 12; pos + 8 <= bytes.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + pos + 4, 4);
    if (std::string(bytes.data() + pos, 4) == "data") {
      std::vector<float> out(std::min<std::size_t>(size, bytes.size() - pos - 8) / 2);
      for (std::size_t i = 0; i < out.size(); ++i) {
        std::int16_t s = 0;
        std::memcpy(&s, bytes.data() + pos + 8 + 2 * i, 2);
        out[i] = static_cast<float>(s) / 32768.0f;
      }
      return out;
    }
    pos += 8 + size + (size & 1);
  }
  return {};
}

struct Loaded {
  std::optional<ModelFile> model;
  std::unique_ptr<Network> network;
};

// The model an environment variable names, read once per test program.
const Network* modelFrom(const char* variable) {
  static std::map<std::string, Loaded> loaded;
  Loaded& entry = loaded[variable];
  if (!entry.model) {
    const char* path = std::getenv(variable);
    if (path == nullptr || !std::filesystem::exists(path)) return nullptr;
    ModelRead read = readModelFile(path);
    if (!read.model) {
      ADD_FAILURE() << path << ": " << read.error;
      return nullptr;
    }
    entry.model = std::move(read.model);
    entry.network = std::make_unique<Network>(*entry.model);
  }
  return entry.network.get();
}

std::vector<Segment> transcribe(const Network& network, std::span<const float> samples,
                                TranscribeSettings settings = {}, std::string* failure = nullptr) {
  std::vector<Segment> segments;
  StreamingTranscriber transcriber(network, settings, [&](Segment s) { segments.push_back(std::move(s)); });
  for (std::size_t at = 0; at < samples.size(); at += 4096) {
    transcriber.push(samples.subspan(at, std::min<std::size_t>(4096, samples.size() - at)));
  }
  transcriber.finish();
  if (failure) *failure = transcriber.failure();
  return segments;
}

std::vector<float> whiteNoise(double seconds, double rms, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.0f, static_cast<float>(rms));
  std::vector<float> out(static_cast<std::size_t>(seconds * kSampleRate));
  for (float& s : out) s = normal(rng);
  return out;
}

// A tune of plucked notes (decaying harmonics) with no voice in it.
std::vector<float> melody(double seconds) {
  const double notes[] = {261.6, 329.6, 392.0, 523.3, 440.0, 349.2, 293.7, 392.0};
  const std::size_t noteLength = kSampleRate * 9 / 20;
  std::vector<float> out(static_cast<std::size_t>(seconds * kSampleRate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double f = notes[(i / noteLength) % std::size(notes)];
    const double t = static_cast<double>(i % noteLength) / kSampleRate;
    double v = 0;
    for (int h = 1; h <= 4; ++h) v += std::sin(2 * std::numbers::pi * f * h * t) / h;
    out[i] = static_cast<float>(0.15 * v * std::exp(-6 * t));
  }
  return out;
}

TEST(TranscriptionTest, ReferenceSpeechTextAndWordTimes) {
  const Network* network = modelFrom("VOXTEXT_TEST_MODEL");
  if (!network) GTEST_SKIP() << "VOXTEXT_TEST_MODEL names no model file";
  std::ifstream in(kTestData / "transcript.json");
  const nlohmann::json expected = nlohmann::json::parse(in);

  const std::vector<Segment> segments = transcribe(*network, wavSamples(kTestData / "speech-en.wav"));
  std::string text;
  std::vector<Word> words;
  for (const Segment& segment : segments) {
    text += segment.text;
    words.insert(words.end(), segment.words.begin(), segment.words.end());
  }
  EXPECT_EQ(text, expected["text"].get<std::string>());
  ASSERT_EQ(words.size(), expected["words"].size());
  for (std::size_t k = 0; k < words.size(); ++k) {
    const auto& want = expected["words"][k];
    EXPECT_EQ(" " + words[k].text, want["word"].get<std::string>());
    // The first word starts where the speech does, 0.26 s in (its plosive
    // bursts at 0.24 s), not at the window's start as the reference has it.
    const double start = k == 0 ? 0.26 : want["start"].get<double>();
    EXPECT_NEAR(words[k].start, start, 0.1) << words[k].text;
    EXPECT_NEAR(words[k].end, want["end"].get<double>(), 0.1) << words[k].text;
    EXPECT_NEAR(words[k].probability, want["probability"].get<double>(), 0.1) << words[k].text;
  }
}

TEST(TranscriptionTest, SilenceAndNoiseSayNothing) {
  const Network* network = modelFrom("VOXTEXT_TEST_MODEL");
  if (!network) GTEST_SKIP() << "VOXTEXT_TEST_MODEL names no model file";
  struct Case {
    const char* what;
    std::vector<float> samples;
  };
  // Longer than a window, so the second window follows the first.
  const Case cases[] = {{"silence", std::vector<float>(35 * kSampleRate, 0.0f)},
                        {"white noise at -30 dBFS", whiteNoise(35, std::pow(10.0, -30.0 / 20), 1)},
                        {"a tune", melody(35)},
                        // A full window and AAC's 16 ms past it.
                        {"white noise with a sliver after its window",
                         whiteNoise(30.016, std::pow(10.0, -30.0 / 20), 3)}};
  for (const Case& c : cases) {
    std::string failure;
    const std::vector<Segment> segments = transcribe(*network, c.samples, {}, &failure);
    EXPECT_EQ(failure, "") << c.what;
    for (const Segment& segment : segments) ADD_FAILURE() << c.what << ": \"" << segment.text << '"';
  }
}

TEST(TranscriptionTest, LongInputOnATinyModelKeepsItsTimesInTheRecording) {
  const Network* network = modelFrom("VOXTEXT_TINY_MODEL");
  if (!network) GTEST_SKIP() << "VOXTEXT_TINY_MODEL names no model file";
  // Random weights write random text: every fallback is taken, so one
  // sample a temperature keeps the run short.
  std::vector<float> samples = whiteNoise(32, 0.1, 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] += 0.3f * std::sin(0.05f * static_cast<float>(i));
  TranscribeSettings settings;
  settings.bestOf = 1;
  std::string failure;
  const std::vector<Segment> segments = transcribe(*network, samples, settings, &failure);
  EXPECT_EQ(failure, "");
  for (const Segment& segment : segments) {
    EXPECT_LE(0.0, segment.start);
    EXPECT_LE(segment.start, segment.end);
    EXPECT_LE(segment.end, 32.0 + 30.0);
    for (const Word& word : segment.words) {
      EXPECT_LE(word.start, word.end);
      EXPECT_GE(word.probability, 0.0);
      EXPECT_LE(word.probability, 1.0);
    }
  }

  TranscribeSettings unknown = settings;
  unknown.language = "xx";
  EXPECT_TRUE(transcribe(*network, samples, unknown, &failure).empty());
  EXPECT_NE(failure, "");
}

}  // namespace
}  // namespace platform::speech::whisper
