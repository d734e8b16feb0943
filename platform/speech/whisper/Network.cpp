#include "platform/speech/whisper/Network.h"

#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/speech/whisper/Activations.h"
#include "platform/speech/whisper/HalfPrecision.h"
#include "platform/speech/whisper/WorkSplit.h"

namespace platform::speech::whisper {

// A linear layer: y = x Wᵀ + b, W stored [out, in] row-major in single or
// half precision (one of the two pointers set); b may be absent.
struct Linear {
  const float* weight = nullptr;
  const std::uint16_t* halfWeight = nullptr;
  const float* bias = nullptr;
  int out = 0;
  int in = 0;
};

struct Norm {
  const float* weight = nullptr;
  const float* bias = nullptr;
};

struct Attention {
  Linear query, key, value, out;
};

struct Block {
  Norm attnLn;
  Attention attn;
  Norm crossLn;  // decoder blocks only
  Attention cross;
  Norm mlpLn;
  Linear mlpUp, mlpDown;
};

struct NetworkWeights {
  // Read whole on every use: held in single precision.
  std::vector<float> conv1;  // [d, nMels, 3]
  const float* conv1Bias = nullptr;
  std::vector<float> conv2;  // [d, d, 3]
  const float* conv2Bias = nullptr;
  std::vector<float> audioPosition;  // [nAudioCtx, d]
  std::vector<Block> encoder;
  Norm encoderLn;
  Linear tokenEmbedding;              // [nVocab, d]: the output projection
  std::vector<float> textPosition;    // [nTextCtx, d]
  std::vector<Block> decoder;
  Norm decoderLn;
};

namespace {


const float* tensor(const ModelFile& m, const std::string& name) { return m.tensors.at(name).data.data(); }

Linear matrixAt(const ModelFile& m, const std::string& name) {
  const Tensor& w = m.tensors.at(name);
  Linear l;
  if (w.data.empty()) {
    l.halfWeight = w.half.data();
  } else {
    l.weight = w.data.data();
  }
  l.out = w.shape[0];
  l.in = w.shape[1];
  return l;
}

Linear linearAt(const ModelFile& m, const std::string& name, bool bias = true) {
  Linear l = matrixAt(m, name + ".weight");
  if (bias) l.bias = tensor(m, name + ".bias");
  return l;
}

Norm normAt(const ModelFile& m, const std::string& name) {
  return {tensor(m, name + ".weight"), tensor(m, name + ".bias")};
}

Attention attentionAt(const ModelFile& m, const std::string& name) {
  return {linearAt(m, name + ".query"), linearAt(m, name + ".key", false), linearAt(m, name + ".value"),
          linearAt(m, name + ".out")};
}

Block blockAt(const ModelFile& m, const std::string& name, bool cross) {
  Block b;
  b.attnLn = normAt(m, name + ".attn_ln");
  b.attn = attentionAt(m, name + ".attn");
  if (cross) {
    b.crossLn = normAt(m, name + ".cross_attn_ln");
    b.cross = attentionAt(m, name + ".cross_attn");
  }
  b.mlpLn = normAt(m, name + ".mlp_ln");
  b.mlpUp = linearAt(m, name + ".mlp.0");
  b.mlpDown = linearAt(m, name + ".mlp.2");
  return b;
}

void add(float* x, const float* y, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) x[i] += y[i];
}

// The threads a decoded token's products are split over: one or two, two
// unless setMatrixThreads said otherwise or there is one core.
std::atomic<int> decoderThreads{0};

int productThreads() {
  const int set = decoderThreads.load(std::memory_order_relaxed);
  static const int cores = std::clamp(int(std::thread::hardware_concurrency()), 1, 2);
  return set > 0 ? set : cores;
}

// Up to this many rows (a token, a start sequence, beams side by side) take
// half-precision weights as they are, each weight widened once for all rows.
constexpr int kFewRows = 8;

// y[rows, out] = x[rows, in] Wᵀ + b (y overwritten). Few rows stream the
// weights once, their output columns split over `split`'s two threads if
// given; more rows widen half-precision weights into `wide` for one matrix
// product.
void linear(const Linear& l, const float* x, int rows, float* y, std::vector<float>& wide,
            WorkSplit* split = nullptr) {
  if (l.halfWeight && rows <= kFewRows) {
    if (split) {
      const int half = l.out / 2;
      split->run([&](int part) {
        halfMatrixVectors(l.halfWeight, l.in, x, rows, y, l.out, part ? half : 0, part ? l.out : half);
      });
    } else {
      halfMatrixVectors(l.halfWeight, l.in, x, rows, y, l.out, 0, l.out);
    }
    if (l.bias) {
      for (int r = 0; r < rows; ++r) add(y + std::size_t(r) * l.out, l.bias, std::size_t(l.out));
    }
    return;
  }
  if (rows == 1 && !l.halfWeight) {
    if (l.bias) std::copy_n(l.bias, l.out, y);
    cblas_sgemv(CblasRowMajor, CblasNoTrans, l.out, l.in, 1.0f, l.weight, l.in, x, 1, l.bias ? 1.0f : 0.0f,
                y, 1);
    return;
  }
  const float* weight = l.weight;
  if (l.halfWeight) {
    wide.resize(std::size_t(l.out) * l.in);
    widenHalves(l.halfWeight, wide.size(), wide.data());
    weight = wide.data();
  }
  if (l.bias) {
    for (int r = 0; r < rows; ++r) std::copy_n(l.bias, l.out, y + std::size_t(r) * l.out);
  }
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, l.out, l.in, 1.0f, x, l.in, weight, l.in,
              l.bias ? 1.0f : 0.0f, y, l.out);
}

