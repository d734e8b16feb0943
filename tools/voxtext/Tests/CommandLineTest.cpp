// Runs the built program as the host does and checks the exact bytes and status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/RunProgram.h"
#include "platform/testing/TemporaryDirectory.h"
#include "platform/testing/WaveHeader.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::runProgram;
using platform::testing::RunOptions;

// A wave file with a header and no samples.
void writeEmptyWave(const fs::path& path) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, and the
  // file is complete before any program run reads it.
  std::ofstream(path, std::ios::binary) << platform::testing::waveHeader(16000, 1, 0);
}

// The program reports this release as its macOSBuild field, so the expected output is built from
// the same source.
std::string kernelRelease() {
  std::string release;
  // getline drops the trailing newline, so the value compares equal to the JSON string.
  std::getline(std::ifstream("/proc/sys/kernel/osrelease"), release);
  return release;
}

// The locale variables as the test sets them, everything else unset.
RunOptions inDirectory(const fs::path& dir,
                       std::vector<std::pair<std::string, std::string>> locale = {}) {
  RunOptions options;
  options.workingDirectory = dir.string();
  // Clearing all three variables keeps the runner's own locale from choosing the tag; only the
  // pairs a case gives reach the program.
  options.unsetEnv = {"LC_ALL", "LC_MESSAGES", "LANG"};
  options.setEnv = std::move(locale);
  return options;
}

// A run that fails writes nothing to standard output and exactly one line to standard error.
TEST(VoxtextCommandLine, FailuresWriteOneLineAndNothingElse) {
  platform::testing::TemporaryDirectory dir;
  std::ofstream(dir.path() / "notes.txt") << "these are words, not sound\n";
  fs::create_directory(dir.path() / "folder");
  writeEmptyWave(dir.path() / "empty.wav");
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> locale;
    std::string errorStart;  // the whole line unless it ends in ": "
    int status;
  };
  // A second argument gives the usage line, and "-h" is taken as a file name. A folder or a text
  // file is found but fails later with a reason. An unsupported locale gives status 2 and a
  // hyphenated tag without encoding or modifier. LC_MESSAGES outranks LANG=C.
  const Case cases[] = {
      {{}, {}, "Usage: voxtext <audio-file>\n", 1},
      {{"empty.wav", "empty.wav"}, {}, "Usage: voxtext <audio-file>\n", 1},
      {{"-h"}, {}, "File not found: -h\n", 1},
      {{"missing.m4a"}, {}, "File not found: missing.m4a\n", 1},
      {{"./sub/../missing.m4a"}, {}, "File not found: ./sub/../missing.m4a\n", 1},
      {{"folder"}, {}, "Transcription failed: ", 1},
      {{(dir.path() / "folder").string()}, {}, "Transcription failed: ", 1},
      {{"notes.txt"}, {}, "Transcription failed: ", 1},  // found through the working directory
      {{"empty.wav"}, {{"LANG", "tlh_XX.UTF-8"}}, "locale unsupported: tlh-XX\n", 2},
      {{"empty.wav"}, {{"LC_MESSAGES", "kl_GL.UTF-8@euro"}, {"LANG", "C"}},
       "locale unsupported: kl-GL\n", 2},
  };
  for (const Case& c : cases) {
    const auto run = runProgram(VOXTEXT_BIN, c.arguments, inDirectory(dir.path(), c.locale));
    const std::string label = ::testing::PrintToString(c.arguments);
    EXPECT_EQ(run.status, c.status) << label;
    EXPECT_EQ(run.out, "") << label;
    if (c.errorStart.ends_with(": ")) {
      EXPECT_TRUE(run.err.starts_with(c.errorStart)) << label << ": " << run.err;
      // The error must be longer than the prefix plus its newline, so at least one character of
      // reason follows the ": ".
      EXPECT_GT(run.err.size(), c.errorStart.size() + 1) << label << ": a reason follows";
      // The line ends in a newline, and its first newline is its last character, so the message is
      // exactly one line.
      EXPECT_TRUE(run.err.ends_with("\n") && run.err.find('\n') == run.err.size() - 1)
          << label << ": one line";
    } else {
      EXPECT_EQ(run.err, c.errorStart) << label;
    }
  }
}

// With a header and no samples, the program succeeds and prints an empty transcript.
TEST(VoxtextCommandLine, AudioWithoutSpeechGivesAnEmptyTranscript) {
  platform::testing::TemporaryDirectory dir;
  writeEmptyWave(dir.path() / "empty.wav");
  // Every locale of a language the model knows keeps its region.
  const std::pair<std::vector<std::pair<std::string, std::string>>, std::string> cases[] = {
      {{}, "en-US"},
      {{{"LC_ALL", "C.UTF-8"}}, "en-US"},
      {{{"LANG", "en_GB.UTF-8"}}, "en-GB"},
      {{{"LC_MESSAGES", "de_DE.UTF-8@euro"}, {"LANG", "C"}}, "de-DE"},
      {{{"LANG", "ja_JP.UTF-8"}}, "ja-JP"},
  };
  for (const auto& [locale, tag] : cases) {
    const auto run = runProgram(VOXTEXT_BIN, {"empty.wav"}, inDirectory(dir.path(), locale));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The exact bytes are compared: keys in alphabetical order, a null first text, no results, an
    // empty text and one trailing newline.
    EXPECT_EQ(run.out, R"({"firstFinalizedText":null,"locale":")" + tag + R"(","macOSBuild":")" +
                           kernelRelease() + R"(","results":[],"text":""})" + "\n");
  }
}

}  // namespace
