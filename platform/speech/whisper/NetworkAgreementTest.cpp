// The network against the reference implementation on a few seconds of
// speech, with the real model (VOXTEXT_TEST_MODEL names its file). The
// expected values in testdata/ are samples of the reference's own outputs
// (testdata/extract.py takes them from a reference run).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/Network.h"

namespace platform::speech::whisper {
namespace {

const std::filesystem::path kTestData = VOXTEXT_WHISPER_TESTDATA;

// Reads the whole file as raw bytes.
std::vector<char> fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reinterprets the bytes as host-order 32-bit floats; trailing bytes short of a whole float are
// dropped, so 10 bytes give 2 floats.
std::vector<float> floats(const std::string& name) {
  const auto bytes = fileBytes(kTestData / name);
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// The 16-bit mono samples of a canonical WAVE file, scaled to [-1, 1).
std::vector<float> wavSamples(const std::string& name) {
  const auto bytes = fileBytes(kTestData / name);
  // Skips the 12-byte RIFF header, then walks chunks, each an 8-byte header of a four-letter id
  // and a 32-bit size read in host order.
  std::size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    std::uint32_t size;
    std::memcpy(&size, bytes.data() + pos + 4, 4);
    if (std::string(bytes.data() + pos, 4) == "data") {
      // The size is clamped to the bytes actually present, so a truncated data chunk yields only
      // the samples it holds; two bytes per sample.
      std::vector<float> out(std::min<std::size_t>(size, bytes.size() - pos - 8) / 2);
      for (std::size_t i = 0; i < out.size(); ++i) {
        std::int16_t s;
        std::memcpy(&s, bytes.data() + pos + 8 + 2 * i, 2);
        // Dividing by 32768 maps -32768 to -1 and 32767 to just under 1.
        out[i] = float(s) / 32768.0f;
      }
      return out;
    }
    // Chunks are padded to even length: a chunk of size 5 advances pos by 8 + 5 + 1 = 14.
    pos += 8 + size + (size & 1);
  }
  // A file without a data chunk gives no samples.
  return {};
}

// max_element keeps the first of equal maxima, so ties resolve to the lowest token.
int argmax(const std::vector<float>& row) {
  return int(std::max_element(row.begin(), row.end()) - row.begin());
}

class NetworkAgreementTest : public testing::Test {
 protected:
  // The model, network, mel and encoder output are built once and shared by every test; without a
  // readable model file network_ stays null and SetUp skips each test.
  static void SetUpTestSuite() {
    const char* path = std::getenv("VOXTEXT_TEST_MODEL");
    if (!path || !std::filesystem::exists(path)) return;
    ModelRead read = readModelFile(path);
    ASSERT_TRUE(read.model) << read.error;
    model_ = new ModelFile(std::move(*read.model));
    network_ = new Network(*model_);
    expected_ = new nlohmann::json(nlohmann::json::parse(fileBytes(kTestData / "expected.json")));
    // The encoder runs once here, so each test compares against the same features.
    mel_ = new std::vector<float>(windowMel(wavSamples("speech-en.wav"), *model_));
    audio_ = new std::vector<float>(network_->encode(*mel_));
  }
  // Deleted in reverse order of creation, since the network holds a reference to the model.
  static void TearDownTestSuite() {
    delete audio_;
    delete mel_;
    delete expected_;
    delete network_;
    delete model_;
  }
  void SetUp() override {
    if (!network_) GTEST_SKIP() << "VOXTEXT_TEST_MODEL names no model file";
  }