void layerNorm(const Norm& n, const float* x, int rows, int d, float* y) {
  whisper::layerNorm(n.weight, n.bias, x, rows, d, y);
}

// Reports the softmaxed attention weights of one head: rows of keys long.
struct HeadWeights {
  virtual void take(int layer, int head, const float* weights, int rows, int keys) = 0;

 protected:
  ~HeadWeights() = default;
};

// Multi-head attention of `rows` queries (row r at absolute position
// `firstPosition + r`) over `keys` keys and values (rows of d). With
// `causal`, query r sees keys up to its own position only. Writes the heads'
// outputs side by side into out[rows, d]. Heads [firstHead, endHead) only;
// `scores` holds rows × keys.
// Keys and values of every head: head h's rows start at h × headStride and
// lie rowStride apart. Either side by side in rows of d (a projection's
// output: headStride d / heads, rowStride d) or head after head (the
// decoder's caches: each head's rows contiguous, which a single query
// streams through far faster than rows 2 KB apart).
struct KeyValues {
  const float* keys = nullptr;
  const float* values = nullptr;
  std::size_t headStride = 0;
  int rowStride = 0;
};

void attendHeads(const float* q, const KeyValues& kv, int rows, int keys, int d, int heads,
                 int firstHead, int endHead, bool causal, int firstPosition, float* out,
                 std::vector<float>& scores, HeadWeights* report, int layer) {
  const int dh = d / heads;
  const float scale = 1.0f / std::sqrt(float(dh));
  scores.resize(std::size_t(rows) * keys);
  for (int h = firstHead; h < endHead; ++h) {
    const float* k = kv.keys + h * kv.headStride;
    const float* v = kv.values + h * kv.headStride;
    // A few queries (a decoded token, beams side by side, a start sequence):
    // plain loops, one query after another while the head's keys and values
    // stay in cache, which spare the BLAS packing the keys for a matrix
    // product and waking its threads for a small one.
    if (rows <= kFewRows && !report) {
      for (int r = 0; r < rows; ++r) {
        float* row = scores.data() + std::size_t(r) * keys;
        const int seen = causal ? std::min(keys, firstPosition + r + 1) : keys;
        scaledRowDots(k, kv.rowStride, dh, q + std::size_t(r) * d + h * dh, scale, seen, row);
        softmaxRow(row, seen);
        std::fill(row + seen, row + keys, 0.0f);
        weightedRowSum(v, kv.rowStride, dh, row, seen, out + std::size_t(r) * d + h * dh);
      }
      continue;
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, keys, dh, scale, q + h * dh, d, k, kv.rowStride,
                0.0f, scores.data(), keys);
    for (int r = 0; r < rows; ++r) {
      float* row = scores.data() + std::size_t(r) * keys;
      const int seen = causal ? std::min(keys, firstPosition + r + 1) : keys;
      softmaxRow(row, seen);
      std::fill(row + seen, row + keys, 0.0f);
    }
    if (report) report->take(layer, h, scores.data(), rows, keys);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, dh, keys, 1.0f, scores.data(), keys, v,
                kv.rowStride, 0.0f, out + h * dh, d);
  }
}

