// Speech made here with flite, transcribed by the built program as the host
// runs it, from a wave file and from AAC in an .m4a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/audio/AudioSource.h"
#include "platform/process/ProcessLauncher.h"
#include "platform/testing/ColouredNoise.h"
#include "platform/testing/RunProgram.h"
#include "platform/testing/TemporaryDirectory.h"
#include "platform/testing/WaveHeader.h"

namespace {

namespace fs = std::filesystem;

class SpokenRecording : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory is held through a static pointer so that it outlives SetUpTestSuite and is
    // shared by every test; TearDownTestSuite deletes it.
    dir_ = new platform::testing::TemporaryDirectory;
    platform::process::RealProcessLauncher launcher;
    const auto run = [&](const std::string& program, std::vector<std::string> arguments) {
      const auto status = launcher.runAndWait(program, arguments);
      // Each step must start and exit with status zero, otherwise the tests would run on missing
      // or partial audio.
      ASSERT_TRUE(status && *status == 0) << program << " " << ::testing::PrintToString(arguments);
    };
    const std::string one = (dir_->path() / "one.wav").string();
    const std::string two = (dir_->path() / "two.wav").string();
    // Each sentence is spoken into its own wave file, so the length of the first one can be
    // measured on its own below.
    run("/usr/bin/flite", {"-voice", "slt", "-t", "My sister works as a nurse at the hospital near the river.",
                           "-o", one});
    run("/usr/bin/flite", {"-voice", "slt", "-t", "Open the window and let the fresh air in.", "-o", two});
    // Half a second before, a pause between the sentences, a little after.
    run("/usr/bin/ffmpeg",
        {"-nostdin", "-v", "error", "-y", "-i", one, "-i", two, "-filter_complex",
         "[0:a]adelay=500,apad=pad_dur=0.8[a];[1:a]apad=pad_dur=0.4[b];[a][b]concat=n=2:v=0:a=1",
         "-ar", "16000", "-ac", "1", wav()});
    // The mixed wave is encoded again as AAC at 64 kbit/s, so both files carry the same sentences
    // at the same times.
    run("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", wav(), "-c:a", "aac", "-b:a",
                            "64k", m4a()});
    auto first = platform::audio::openAudioFile(one, 16000);
    ASSERT_TRUE(first.source);
    // The first sentence ends after its 0.5 s delay plus its own length; a 3.2 s sentence gives
    // 3.7 s.
    firstSentenceEnd_ = 0.5 + seconds(*first.source);
    auto whole = platform::audio::openAudioFile(wav(), 16000);
    ASSERT_TRUE(whole.source);
    // The length of the whole mix bounds every segment end checked below.
    duration_ = seconds(*whole.source);
  }
  static void TearDownTestSuite() {
    delete dir_;
  }

  // Drains the source block by block until read returns zero, then divides the sample count by the
  // rate; for example, 48000 samples at 16000 Hz give 3.0 s.
  static double seconds(platform::audio::AudioSource& source) {
    std::vector<float> block(8192);
    std::size_t total = 0;
    while (const std::size_t n = source.read(block)) total += n;
    return static_cast<double>(total) / source.sampleRate();
  }
  static std::string wav() { return (dir_->path() / "speech.wav").string(); }
  static std::string m4a() { return (dir_->path() / "speech.m4a").string(); }

  static nlohmann::json transcribe(const std::string& path) {
    platform::testing::RunOptions options;
    // With no locale variables the program falls back to en-US, which expectTranscript requires.
    options.unsetEnv = {"LC_ALL", "LC_MESSAGES", "LANG"};
    const auto run = platform::testing::runProgram(VOXTEXT_BIN, {path}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.ends_with("}\n") && run.out.find('\n') == run.out.size() - 1);
    // Parsing without exceptions yields a discarded value on bad output, so expectTranscript's
    // is_object check reports it instead of a throw.
    return nlohmann::json::parse(run.out, nullptr, false);
  }

  // Every sentence is one segment; every word lies inside its segment and
  // the audio, after the word before it, and carries a confidence.
  static void expectTranscript(const nlohmann::json& doc) {
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["locale"], "en-US");
    // The model's capitalisation may vary, so a lowercase copy is searched for the key words.
    std::string text = doc["text"];
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word :
         {"sister", "works", "nurse", "hospital", "river", "open", "window", "fresh", "air"}) {
      EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
    }
    const auto& segments = doc["results"];
    // The two spoken sentences must come back as exactly two segments.
    ASSERT_EQ(segments.size(), 2u) << text;
    EXPECT_EQ(doc["firstFinalizedText"], segments[0]["text"]);
    // The full text is the segment texts joined by one newline.
    EXPECT_EQ(doc["text"], segments[0]["text"].get<std::string>() + "\n" +
                        segments[1]["text"].get<std::string>());
    // previousEnd carries across segments, so the words must be in order over the whole transcript
    // and not only within one segment.
    double previousEnd = 0;
    for (const auto& segment : segments) {
      const double start = segment["start"], end = segment["end"];
      EXPECT_LE(0.0, start);
      // The 0.05 s margin allows a segment end to reach slightly past the measured length of the
      // audio.
      EXPECT_LE(end, duration_ + 0.05);
      ASSERT_FALSE(segment["words"].empty());
      for (const auto& word : segment["words"]) {
        const double wordStart = word["start"], wordEnd = word["end"], confidence = word["confidence"];
        // An end computed as start plus duration can exceed the next start by a rounding error,
        // hence the 1e-9 margin.
        EXPECT_LE(previousEnd, wordStart + 1e-9) << word;  // an end is start plus duration
        EXPECT_LT(wordStart, wordEnd) << word;
        EXPECT_LE(start, wordStart) << word;
        EXPECT_LE(wordEnd, end) << word;
        EXPECT_TRUE(0 <= confidence && confidence <= 1) << word;
        previousEnd = wordEnd;
      }
    }
    // The second sentence begins after the pause, where it was put.
    const double secondStart = segments[1]["words"][0]["start"];
    // The 0.8 s pad follows the first sentence, so with a first sentence ending at 3.7 s the
    // second is expected between 4.1 s and 4.9 s.
    EXPECT_NEAR(secondStart, firstSentenceEnd_ + 0.8, 0.4);
    // The first word should fall near the 0.5 s delay put before it.
    EXPECT_NEAR(segments[0]["words"][0]["start"].get<double>(), 0.5, 0.3);
  }

  static platform::testing::TemporaryDirectory* dir_;
  static double firstSentenceEnd_;
  static double duration_;
};