  static inline ModelFile* model_ = nullptr;
  static inline Network* network_ = nullptr;
  static inline nlohmann::json* expected_ = nullptr;
  static inline std::vector<float>* mel_ = nullptr;
  static inline std::vector<float>* audio_ = nullptr;
};

TEST_F(NetworkAgreementTest, MelAndEncoderOutputAgree) {
  const auto mel = floats("mel.f32");
  // The reference mel is sampled every mel_step frames over 80 bands: with a step of 4, column c
  // is compared with frame 4c of our row-major band b.
  const int step = (*expected_)["mel_step"];
  const int columns = kWindowFrames / step;
  ASSERT_EQ(mel.size(), std::size_t(80 * columns));
  float worstMel = 0;
  for (int b = 0; b < 80; ++b) {
    for (int c = 0; c < columns; ++c) {
      worstMel = std::max(worstMel, std::abs((*mel_)[std::size_t(b) * kWindowFrames + c * step] -
                                             mel[std::size_t(b) * columns + c]));
    }
  }
  EXPECT_LT(worstMel, 1e-3f);

  const auto encoder = floats("encoder.f32");
  const int rowStep = (*expected_)["encoder_step"];
  const int d = model_->dims.nAudioState;
  // Our output is all 1500 audio rows; the reference keeps every encoder_step-th row.
  ASSERT_EQ(audio_->size(), std::size_t(1500 * d));
  ASSERT_EQ(encoder.size(), std::size_t(1500 / rowStep * d));
  float worstEncoder = 0, largest = 0;
  for (std::size_t r = 0; r < encoder.size() / d; ++r) {
    for (int i = 0; i < d; ++i) {
      const float want = encoder[r * d + i];
      worstEncoder = std::max(worstEncoder, std::abs((*audio_)[(r * rowStep) * d + i] - want));
      largest = std::max(largest, std::abs(want));
    }
  }
  // The tolerance is absolute; the largest reference value is printed to show its scale.
  EXPECT_LT(worstEncoder, 5e-3f) << "largest value " << largest;
  std::printf("mel max abs diff %g, encoder max abs diff %g (values up to %g)\n", worstMel, worstEncoder,
              largest);
}

TEST_F(NetworkAgreementTest, LogitsAndGreedyTokensAgree) {
  const std::vector<int> prefix = (*expected_)["sot_sequence"];
  const std::vector<int> tokens = (*expected_)["tokens"];
  const auto& rows = (*expected_)["logits"];
  // One expected row per prefix token and per greedy token.
  ASSERT_EQ(rows.size(), prefix.size() + tokens.size());

  DecoderSession session(*network_, *audio_);
  std::vector<std::vector<float>> ours;
  // The prefix goes in one feed, so logitsAt reads each of its positions; each later token is fed
  // alone and its feed returns the logits at that token.
  session.feed(prefix);
  for (int i = 0; i < int(prefix.size()); ++i) ours.push_back(session.logitsAt(i));
  for (int t : tokens) ours.push_back(session.feed(std::span(&t, 1)));

  float worst = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(ours[r].size(), std::size_t(model_->dims.nVocab));
    // Each row holds [token, logit] pairs, the first being the reference's best token.
    for (const auto& pair : rows[r]) {
      worst = std::max(worst, std::abs(ours[r][pair[0].get<int>()] - pair[1].get<float>()));
    }
    // The reference's best token is ours too.
    EXPECT_EQ(argmax(ours[r]), rows[r][0][0].get<int>()) << "row " << r;
  }
  EXPECT_LT(worst, 5e-3f);
  std::printf("logits max abs diff %g over %zu rows\n", worst, rows.size());

  // The no-speech probability: softmax of the first row at <|nospeech|>.
  const auto& first = ours[0];
  // Softmax in double, shifted by the row maximum so exp cannot overflow.
  const float top = *std::max_element(first.begin(), first.end());
  double sum = 0;
  for (float v : first) sum += std::exp(double(v - top));
  const double noSpeech = std::exp(double(first[std::size_t(model_->special.noSpeech)] - top)) / sum;
  EXPECT_NEAR(noSpeech, (*expected_)["no_speech_prob"].get<double>(), 1e-3);
}

TEST_F(NetworkAgreementTest, AlignmentHeadsAgree) {
  const std::vector<int> tokens = (*expected_)["alignment_tokens"];
  const auto want = floats("alignment.f32");
  const int frames = (*expected_)["alignment_frames"], step = (*expected_)["alignment_step"];
  const int ctx = model_->dims.nAudioCtx, heads = int(model_->alignmentHeads.size());
  const std::vector<float> got = alignmentWeights(*network_, *audio_, tokens);
  // Layout is heads blocks of tokens rows of nAudioCtx frames.
  ASSERT_EQ(got.size(), std::size_t(heads) * tokens.size() * ctx);
  const int sampled = frames / step;
  ASSERT_EQ(want.size(), std::size_t(heads) * tokens.size() * sampled);
  float worst = 0;
  for (std::size_t row = 0; row < std::size_t(heads) * tokens.size(); ++row) {
    for (int f = 0; f < sampled; ++f) {
      // row runs over head and token together; frame f·step of our row meets sample f of the
      // reference's.
      worst = std::max(worst, std::abs(got[row * ctx + f * step] - want[row * sampled + f]));
    }
  }
  EXPECT_LT(worst, 1e-3f);
  std::printf("alignment weights max abs diff %g\n", worst);
}

}  // namespace
}  // namespace platform::speech::whisper