// Scratch buffers of one pass, reused from block to block.
struct Scratch {
  std::vector<float> normed, q, k, v, heads, projected, hidden, scores, moreScores, wide;
  void reserve(std::size_t rows, int d) {
    for (auto* b : {&normed, &q, &k, &v, &heads, &projected}) b->resize(rows * d);
    hidden.resize(rows * 4 * std::size_t(d));
  }
};

// All heads' attention (see attendHeads), the heads shared between `split`'s
// two threads if given.
void attend(const float* q, const KeyValues& kv, int rows, int keys, int d, int heads, bool causal,
            int firstPosition, float* out, Scratch& s, HeadWeights* report, int layer,
            WorkSplit* split = nullptr) {
  if (!split) {
    attendHeads(q, kv, rows, keys, d, heads, 0, heads, causal, firstPosition, out, s.scores, report, layer);
    return;
  }
  // Sized here: the helper thread allocates nothing.
  s.scores.resize(std::size_t(rows) * keys);
  s.moreScores.resize(std::size_t(rows) * keys);
  split->run([&](int part) {
    attendHeads(q, kv, rows, keys, d, heads, part ? heads / 2 : 0, part ? heads : heads / 2, causal,
                firstPosition, out, part ? s.moreScores : s.scores, report, layer);
  });
}

// x += mlp(mlp_ln(x)).
void mlpResidual(const Block& b, float* x, int rows, int d, Scratch& s, WorkSplit* split = nullptr) {
  layerNorm(b.mlpLn, x, rows, d, s.normed.data());
  linear(b.mlpUp, s.normed.data(), rows, s.hidden.data(), s.wide, split);
  gelu(s.hidden.data(), std::size_t(rows) * 4 * d);
  linear(b.mlpDown, s.hidden.data(), rows, s.projected.data(), s.wide, split);
  add(x, s.projected.data(), std::size_t(rows) * d);
}

// A convolution of width 3 and padding 1 over time, input and output laid
// out [time, channel]: gathers each output step's 3 × inChannels inputs (in
// the weights' [channel, tap] order) and multiplies once by the weights.
void conv3(const float* in, int inSteps, int inChannels, int stride, const float* weight, const float* bias,
           int outChannels, int outSteps, std::vector<float>& patches, float* out) {
  const int width = inChannels * 3;
  patches.assign(std::size_t(outSteps) * width, 0.0f);
  for (int t = 0; t < outSteps; ++t) {
    float* patch = patches.data() + std::size_t(t) * width;
    for (int tap = 0; tap < 3; ++tap) {
      const int source = t * stride + tap - 1;
      if (source < 0 || source >= inSteps) continue;
      const float* column = in + std::size_t(source) * inChannels;
      for (int c = 0; c < inChannels; ++c) patch[c * 3 + tap] = column[c];
    }
  }
  for (int t = 0; t < outSteps; ++t) std::copy_n(bias, outChannels, out + std::size_t(t) * outChannels);
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, outSteps, outChannels, width, 1.0f, patches.data(),
              width, weight, width, 1.0f, out, outChannels);
  gelu(out, std::size_t(outSteps) * outChannels);
}

}  // namespace

