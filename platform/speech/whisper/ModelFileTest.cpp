/*
 * Checks the model file reader against the writer. A random model written in single or half
 * precision reads back equal, or within half-precision rounding. Half-precision patterns widen
 * exactly, every truncated prefix and each malformed file is refused with an exact message, and
 * readModelFile reads a real file and puts the path in its errors. Each test builds its bytes with
 * randomModel and writeModelFile, then changes the model or patches the bytes before parsing.
 */
#include "platform/speech/whisper/ModelFile.h"

#include "platform/speech/whisper/ModelFileWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

namespace platform::speech::whisper {
namespace {

// Small sizes that still fit randomModel's layout: states of 8 split evenly over 2 heads, and a
// vocabulary of 24 leaves room for its nine special tokens and two language tokens (ids 13 to 23)
// above the suppressed ids 0 and 1.
Dimensions smallDims() {
  Dimensions d;
  d.nMels = 4;
  d.nAudioCtx = 4;
  d.nAudioState = 8;
  d.nAudioHead = 2;
  d.nAudioLayer = 1;
  d.nVocab = 24;
  d.nTextCtx = 8;
  d.nTextState = 8;
  d.nTextHead = 2;
  d.nTextLayer = 1;
  return d;
}

TEST(ModelFileTest, ReadsBackWhatWasWrittenInEitherPrecision) {
  const ModelFile model = randomModel(smallDims(), 7);
  // The source model always holds floats in data, so it is the reference for both the f32 and the
  // f16 file.
  for (bool half : {false, true}) {
    const ModelRead read = parseModelFile(writeModelFile(model, half));
    ASSERT_TRUE(read.model) << read.error;
    const ModelFile& m = *read.model;
    EXPECT_EQ(m.dims.nVocab, 24);
    EXPECT_EQ(m.dims.nTextCtx, 8);
    EXPECT_EQ(m.special.eot, model.special.eot);
    EXPECT_EQ(m.special.timestampBegin, model.special.timestampBegin);
    ASSERT_EQ(m.languages.size(), 2u);
    EXPECT_EQ(m.languages[1].code, "it");
    EXPECT_EQ(m.languages[1].token, model.languages[1].token);
    EXPECT_EQ(m.tokens, model.tokens);
    EXPECT_EQ(m.suppressed, model.suppressed);
    EXPECT_EQ(m.melFilters, model.melFilters);
    EXPECT_EQ(m.alignmentHeads, model.alignmentHeads);
    ASSERT_EQ(m.tensors.size(), model.tensors.size());
    for (const auto& [name, tensor] : model.tensors) {
      const Tensor& got = m.tensors.at(name);
      ASSERT_EQ(got.shape, tensor.shape) << name;
      // Half-precision matrices stay half; vectors are widened.
      EXPECT_EQ(got.half.empty(), !half || tensor.shape.size() == 1) << name;
      const std::vector<float> values = got.values();
      for (std::size_t i = 0; i < tensor.data.size(); ++i) {
        // Half precision keeps 11 significant bits, down to steps of 2^-24.
        const float tolerance = half ? std::abs(tensor.data[i]) / 1024 + std::ldexp(1.0f, -25) : 0;
        // For a value of 0.25 the bound is about 0.00024 plus 2^-25; single precision gets
        // tolerance 0 and must match exactly.
        ASSERT_NEAR(values[i], tensor.data[i], tolerance) << name;
      }
    }
  }
}

TEST(ModelFileTest, WidensHalfPrecisionExactlyIncludingSubnormalsAndInfinities) {
  std::vector<std::uint8_t> bytes = writeModelFile(randomModel(smallDims(), 1), true);
  // decoder.ln.bias is the last tensor: its eight halves end the file.
  const std::uint16_t halves[8] = {0x0001, 0x03ff, 0x3c00, 0xc000, 0x7bff, 0x8000, 0x7c00, 0x3555};
  const float expected[8] = {std::ldexp(1.0f, -24), 1023 * std::ldexp(1.0f, -24), 1.0f, -2.0f, 65504.0f,
                             -0.0f, std::numeric_limits<float>::infinity(), 0.333251953125f};
  for (int i = 0; i < 8; ++i) {
    // Low byte first, as the writer's u16 lays them out.
    bytes[bytes.size() - 16 + 2 * i] = std::uint8_t(halves[i]);
    bytes[bytes.size() - 16 + 2 * i + 1] = std::uint8_t(halves[i] >> 8);
  }
  const ModelRead read = parseModelFile(bytes);
  ASSERT_TRUE(read.model) << read.error;
  const auto& data = read.model->tensors.at("decoder.ln.bias").data;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(data[i], expected[i]) << i;
  // EXPECT_EQ holds -0.0 equal to 0.0, so the sign of the sixth value needs this separate check.
  EXPECT_TRUE(std::signbit(data[5]));
}

TEST(ModelFileTest, EveryTruncationIsAnErrorNotACrash) {
  const std::vector<std::uint8_t> bytes = writeModelFile(randomModel(smallDims(), 3), true);
  // Every prefix, from the empty span to one byte short, must give no model and a non-empty error.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    const ModelRead read = parseModelFile(std::span(bytes).first(n));
    ASSERT_FALSE(read.model) << n;
    ASSERT_FALSE(read.error.empty()) << n;
  }
}

TEST(ModelFileTest, RefusesMalformedFilesSayingWhy) {
  struct Case {
    const char* what;
    std::function<void(ModelFile&)> change;
    std::function<void(std::vector<std::uint8_t>&)> patch;
    const char* error;
  };
  // Model changes go through the writer, so the bytes stay well formed apart from the one fact
  // under test; byte patches reach what the writer cannot produce. The language count is the u32
  // after the 8 magic bytes, the 4-byte version, 10 dimensions and 9 special tokens; setting its
  // second byte to 1 turns the count 2 into 258.
  const std::vector<Case> cases = {
      {"magic", nullptr, [](auto& b) { b[0] = 'X'; }, "not a voxtext model file"},
      {"version", nullptr, [](auto& b) { b[8] = 7; }, "unsupported model file version 7"},
      {"trailing", nullptr, [](auto& b) { b.push_back(0); }, "model file has trailing bytes"},
      {"zero dimension", [](ModelFile& m) { m.dims.nTextLayer = 0; }, nullptr,
       "model dimension n_text_layer is 0, outside 1 to 65536"},
      {"huge vocabulary", [](ModelFile& m) { m.dims.nVocab = 1 << 21; }, nullptr,
       "model dimension n_vocab is 2097152, outside 1 to 1048576"},
      {"heads", [](ModelFile& m) { m.dims.nAudioHead = 3; }, nullptr,
       "model state size is not a multiple of its head count"},
      {"special token", [](ModelFile& m) { m.special.eot = 24; }, nullptr,
       "end-of-text token 24 is outside the vocabulary"},
      {"token count", [](ModelFile& m) { m.tokens.pop_back(); }, nullptr,
       "model file has 23 tokens where 24 were expected"},
      {"alignment head", [](ModelFile& m) { m.alignmentHeads.emplace_back(1, 0); }, nullptr,
       "alignment head 1.0 is not in the decoder"},
      {"shape", [](ModelFile& m) { m.tensors["decoder.ln.weight"].shape = {3}; m.tensors["decoder.ln.weight"].data.resize(3); },
       nullptr, "tensor decoder.ln.weight has shape [3] where [8] was expected"},
      {"missing", [](ModelFile& m) { m.tensors.erase("encoder.conv1.bias"); }, nullptr,
       "model file has 49 tensors where 50 were expected"},
      {"unknown", [](ModelFile& m) { auto t = m.tensors.extract("encoder.conv1.bias"); t.key() = "encoder.conv1.b"; m.tensors.insert(std::move(t)); },
       nullptr, "model file has an unknown tensor encoder.conv1.b"},
      // A language count beyond the cap, and one a few bytes cannot hold.
      {"languages", nullptr, [](auto& b) { b[8 + 4 + 40 + 36 + 1] = 1; }, "model file lists too many languages"},
  };
  for (const Case& c : cases) {
    ModelFile model = randomModel(smallDims(), 5);
    if (c.change) c.change(model);
    // The writer checks nothing, so a missing or renamed tensor reaches the reader; smallDims
    // calls for 50 tensors, hence the 49 in the missing case's message.
    std::vector<std::uint8_t> bytes = writeModelFile(model, false);
    if (c.patch) c.patch(bytes);
    const ModelRead read = parseModelFile(bytes);
    EXPECT_FALSE(read.model) << c.what;
    EXPECT_EQ(read.error, c.error) << c.what;
  }
}

TEST(ModelFileTest, ReadsAFileAndNamesAMissingOne) {
  const std::vector<std::uint8_t> bytes = writeModelFile(randomModel(smallDims(), 9), true);
  char path[] = "/tmp/whisper-model-XXXXXX";
  // mkstemp fills in the X's in place, so path names the created file for the reads, truncate and
  // remove below.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  close(fd);
  const ModelRead read = readModelFile(path);
  ASSERT_TRUE(read.model) << read.error;
  // Reading from disk must give the same half-precision embedding as parsing the same bytes in
  // memory.
  EXPECT_EQ(read.model->tensors.at("decoder.token_embedding.weight").half,
            parseModelFile(bytes).model->tensors.at("decoder.token_embedding.weight").half);
  // One byte short must fail as truncated, with the path put in front of the reader's message.
  ASSERT_EQ(truncate(path, off_t(bytes.size() - 1)), 0);
  EXPECT_EQ(readModelFile(path).error, std::string(path) + ": model file truncated");
  std::remove(path);
  // Once the file is removed, the error is the path followed by the system's message for a missing
  // file.
  EXPECT_EQ(readModelFile(path).error, std::string(path) + ": No such file or directory");
}

}  // namespace
}  // namespace platform::speech::whisper
