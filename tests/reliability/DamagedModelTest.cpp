// The built voxtext beside a damaged speech model file: it looks for the
// model beside its own directory, so a copy of the program in a scratch tree
// reads whatever model the test puts there. A model that does not read whole
// is not installed (status 2); weights damaged inside a well-formed file still
// give a document or one failure line, never a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ProgramContract.h"
#include "platform/testing/RunProgram.h"
#include "platform/testing/TemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::runProgram;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where the build put the model beside its programs.
fs::path builtModel() {
  return fs::path(VOXTEXT_BIN).parent_path().parent_path() / "share/voxtext/speech/whisper-base.vxw";
}

class DamagedModel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(builtModel())) GTEST_SKIP() << "no speech model in the build (models/speech/make-models)";
    good_ = readAll(builtModel());
    fs::create_directories(dir_.path() / "bin");
    fs::create_directories(dir_.path() / "share/voxtext/speech");
    fs::copy_file(VOXTEXT_BIN, dir_.path() / "bin/voxtext");
    audio_ = (dir_.path() / "tone.wav").string();
    const auto made = runProgram("/usr/bin/sox", {"-n", "-r", "16000", "-c", "1", audio_, "synth",
                                                  "2", "sine", "300-900", "vol", "0.3"});
    ASSERT_EQ(made.status, 0) << made.err;
  }

  platform::testing::ProgramRun runWith(const std::string& model) {
    const fs::path path = dir_.path() / "share/voxtext/speech/whisper-base.vxw";
    fs::remove(path);
    if (!model.empty()) std::ofstream(path, std::ios::binary) << model;
    platform::testing::RunOptions options;
    options.unsetEnv = {"LC_ALL", "LC_MESSAGES"};
    options.setEnv = {{"LANG", "it_IT.UTF-8"}};
    options.timeLimit = std::chrono::minutes(5);
    return runProgram((dir_.path() / "bin/voxtext").string(), {audio_}, options);
  }

  platform::testing::TemporaryDirectory dir_;
  std::string good_;
  std::string audio_;
};

TEST_F(DamagedModel, AModelThatDoesNotReadWholeIsNotInstalled) {
  const std::size_t n = good_.size();
  std::string version = good_;
  version[8] = 2;
  std::string magic = good_;
  magic[0] = 'X';
  std::string languages = good_;  // the language count, past all bounds
  std::memset(languages.data() + 8 + 4 + 40 + 36, 0xff, 4);
  const std::pair<const char*, std::string> cases[] = {
      {"missing", ""},
      {"cut after its header", good_.substr(0, 100)},
      {"cut in the middle", good_.substr(0, n / 2)},
      {"one byte short", good_.substr(0, n - 1)},
      {"one byte long", good_ + "x"},
      {"another version", version},
      {"another magic", magic},
      {"a language count past the file", languages},
  };
  for (const auto& [what, model] : cases) {
    const auto run = runWith(model);
    EXPECT_EQ(run.status, 2) << what << ": " << run.err;
    EXPECT_EQ(run.err, "locale model not installed: it-IT\n") << what;
    EXPECT_EQ(run.out, "") << what;
  }
}

TEST_F(DamagedModel, DamagedWeightsStillEndInADocumentOrOneFailureLine) {
  const std::size_t n = good_.size();
  std::string flipped = good_;
  for (std::size_t i = n / 3; i < n / 3 + 4096; i += 7) flipped[i] = char(flipped[i] ^ 0x5a);
  std::string nans = good_;  // f16 NaNs over a stretch of weights
  for (std::size_t i = n / 2; i < n / 2 + 65536; i += 2) {
    nans[i] = '\xff';
    nans[i + 1] = '\x7f';
  }
  for (const auto& [what, model] : {std::pair{"flipped bytes", flipped}, std::pair{"NaN weights", nans}}) {
    const auto run = runWith(model);
    EXPECT_TRUE(reliability::keepsTheContract(run)) << what;
  }
}

}  // namespace