void setMatrixThreads(int threads) {
  openblas_set_num_threads(std::max(1, threads));
  decoderThreads.store(std::clamp(threads, 1, 2), std::memory_order_relaxed);
}

Network::Network(const ModelFile& model) : model_(model), weights_(std::make_unique<NetworkWeights>()) {
  NetworkWeights& w = *weights_;
  w.conv1 = model.tensors.at("encoder.conv1.weight").values();
  w.conv1Bias = tensor(model, "encoder.conv1.bias");
  w.conv2 = model.tensors.at("encoder.conv2.weight").values();
  w.conv2Bias = tensor(model, "encoder.conv2.bias");
  w.audioPosition = model.tensors.at("encoder.positional_embedding").values();
  for (int i = 0; i < model.dims.nAudioLayer; ++i) {
    w.encoder.push_back(blockAt(model, "encoder.blocks." + std::to_string(i), false));
  }
  w.encoderLn = normAt(model, "encoder.ln_post");
  w.tokenEmbedding = matrixAt(model, "decoder.token_embedding.weight");
  w.textPosition = model.tensors.at("decoder.positional_embedding").values();
  for (int i = 0; i < model.dims.nTextLayer; ++i) {
    w.decoder.push_back(blockAt(model, "decoder.blocks." + std::to_string(i), true));
  }
  w.decoderLn = normAt(model, "decoder.ln");
}

Network::~Network() = default;

std::vector<float> Network::encode(std::span<const float> mel) const {
  const Dimensions& dims = model_.dims;
  const int ctx = dims.nAudioCtx, d = dims.nAudioState, mels = dims.nMels;
  const int steps = 2 * ctx;  // mel frames the encoder reads
  if (mel.size() % std::size_t(mels) != 0) return {};
  const std::size_t frames = mel.size() / std::size_t(mels);
  const NetworkWeights& w = *weights_;

  // The mel rows turned to [time, band]. The encoder reads 2 × nAudioCtx
  // frames: any beyond are dropped, any missing are silent as the
  // convolution's own padding is.
  std::vector<float> input(std::size_t(steps) * mels, 0.0f);
  for (int b = 0; b < mels; ++b) {
    for (std::size_t t = 0; t < std::min<std::size_t>(frames, steps); ++t) {
      input[t * mels + b] = mel[std::size_t(b) * frames + t];
    }
  }
  std::vector<float> patches;
  std::vector<float> first(std::size_t(steps) * d);
  conv3(input.data(), steps, mels, 1, w.conv1.data(), w.conv1Bias, d, steps, patches, first.data());
  std::vector<float> x(std::size_t(ctx) * d);
  conv3(first.data(), steps, d, 2, w.conv2.data(), w.conv2Bias, d, ctx, patches, x.data());
  std::vector<float>().swap(patches);
  std::vector<float>().swap(first);
  add(x.data(), w.audioPosition.data(), x.size());

  Scratch s;
  s.reserve(std::size_t(ctx), d);
  for (std::size_t layer = 0; layer < w.encoder.size(); ++layer) {
    const Block& b = w.encoder[layer];
    layerNorm(b.attnLn, x.data(), ctx, d, s.normed.data());
    linear(b.attn.query, s.normed.data(), ctx, s.q.data(), s.wide);
    linear(b.attn.key, s.normed.data(), ctx, s.k.data(), s.wide);
    linear(b.attn.value, s.normed.data(), ctx, s.v.data(), s.wide);
    const int dh = d / dims.nAudioHead;
    attend(s.q.data(), {s.k.data(), s.v.data(), std::size_t(dh), d}, ctx, ctx, d, dims.nAudioHead, false, 0,
           s.heads.data(), s,
           nullptr, int(layer));
    linear(b.attn.out, s.heads.data(), ctx, s.projected.data(), s.wide);
    add(x.data(), s.projected.data(), x.size());
    mlpResidual(b, x.data(), ctx, d, s);
  }
  std::vector<float> out(x.size());
  layerNorm(w.encoderLn, x.data(), ctx, d, out.data());
  return out;
}

