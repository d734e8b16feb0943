/*
 * Reads a binary model file front to back with no offsets, in a fixed order: magic and version,
 * ten dimensions, nine special token ids, languages, the vocabulary's strings, suppressed ids, the
 * mel filter matrix, the alignment heads, then every tensor, each checked against the name and
 * shape the dimensions imply. Reader supplies the bytes either from a span in memory or from a
 * file descriptor through a bounded buffer. Every check throws Malformed, and parseFrom turns
 * that, or std::bad_alloc, into ModelRead::error, so callers see a result and never an exception.
 * readModelFile owns the descriptor and closes it only after parsing, because Reader reads from it
 * lazily throughout.
 */
#include "platform/speech/whisper/ModelFile.h"

#include "platform/speech/whisper/HalfPrecision.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <new>

namespace platform::speech::whisper {
namespace {

// Compared byte for byte with the first eight bytes of the file.
constexpr char kMagic[8] = {'V', 'X', 'W', 'H', 'I', 'S', 'P', '1'};
constexpr std::uint32_t kVersion = 1;
// readDimensions refuses zero or anything above these; kMaxVocab also caps each tensor dimension.
constexpr std::uint32_t kMaxDimension = 1u << 16;
constexpr std::uint32_t kMaxVocab = 1u << 20;
constexpr std::uint32_t kMaxLanguages = 200;
// The largest tensor a sane model holds: a billion values.
constexpr std::uint64_t kMaxTensorValues = 1ull << 30;

// Thrown inside the parser only; parseModelFile turns it into ModelRead::error.
struct Malformed {
  std::string message;
};

// Reads little-endian values from the front of the bytes left, refusing any
// read past their end. The bytes are either all in memory or read from a
// file of known size through a buffer no larger than the largest single
// read, so a whole model never sits in memory twice.
class Reader {
 public:
  // Backed by memory: fd_ stays -1, and take returns views into the caller's bytes without
  // copying.
  explicit Reader(std::span<const std::uint8_t> bytes) : memory_(bytes), size_(bytes.size()) {}
  // Backed by a file: size comes from fstat and bounds every read, and memory_ stays empty.
  Reader(int fd, std::size_t size) : fd_(fd), size_(size) {}

  // Counts bytes not yet taken, including any already sitting unread in buffer_.
  std::size_t left() const { return size_ - pos_; }

  // Fails unless `count` items of `size` bytes each fit in what is left.
  void need(std::uint64_t count, std::uint64_t size) const {
    // Dividing instead of multiplying keeps count × size from wrapping: a count of 2^62 with size
    // 8 would overflow 64 bits but is rejected here. A size of zero always passes.
    if (size != 0 && count > left() / size) throw Malformed{"model file truncated"};
  }
  // The next n bytes; valid until the next take.
  std::span<const std::uint8_t> take(std::size_t n) {
    need(n, 1);
    std::span<const std::uint8_t> out;
    if (fd_ < 0) {
      out = memory_.subspan(pos_, n);
    } else {
      // In file mode the span points into buffer_, which the next fill may replace; this is why it
      // is valid only until the next take.
      fill(n);
      out = std::span<const std::uint8_t>(buffer_).subspan(bufferPos_, n);
      bufferPos_ += n;
    }
    pos_ += n;
    return out;
  }
  std::uint32_t u8() { return take(1)[0]; }
  std::uint32_t u16() {
    auto b = take(2);
    // Little-endian: the bytes 0x34, 0x12 give 0x1234.
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8;
  }
  std::uint32_t u32() {
    auto b = take(4);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
  }
  std::string string(std::size_t n) {
    // The bytes are copied into the string, so it outlives the buffer.
    auto b = take(n);
    return std::string(b.begin(), b.end());
  }

