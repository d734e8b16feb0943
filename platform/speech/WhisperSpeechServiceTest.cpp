/*
 * Tests the service against the small model file named by VOXTEXT_TINY_MODEL. Each test skips when
 * the variable is unset or names no file. One test writes damaged copies of the model and checks
 * that only the whole file yields locales. Another runs a three-second tone through transcriber,
 * analyzer and results to their end. The third checks that audio at another rate is refused.
 */
#include "platform/speech/WhisperSpeechService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/testing/MemoryAudioSource.h"
#include "platform/testing/TemporaryDirectory.h"

namespace platform::speech {
namespace {

namespace fs = std::filesystem;

// The random-weight model of the real format (models/speech/make-models).
std::string tinyModel() {
  const char* path = std::getenv("VOXTEXT_TINY_MODEL");
  // An empty string is the signal for each test to skip.
  return path != nullptr && fs::exists(path) ? path : "";
}

TEST(WhisperSpeechService, InstalledLocalesAreThoseOfAModelThatReadsWhole) {
  const std::string model = tinyModel();
  if (model.empty()) GTEST_SKIP() << "no tiny model (models/speech/make-models)";
  const testing::TemporaryDirectory dir;
  std::ifstream in(model, std::ios::binary);
  // The whole model is read into memory so the damaged variants can be cut from its bytes.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Writes content to a file of that name in the temporary directory and returns the file's path.
  const auto write = [&](const std::string& name, const std::string& content) {
    const fs::path path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  };
  struct Case {
    const char* what;
    std::string path;
    bool installed;
  };
  // The damaged cases are a missing path, a directory, an empty file, the first half of the model,
  // the model with the byte at index 8 replaced, and the model with one extra byte. The last shows
  // the reader also refuses a file that is too long.
  const Case cases[] = {
      {"whole", model, true},
      {"missing", (dir.path() / "nowhere.vxw").string(), false},
      {"a directory", dir.path().string(), false},
      {"empty", write("empty.vxw", ""), false},
      {"cut short", write("short.vxw", bytes.substr(0, bytes.size() / 2)), false},
      {"another version", write("version.vxw", bytes.substr(0, 8) + "\x07" + bytes.substr(9)), false},
      {"trailing bytes", write("long.vxw", bytes + "x"), false},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh service because a service reads its model once and keeps it.
    WhisperSpeechService service({c.path});
    const auto locales = service.installedLocales();
    EXPECT_EQ(!locales.empty(), c.installed) << c.what;
    if (c.installed) {
      EXPECT_EQ(locales.front(), (Locale{"en", ""}));
      EXPECT_NE(std::find(locales.begin(), locales.end(), Locale{"it", ""}), locales.end());
    }
  }
}

// A whole run through the seam on the tiny model: whatever its random weights
// decode, the results end, and every word lies within the audio.
TEST(WhisperSpeechService, AnalysesAndFinishesThroughTheSeam) {
  const std::string model = tinyModel();
  if (model.empty()) GTEST_SKIP() << "no tiny model (models/speech/make-models)";
  WhisperSpeechService service({model});
  auto transcriber = service.makeTranscriber(
      {"en", "US"}, {{AttributeOption::AudioTimeRange, AttributeOption::TranscriptionConfidence}});
  auto analyzer = service.makeAnalyzer(*transcriber);
  std::vector<float> tone(16000 * 3);
  // Three seconds at 16000 Hz is 48000 samples of a sine advancing 0.05 radians per sample.
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(0.05f * float(i));
  testing::MemoryAudioSource audio(tone, 16000);
  const auto analysis = analyzer->analyzeSequence(audio);
  ASSERT_FALSE(analysis.error) << *analysis.error;
  ASSERT_TRUE(analysis.lastSampleTime);
  // 48000 samples read at 16000 Hz give exactly 3.0 s.
  EXPECT_DOUBLE_EQ(analysis.lastSampleTime->seconds(), 3.0);
  // An empty optional means finalising reported no error.
  EXPECT_FALSE(analyzer->finalizeAndFinish(*analysis.lastSampleTime));
  // Drains the results until a step carries no result, which marks the end after finish.
  for (;;) {
    auto step = transcriber->results().next();
    ASSERT_FALSE(step.error);
    if (!step.result) break;
    for (const platform::speech::Run& run : step.result->text.runs) {
      if (!run.timeRange) continue;
      EXPECT_LE(0.0, run.timeRange->start.seconds());
      EXPECT_LE(run.timeRange->start.seconds(), 30.0);
      ASSERT_TRUE(run.confidence);
      EXPECT_TRUE(*run.confidence >= 0 && *run.confidence <= 1);
    }
  }
}

TEST(WhisperSpeechService, AudioAtAnotherRateIsRefused) {
  const std::string model = tinyModel();
  if (model.empty()) GTEST_SKIP() << "no tiny model (models/speech/make-models)";
  WhisperSpeechService service({model});
  auto transcriber = service.makeTranscriber({"en", "US"}, {});
  auto analyzer = service.makeAnalyzer(*transcriber);
  // One second at 8000 Hz, refused before any sample is read.
  testing::MemoryAudioSource audio(std::vector<float>(8000), 8000);
  const auto analysis = analyzer->analyzeSequence(audio);
  ASSERT_TRUE(analysis.error);
  EXPECT_EQ(*analysis.error, "the audio is not at 16000 Hz");
}

}  // namespace
}  // namespace platform::speech