namespace {

// Copies `rows` rows of d values (heads side by side) into a head-major
// cache of `capacity` rows a head, from cache row `first` on.
void toHeadMajor(const float* rowsOfD, int rows, int d, int heads, int first, int capacity, float* cache) {
  const int dh = d / heads;
  for (int r = 0; r < rows; ++r) {
    for (int h = 0; h < heads; ++h) {
      std::copy_n(rowsOfD + std::size_t(r) * d + h * dh, dh,
                  cache + (std::size_t(h) * capacity + first + r) * dh);
    }
  }
}

// The cross-attention keys and values of one window's audio, per decoder
// layer, head-major [heads][nAudioCtx][d / heads]: computed once, read by
// every pass over the window.
struct CrossCache {
  std::vector<std::vector<float>> keys, values;
};

std::shared_ptr<const CrossCache> crossCache(const Network& network, std::span<const float> audio) {
  const Dimensions& dims = network.model().dims;
  const int ctx = dims.nAudioCtx, d = dims.nTextState;
  auto cache = std::make_shared<CrossCache>();
  // Audio of the wrong size leaves the cache empty and every pass refused.
  if (audio.size() != std::size_t(ctx) * d) return cache;
  std::vector<float> wide, product(std::size_t(ctx) * d);
  for (const Block& b : network.weights().decoder) {
    linear(b.cross.key, audio.data(), ctx, product.data(), wide);
    cache->keys.emplace_back(product.size());
    toHeadMajor(product.data(), ctx, d, dims.nTextHead, 0, ctx, cache->keys.back().data());
    linear(b.cross.value, audio.data(), ctx, product.data(), wide);
    cache->values.emplace_back(product.size());
    toHeadMajor(product.data(), ctx, d, dims.nTextHead, 0, ctx, cache->values.back().data());
  }
  return cache;
}

// The decoder over one window's audio with its key-value cache.
struct DecoderPass {
  const Network& network;
  const NetworkWeights& w;
  Dimensions dims;
  int length = 0;
  std::shared_ptr<const CrossCache> cross;
  // Per decoder layer: the self-attention keys and values of every token fed
  // so far, head-major [heads][nTextCtx][d / heads]; one such cache a beam
  // when beams are decoded side by side (the first serves plain feeds).
  std::vector<std::vector<float>> selfKeys, selfValues;
  int beams = 1;
  std::vector<float> moved;  // caches kept aside while beams change places
  // The final norm's output for each token of the most recent feed.
  std::vector<float> lastHidden;
  int lastRows = 0;
  Scratch scratch;
  // A second thread for feeds of a few rows, when the products may use two.
  std::unique_ptr<WorkSplit> split;

  DecoderPass(const Network& n, std::shared_ptr<const CrossCache> audio)
      : network(n), w(n.weights()), dims(n.model().dims), cross(std::move(audio)) {
    for (int l = 0; l < dims.nTextLayer; ++l) {
      selfKeys.emplace_back(std::size_t(dims.nTextCtx) * dims.nTextState);
      selfValues.emplace_back(std::size_t(dims.nTextCtx) * dims.nTextState);
    }
  }

  // row = the token's embedding + the position's.
  void embed(int token, int position, float* row) const {
    const int d = dims.nTextState;
    const std::size_t at = std::size_t(token) * d;
    if (w.tokenEmbedding.halfWeight) {
      widenHalves(w.tokenEmbedding.halfWeight + at, std::size_t(d), row);
    } else {
      std::copy_n(w.tokenEmbedding.weight + at, d, row);
    }
    add(row, w.textPosition.data() + std::size_t(position) * d, std::size_t(d));
  }