 private:
  // Makes n bytes (already known to be in the file) ready in the buffer.
  void fill(std::size_t n) {
    const std::size_t ready = buffer_.size() - bufferPos_;
    if (ready >= n) return;
    // The new buffer holds at least n bytes, and otherwise up to 64 KiB of what remains: a 4-byte
    // read with 1 MB left loads 64 KiB, while a 200 KB tensor loads exactly 200 KB. Because left()
    // includes the ready bytes, the read never goes beyond the size taken from fstat.
    std::vector<std::uint8_t> next(std::max(n, std::min<std::size_t>(kChunk, left())));
    // Unread bytes move to the front so the caller's n bytes are contiguous.
    if (ready) std::memcpy(next.data(), buffer_.data() + bufferPos_, ready);
    std::size_t done = ready;
    while (done < next.size()) {
      const ssize_t got = ::read(fd_, next.data() + done, next.size() - done);
      // A read interrupted by a signal is retried.
      if (got < 0 && errno == EINTR) continue;
      // End of file before the size fstat reported, or a read error, ends the parse.
      if (got <= 0) throw Malformed{"model file truncated while reading"};
      done += std::size_t(got);
    }
    // Replacing buffer_ frees the old one and invalidates earlier spans.
    buffer_ = std::move(next);
    bufferPos_ = 0;
  }