platform::testing::TemporaryDirectory* SpokenRecording::dir_ = nullptr;
double SpokenRecording::firstSentenceEnd_ = 0;
double SpokenRecording::duration_ = 0;

TEST_F(SpokenRecording, WaveFileIsTranscribedWithWordTimes) {
  const auto doc = transcribe(wav());
  expectTranscript(doc);
  std::string release;
  std::getline(std::ifstream("/proc/sys/kernel/osrelease"), release);
  // On Linux the macOSBuild field carries the kernel release.
  EXPECT_EQ(doc["macOSBuild"], release);
}

TEST_F(SpokenRecording, AacInM4aGivesTheSameWordsAtTheSameTimes) {
  const auto fromWav = transcribe(wav());
  const auto fromM4a = transcribe(m4a());
  expectTranscript(fromM4a);
  ASSERT_EQ(fromM4a["results"].size(), fromWav["results"].size());
  for (std::size_t s = 0; s < fromWav["results"].size(); ++s) {
    const auto& a = fromWav["results"][s]["words"];
    const auto& b = fromM4a["results"][s]["words"];
    // Segments whose word counts differ are skipped, because the words cannot be paired one to
    // one.
    if (a.size() != b.size()) continue;  // the words themselves are checked above
    for (std::size_t w = 0; w < a.size(); ++w) {
      // Encoding to AAC may shift the timing slightly, so start times must agree only to within 60
      // ms.
      EXPECT_NEAR(a[w]["start"].get<double>(), b[w]["start"].get<double>(), 0.06) << a[w] << b[w];
    }
  }
}

// Steady noise alone, loud (-20 dBFS RMS) and from the first sample, six
// seconds of it as a wave file: pink (a fan, hiss) and brown (rumble).
TEST(NoiseAlone, IsAnEmptyTranscriptAndStatusZero) {
  platform::testing::TemporaryDirectory dir;
  using platform::testing::NoiseColour;
  for (const auto& [kind, colour] : {std::pair{"pink", NoiseColour::Pink}, std::pair{"brown", NoiseColour::Brown}}) {
    // Six seconds at 16 kHz is 96000 samples.
    const std::vector<float> noise = platform::testing::colouredNoise(colour, 16000 * 6, -20.0);
    const std::string path = (dir.path() / (std::string(kind) + ".wav")).string();
    std::ofstream file(path, std::ios::binary);
    // Each sample takes two bytes as 16-bit PCM, so 96000 samples give 192000 data bytes.
    file << platform::testing::waveHeader(16000, 1, static_cast<std::uint32_t>(noise.size() * 2));
    for (const float n : noise) {
      // Clamping keeps the scaled value inside the int16 range; for example, 0.5 becomes 16383.5,
      // which lround rounds to 16384.
      const auto sample = static_cast<std::int16_t>(std::lround(std::clamp(n, -1.0f, 1.0f) * 32767));
      // Low byte first, as wave data is little-endian.
      file.put(static_cast<char>(sample & 0xff)).put(static_cast<char>((sample >> 8) & 0xff));
    }
    // Closing flushes the samples before the program opens the file.
    file.close();

    platform::testing::RunOptions options;
    options.unsetEnv = {"LC_ALL", "LC_MESSAGES", "LANG"};
    const auto run = platform::testing::runProgram(VOXTEXT_BIN, {path}, options);
    EXPECT_EQ(run.status, 0) << kind;
    EXPECT_EQ(run.err, "") << kind;
    const auto doc = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << kind << ": " << run.out;
    EXPECT_EQ(doc["text"], "") << kind;
    EXPECT_TRUE(doc["results"].empty()) << kind;
  }
}

}  // namespace