  std::size_t cacheSize() const { return std::size_t(dims.nTextCtx) * dims.nTextState; }

  // Copies the `length` rows of every head of the cache at `from` to `to`.
  void copyCache(const float* from, float* to) const {
    const std::size_t dh = std::size_t(dims.nTextState / dims.nTextHead), head = dims.nTextCtx * dh;
    for (int h = 0; h < dims.nTextHead; ++h) std::copy_n(from + h * head, length * dh, to + h * head);
  }

  // `count` beams, each a copy of the tokens fed so far.
  bool startBeams(int count) {
    if (count < 1 || count > kFewRows) return false;
    for (auto* caches : {&selfKeys, &selfValues}) {
      for (auto& cache : *caches) {
        cache.resize(std::size_t(count) * cacheSize());
        for (int b = 1; b < count; ++b) copyCache(cache.data(), cache.data() + b * cacheSize());
      }
    }
    beams = count;
    return true;
  }

  // Beam b takes over the cache of beam sources[b].
  void moveBeams(std::span<const int> sources) {
    std::vector<bool> needed(std::size_t(beams), false);
    bool any = false;
    for (int b = 0; b < beams; ++b) {
      if (sources[b] != b) needed[sources[b]] = any = true;
    }
    if (!any) return;
    moved.resize(std::size_t(beams) * cacheSize());
    for (auto* caches : {&selfKeys, &selfValues}) {
      for (auto& cache : *caches) {
        for (int b = 0; b < beams; ++b) {
          if (needed[b]) copyCache(cache.data() + b * cacheSize(), moved.data() + b * cacheSize());
        }
        for (int b = 0; b < beams; ++b) {
          if (sources[b] != b) copyCache(moved.data() + sources[b] * cacheSize(), cache.data() + b * cacheSize());
        }
      }
    }
  }

  // One token for each beam, after beam sources[b]'s tokens; keeps the final
  // norm's output of each beam in lastHidden.
  bool forwardBeams(std::span<const int> sources, std::span<const int> tokens) {
    const int rows = beams, d = dims.nTextState;
    if (int(sources.size()) != rows || int(tokens.size()) != rows || length + 1 > dims.nTextCtx) return false;
    for (int b = 0; b < rows; ++b) {
      if (sources[b] < 0 || sources[b] >= rows || tokens[b] < 0 || tokens[b] >= dims.nVocab) return false;
    }
    moveBeams(sources);
    std::vector<float> x(std::size_t(rows) * d);
    for (int b = 0; b < rows; ++b) embed(tokens[b], length, x.data() + std::size_t(b) * d);
    Scratch& s = scratch;
    s.reserve(std::size_t(rows), d);
    const int heads = dims.nTextHead, dh = d / heads;
    WorkSplit* two = fewRowsSplit();
    const std::size_t rowOf = std::size_t(d);
    for (std::size_t l = 0; l < w.decoder.size(); ++l) {
      selfProjections(w.decoder[l], x.data(), rows, two);
      // Each beam attends to its own tokens.
      for (int beam = 0; beam < rows; ++beam) {
        float* keys = selfKeys[l].data() + beam * cacheSize();
        float* values = selfValues[l].data() + beam * cacheSize();
        toHeadMajor(s.k.data() + beam * rowOf, 1, d, heads, length, dims.nTextCtx, keys);
        toHeadMajor(s.v.data() + beam * rowOf, 1, d, heads, length, dims.nTextCtx, values);
        attend(s.q.data() + beam * rowOf, {keys, values, std::size_t(dims.nTextCtx) * dh, dh}, 1, length + 1, d,
               heads, true, length, s.heads.data() + beam * rowOf, s, nullptr, int(l), two);
      }
      restOfBlock(l, x.data(), rows, nullptr, two);
    }
    keepHidden(x, rows);
    length += 1;
    return true;
  }