  static constexpr std::size_t kChunk = 1 << 16;
  std::span<const std::uint8_t> memory_;
  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
  std::size_t bufferPos_ = 0;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
};

float f32FromBits(std::uint32_t bits) {
  float f;
  // memcpy reinterprets the bits as a float without breaking aliasing rules.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Formats a shape for error messages, such as "[384, 80, 3]".
std::string shapeText(const std::vector<int>& shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i) text += ", ";
    text += std::to_string(shape[i]);
  }
  return text + "]";
}

// Every tensor the network reads, with the shape the dimensions give it.
std::map<std::string, std::vector<int>> expectedTensors(const Dimensions& d) {
  // Keyed by name, so parse can look up each tensor it reads and compare shapes.
  std::map<std::string, std::vector<int>> t;
  const int da = d.nAudioState, dt = d.nTextState;
  t["encoder.conv1.weight"] = {da, d.nMels, 3};
  t["encoder.conv1.bias"] = {da};
  t["encoder.conv2.weight"] = {da, da, 3};
  t["encoder.conv2.bias"] = {da};
  t["encoder.positional_embedding"] = {d.nAudioCtx, da};
  // The key projection is listed with a weight only, with no bias.
  auto attention = [&t](const std::string& p, int n) {
    t[p + ".query.weight"] = {n, n};
    t[p + ".query.bias"] = {n};
    t[p + ".key.weight"] = {n, n};
    t[p + ".value.weight"] = {n, n};
    t[p + ".value.bias"] = {n};
    t[p + ".out.weight"] = {n, n};
    t[p + ".out.bias"] = {n};
  };
  auto norm = [&t](const std::string& p, int n) {
    t[p + ".weight"] = {n};
    t[p + ".bias"] = {n};
  };
  auto block = [&](const std::string& p, int n, bool cross) {
    norm(p + ".attn_ln", n);
    attention(p + ".attn", n);
    if (cross) {
      norm(p + ".cross_attn_ln", n);
      attention(p + ".cross_attn", n);
    }
    norm(p + ".mlp_ln", n);
    // The MLP widens to 4n and back.
    t[p + ".mlp.0.weight"] = {4 * n, n};
    t[p + ".mlp.0.bias"] = {4 * n};
    t[p + ".mlp.2.weight"] = {n, 4 * n};
    t[p + ".mlp.2.bias"] = {n};
  };
  for (int i = 0; i < d.nAudioLayer; ++i) block("encoder.blocks." + std::to_string(i), da, false);
  norm("encoder.ln_post", da);
  t["decoder.token_embedding.weight"] = {d.nVocab, dt};
  t["decoder.positional_embedding"] = {d.nTextCtx, dt};
  for (int i = 0; i < d.nTextLayer; ++i) block("decoder.blocks." + std::to_string(i), dt, true);
  norm("decoder.ln", dt);
  return t;
}

Dimensions readDimensions(Reader& in) {
  std::uint32_t v[10];
  // The ten values are read before any check, in the order kNames lists them.
  for (auto& x : v) x = in.u32();
  static constexpr const char* kNames[10] = {"n_mels",       "n_audio_ctx",  "n_audio_state",
                                             "n_audio_head", "n_audio_layer", "n_vocab",
                                             "n_text_ctx",   "n_text_state", "n_text_head",
                                             "n_text_layer"};
  for (int i = 0; i < 10; ++i) {
    // Index 5 is n_vocab, the one dimension allowed above kMaxDimension.
    const std::uint32_t limit = i == 5 ? kMaxVocab : kMaxDimension;
    if (v[i] == 0 || v[i] > limit) {
      throw Malformed{std::string("model dimension ") + kNames[i] + " is " + std::to_string(v[i]) +
                      ", outside 1 to " + std::to_string(limit)};
    }
  }
  Dimensions d;
  d.nMels = int(v[0]);
  d.nAudioCtx = int(v[1]);
  d.nAudioState = int(v[2]);
  d.nAudioHead = int(v[3]);
  d.nAudioLayer = int(v[4]);
  d.nVocab = int(v[5]);
  d.nTextCtx = int(v[6]);
  d.nTextState = int(v[7]);
  d.nTextHead = int(v[8]);
  d.nTextLayer = int(v[9]);
  if (d.nAudioState % d.nAudioHead != 0 || d.nTextState % d.nTextHead != 0) {
    throw Malformed{"model state size is not a multiple of its head count"};
  }
  // The decoder's cross-attention reads the encoder's output as it is.
  if (d.nAudioState != d.nTextState) {
    throw Malformed{"model audio and text state sizes differ"};
  }
  return d;
}

// The unsigned comparison also refuses values that would be negative as int; the result fits in
// int because nVocab is at most 2^20.
int tokenId(std::uint32_t value, const Dimensions& d, const char* what) {
  if (value >= std::uint32_t(d.nVocab)) {
    throw Malformed{std::string(what) + " token " + std::to_string(value) + " is outside the vocabulary"};
  }
  return int(value);
}

Tensor readTensor(Reader& in, std::string& name) {
  // A 16-bit length followed by that many name bytes.
  name = in.string(in.u16());
  const std::uint32_t type = in.u8();
  if (type > 1) throw Malformed{"tensor " + name + " has unknown type " + std::to_string(type)};
  const std::uint32_t rank = in.u8();
  if (rank < 1 || rank > 3) throw Malformed{"tensor " + name + " has rank " + std::to_string(rank)};
  Tensor tensor;
  std::uint64_t count = 1;
  for (std::uint32_t i = 0; i < rank; ++i) {
    const std::uint32_t dim = in.u32();
    count *= dim;  // at most three factors below 2^32 each before the check below
    // After each factor count is at most 2^30 and the next dimension at most 2^32, so the next
    // product stays below 2^62.
    if (dim == 0 || dim > kMaxVocab || count > kMaxTensorValues) {
      throw Malformed{"tensor " + name + " has an impossible size"};
    }
    tensor.shape.push_back(int(dim));
  }
  const std::uint64_t width = type == 0 ? 4 : 2;
  // Done before take so that count × width, built in 64 bits, is known to fit before it is
  // narrowed to size_t.
  in.need(count, width);
  auto bytes = in.take(std::size_t(count * width));
  const std::uint8_t* p = bytes.data();
  if (type == 0) {
    tensor.data.resize(std::size_t(count));
    for (std::size_t i = 0; i < tensor.data.size(); ++i, p += 4) {
      tensor.data[i] = f32FromBits(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                   std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
    }
    return tensor;
  }
  tensor.half.resize(std::size_t(count));
  for (std::size_t i = 0; i < tensor.half.size(); ++i, p += 2) {
    // The bytes are promoted to int before the shift, so the high byte is not lost.
    tensor.half[i] = std::uint16_t(p[0] | p[1] << 8);
  }
  // Rank-1 tensors are widened at load, leaving data filled and half empty; larger tensors keep
  // only their halves, which values() widens on demand.
  if (rank == 1) {
    tensor.data.resize(tensor.half.size());
    widenHalves(tensor.half.data(), tensor.half.size(), tensor.data.data());
    // Swapping with an empty vector releases the capacity, which clear() alone would keep.
    std::vector<std::uint16_t>().swap(tensor.half);
  }
  return tensor;
}

ModelFile parse(Reader& in) {
  ModelFile m;
  // The length check comes before take, so a file shorter than the magic gets this message and not
  // the truncation one.
  if (in.left() < sizeof kMagic || std::memcmp(in.take(sizeof kMagic).data(), kMagic, sizeof kMagic) != 0) {
    throw Malformed{"not a voxtext model file"};
  }
  const std::uint32_t version = in.u32();
  if (version != kVersion) throw Malformed{"unsupported model file version " + std::to_string(version)};
  m.dims = readDimensions(in);
  const Dimensions& d = m.dims;

  std::uint32_t special[9];
  for (auto& s : special) s = in.u32();
  m.special.eot = tokenId(special[0], d, "end-of-text");
  m.special.sot = tokenId(special[1], d, "start-of-transcript");
  m.special.translate = tokenId(special[2], d, "translate");
  m.special.transcribe = tokenId(special[3], d, "transcribe");
  m.special.sotLm = tokenId(special[4], d, "start-of-lm");
  m.special.sotPrev = tokenId(special[5], d, "start-of-previous");
  m.special.noSpeech = tokenId(special[6], d, "no-speech");
  m.special.noTimestamps = tokenId(special[7], d, "no-timestamps");
  // The first timestamp id must also be inside the vocabulary.
  m.special.timestampBegin = tokenId(special[8], d, "first timestamp");

  const std::uint32_t languages = in.u32();
  if (languages > kMaxLanguages) throw Malformed{"model file lists too many languages"};
  // Each language needs at least a length byte and a 4-byte token, so an inflated count fails
  // here, before the loop.
  in.need(languages, 1 + 4);
  for (std::uint32_t i = 0; i < languages; ++i) {
    Language language;
    language.code = in.string(in.u8());
    if (language.code.empty()) throw Malformed{"model file has a language without a code"};
    language.token = tokenId(in.u32(), d, "language");
    m.languages.push_back(std::move(language));
  }

  const std::uint32_t tokens = in.u32();
  if (tokens != std::uint32_t(d.nVocab)) {
    throw Malformed{"model file has " + std::to_string(tokens) + " tokens where " +
                    std::to_string(d.nVocab) + " were expected"};
  }
  // Each token needs at least its 2-byte length.
  in.need(tokens, 2);
  m.tokens.reserve(tokens);
  for (std::uint32_t i = 0; i < tokens; ++i) m.tokens.push_back(in.string(in.u16()));

  const std::uint32_t suppressed = in.u32();
  in.need(suppressed, 4);
  m.suppressed.reserve(suppressed);
  // Each suppressed id is range-checked on its own; duplicates are allowed through.
  for (std::uint32_t i = 0; i < suppressed; ++i) m.suppressed.push_back(tokenId(in.u32(), d, "suppressed"));

  const std::uint32_t rows = in.u32();
  const std::uint32_t cols = in.u32();
  // Must be nMels × kFftBins, the shape logMelSpectrogram's filter product reads.
  if (rows != std::uint32_t(d.nMels) || cols != std::uint32_t(kFftBins)) {
    throw Malformed{"mel filters are " + std::to_string(rows) + " by " + std::to_string(cols) +
                    " where " + std::to_string(d.nMels) + " by " + std::to_string(kFftBins) +
                    " were expected"};
  }
  in.need(std::uint64_t(rows) * cols, 4);
  m.melFilters.resize(std::size_t(rows) * cols);
  for (auto& f : m.melFilters) f = f32FromBits(in.u32());

  const std::uint32_t heads = in.u32();
  in.need(heads, 8);
  for (std::uint32_t i = 0; i < heads; ++i) {
    const std::uint32_t layer = in.u32();
    const std::uint32_t head = in.u32();
    // Each alignment head names a decoder layer and a head within it.
    if (layer >= std::uint32_t(d.nTextLayer) || head >= std::uint32_t(d.nTextHead)) {
      throw Malformed{"alignment head " + std::to_string(layer) + "." + std::to_string(head) +
                      " is not in the decoder"};
    }
    m.alignmentHeads.emplace_back(int(layer), int(head));
  }

  // An encoder block has 15 tensors, a decoder block 24, and 11 more stand alone.
  const std::uint64_t expectedCount = 15ull * d.nAudioLayer + 24ull * d.nTextLayer + 11;
  const std::uint32_t count = in.u32();
  if (count != expectedCount) {
    throw Malformed{"model file has " + std::to_string(count) + " tensors where " +
                    std::to_string(expectedCount) + " were expected"};
  }
  // The smallest tensor: name length, type, rank, one dimension, one half.
  // Checked before the list of expected names, as long as the layer counts, is built.
  in.need(count, 2 + 1 + 1 + 4 + 2);
  // Built only after the count check, so its size is tied to layer counts that have already passed
  // every check.
  const auto expected = expectedTensors(d);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name;
    // Check the name and shape before widening the data.
    Tensor tensor = readTensor(in, name);
    const auto want = expected.find(name);
    if (want == expected.end()) throw Malformed{"model file has an unknown tensor " + name};
    if (tensor.shape != want->second) {
      throw Malformed{"tensor " + name + " has shape " + shapeText(tensor.shape) + " where " +
                      shapeText(want->second) + " was expected"};
    }
    // With the count equal to the expected total, refusing unknown names and duplicates means each
    // expected tensor appears exactly once.
    if (!m.tensors.emplace(name, std::move(tensor)).second) {
      throw Malformed{"model file has tensor " + name + " twice"};
    }
  }
  // Every byte must be used; extra data after the last tensor is refused.
  if (in.left() != 0) throw Malformed{"model file has trailing bytes"};
  return m;
}

ModelRead parseFrom(Reader& in) {
  ModelRead read;
  try {
    read.model = parse(in);
  } catch (const Malformed& e) {
    read.error = e.message;
  } catch (const std::bad_alloc&) {
    read.error = "out of memory reading the model file";
  }
  return read;
}

}  // namespace

// Returns a copy of the floats when they were widened at load, and otherwise widens the halves
// afresh on each call.
std::vector<float> Tensor::values() const {
  if (!data.empty()) return data;
  std::vector<float> out(half.size());
  widenHalves(half.data(), half.size(), out.data());
  return out;
}

ModelRead parseModelFile(std::span<const std::uint8_t> bytes) {
  Reader in(bytes);
  return parseFrom(in);
}

ModelRead readModelFile(const std::string& path) {
  ModelRead read;
  // O_CLOEXEC keeps the descriptor from passing to child processes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    read.error = path + ": " + std::strerror(errno);
    return read;
  }
  struct stat st {};
  // Only regular files are read, because Reader relies on st_size as the exact byte count.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    read.error = path + ": not a regular file";
  } else {
    Reader in(fd, std::size_t(st.st_size));
    read = parseFrom(in);
    // Parse errors are prefixed with the path; an open or stat failure already carries it.
    if (!read.model) read.error = path + ": " + read.error;
  }
  ::close(fd);
  return read;
}

}  // namespace platform::speech::whisper