  // The logits of every row of the most recent feed, row after row.
  std::vector<float> allLogits() const {
    std::vector<float> out(std::size_t(lastRows) * dims.nVocab);
    std::vector<float> unused;
    linear(w.tokenEmbedding, lastHidden.data(), lastRows, out.data(), unused, split.get());
    return out;
  }

  // Runs `tokens` through the decoder after the `length` already fed; keeps
  // the final norm's output of each in lastHidden.
  bool forward(std::span<const int> tokens, HeadWeights* report) {
    const int rows = int(tokens.size()), d = dims.nTextState;
    if (rows == 0 || std::size_t(length) + tokens.size() > std::size_t(dims.nTextCtx)) return false;
    if (cross->keys.empty()) return false;
    for (int t : tokens) {
      if (t < 0 || t >= dims.nVocab) return false;
    }
    std::vector<float> x(std::size_t(rows) * d);
    for (int r = 0; r < rows; ++r) embed(tokens[r], length + r, x.data() + std::size_t(r) * d);
    Scratch& s = scratch;
    s.reserve(std::size_t(rows), d);
    const int heads = dims.nTextHead, dh = d / heads;
    // Many rows go through the BLAS's matrix products, which thread themselves.
    WorkSplit* two = rows <= kFewRows ? fewRowsSplit() : nullptr;
    for (std::size_t l = 0; l < w.decoder.size(); ++l) {
      // Self-attention: this feed's keys and values join the cache first.
      selfProjections(w.decoder[l], x.data(), rows, two);
      toHeadMajor(s.k.data(), rows, d, heads, length, dims.nTextCtx, selfKeys[l].data());
      toHeadMajor(s.v.data(), rows, d, heads, length, dims.nTextCtx, selfValues[l].data());
      attend(s.q.data(), {selfKeys[l].data(), selfValues[l].data(), std::size_t(dims.nTextCtx) * dh, dh}, rows,
             length + rows, d, heads, true, length, s.heads.data(), s, nullptr, int(l), two);
      restOfBlock(l, x.data(), rows, report, two);
    }
    keepHidden(x, rows);
    length += rows;
    return true;
  }

  // The second thread of a feed of a few rows, started on first use; none
  // when the products may use one thread only.
  WorkSplit* fewRowsSplit() {
    if (!split && productThreads() > 1) split = std::make_unique<WorkSplit>();
    return split.get();
  }

  // The self-attention's query, key and value of `rows` rows of x, into the
  // scratch's q, k and v.
  void selfProjections(const Block& b, const float* x, int rows, WorkSplit* two) {
    Scratch& s = scratch;
    layerNorm(b.attnLn, x, rows, dims.nTextState, s.normed.data());
    linear(b.attn.query, s.normed.data(), rows, s.q.data(), s.wide, two);
    linear(b.attn.key, s.normed.data(), rows, s.k.data(), s.wide, two);
    linear(b.attn.value, s.normed.data(), rows, s.v.data(), s.wide, two);
  }

  // Block l after its self-attention (the heads' outputs in the scratch):
  // its projection, the cross-attention over the audio and the MLP, each
  // added to x.
  void restOfBlock(std::size_t l, float* x, int rows, HeadWeights* report, WorkSplit* two) {
    const Block& b = w.decoder[l];
    Scratch& s = scratch;
    const int d = dims.nTextState, dh = d / dims.nTextHead;
    const std::size_t n = std::size_t(rows) * d;
    linear(b.attn.out, s.heads.data(), rows, s.projected.data(), s.wide, two);
    add(x, s.projected.data(), n);
    layerNorm(b.crossLn, x, rows, d, s.normed.data());
    linear(b.cross.query, s.normed.data(), rows, s.q.data(), s.wide, two);
    // The alignment heads are reported from one thread.
    attend(s.q.data(), {cross->keys[l].data(), cross->values[l].data(), std::size_t(dims.nAudioCtx) * dh, dh},
           rows, dims.nAudioCtx, d, dims.nTextHead, false, 0, s.heads.data(), s, report, int(l),
           report ? nullptr : two);
    linear(b.cross.out, s.heads.data(), rows, s.projected.data(), s.wide, two);
    add(x, s.projected.data(), n);
    mlpResidual(b, x, rows, d, s, two);
  }

  // The final norm of every row of x, kept for the logits.
  void keepHidden(const std::vector<float>& x, int rows) {
    lastHidden.resize(x.size());
    layerNorm(w.decoderLn, x.data(), rows, dims.nTextState, lastHidden.data());
    lastRows = rows;
  }

  // Logits of row `index` of the most recent feed: its hidden state times the
  // token embedding transposed.
  std::vector<float> logits(int index) const {
    if (index < 0 || index >= lastRows) return {};
    std::vector<float> out(std::size_t(dims.nVocab));
    std::vector<float> unused;
    linear(w.tokenEmbedding, lastHidden.data() + std::size_t(index) * dims.nTextState, 1, out.data(), unused,
           split.get());
    return out;
  }
};

}  // namespace

struct DecoderSession::State : DecoderPass {
  using DecoderPass::DecoderPass;
};

DecoderSession::DecoderSession(const Network& network, std::span<const float> audio)
    : state_(std::make_unique<State>(network, crossCache(network, audio))) {}

DecoderSession::~DecoderSession() = default;

std::vector<float> DecoderSession::feed(std::span<const int> tokens) {
  if (!state_->forward(tokens, nullptr)) return {};
  return state_->logits(state_->lastRows - 1);
}

int DecoderSession::length() const { return state_->length; }

void DecoderSession::truncate(int length) {
  if (length < 0 || length >= state_->length) return;
  state_->length = length;
  // The last feed's rows may now lie past the end; none is asked for again.
  state_->lastRows = 0;
}

std::vector<float> DecoderSession::logitsAt(int index) const { return state_->logits(index); }

bool DecoderSession::startBeams(int count) { return state_->startBeams(count); }

std::vector<float> DecoderSession::feedBeams(std::span<const int> sources, std::span<const int> tokens) {
  if (!state_->forwardBeams(sources, tokens)) return {};
  return state_->allLogits();
}

namespace {

// The alignment heads' weights of one pass over `tokens`.
std::vector<float> alignmentPass(const Network& network, std::shared_ptr<const CrossCache> cross,
                                 std::span<const int> tokens) {
  const auto& heads = network.model().alignmentHeads;
  const int ctx = network.model().dims.nAudioCtx;
  const std::size_t rows = tokens.size();
  std::vector<float> out(heads.size() * rows * std::size_t(ctx));

  struct Collect final : HeadWeights {
    const std::vector<std::pair<int, int>>& heads;
    std::vector<float>& out;
    std::size_t rows;
    int ctx;
    Collect(const std::vector<std::pair<int, int>>& h, std::vector<float>& o, std::size_t r, int c)
        : heads(h), out(o), rows(r), ctx(c) {}
    void take(int layer, int head, const float* weights, int n, int keys) override {
      for (std::size_t i = 0; i < heads.size(); ++i) {
        if (heads[i] != std::pair(layer, head)) continue;
        std::copy_n(weights, std::size_t(n) * keys, out.data() + i * rows * std::size_t(ctx));
      }
    }
  } collect(heads, out, rows, ctx);

  DecoderPass pass(network, std::move(cross));
  if (!pass.forward(tokens, &collect)) return {};
  return out;
}

}  // namespace

std::vector<float> DecoderSession::alignmentWeights(std::span<const int> tokens) const {
  return alignmentPass(state_->network, state_->cross, tokens);
}

std::vector<float> alignmentWeights(const Network& network, std::span<const float> audio,
                                    std::span<const int> tokens) {
  return alignmentPass(network, crossCache(network, audio), tokens);
}

}  // namespace platform::speech::whisper
