#pragma once

#include <memory>
#include <span>
#include <vector>

#include "ModelFile.h"

namespace platform::speech::whisper {

struct NetworkWeights;  // the model's tensors laid out per layer

// The threads every matrix product of the process may use (OpenBLAS's pool,
// and a decoded token's products: one or two); the default is one per core.
// Takes effect for sessions started after it.
void setMatrixThreads(int threads);

// The encoder and decoder of one model. Shared read-only by every session.
class Network {
 public:
  // `model` must outlive the network; its tensors were checked when read.
  explicit Network(const ModelFile& model);
  ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  const ModelFile& model() const { return model_; }

  // mel: nMels rows of kWindowFrames log-mel frames (row-major, as
  // logMelSpectrogram gives them). Returns nAudioCtx rows of nAudioState.
  // The encoder reads 2 × nAudioCtx frames (kWindowFrames for every
  // released model): frames past them are ignored, missing ones read as
  // zeros. Empty if mel is not whole rows of nMels.
  std::vector<float> encode(std::span<const float> mel) const;

  const NetworkWeights& weights() const { return *weights_; }

 private:
  const ModelFile& model_;
  std::unique_ptr<NetworkWeights> weights_;
};

// The decoder run over one window's audio features, with its key-value cache:
// feed tokens, read the logits of the last one.
class DecoderSession {
 public:
  // `audio` is Network::encode's output; both must outlive the session.
  DecoderSession(const Network& network, std::span<const float> audio);
  ~DecoderSession();

  // Appends `tokens` after those fed so far (at most nTextCtx in all) and
  // returns the logits of the last one: nVocab values. Feeding nothing, a
  // token outside the vocabulary or past nTextCtx returns nothing and
  // leaves the session as it was.
  std::vector<float> feed(std::span<const int> tokens);

  // The number of tokens fed so far.
  int length() const;
  // Forgets every token after the first `length` (no-op unless shorter than
  // length()). logitsAt has nothing to give until the next feed.
  void truncate(int length);

  // The probability of <|nospeech|> at the position of the first token fed
  // after <|startoftranscript|> is what the decoding reads; feed returns
  // only the last position, so this returns the logits of position `index`
  // of the most recent feed (nVocab values; empty for an index outside it).
  std::vector<float> logitsAt(int index) const;

  // Beam search: `count` beams (1 to 8), each a copy of the tokens fed so
  // far, right after a feed. False, and nothing changed, otherwise.
  bool startBeams(int count);
  // Beam b continues what beam sources[b] held before this call with
  // tokens[b]. Returns the logits of every beam, beam after beam (count ×
  // nVocab values); nothing, for a refused token or source or a full
  // context. Plain feeds and truncate afterwards go on from the first beam.
  std::vector<float> feedBeams(std::span<const int> sources, std::span<const int> tokens);

  // alignmentWeights (below) over this session's audio, sparing the audio's
  // keys and values a second computation; the session itself is untouched.
  std::vector<float> alignmentWeights(std::span<const int> tokens) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The cross-attention weights of the model's alignment heads when the
// decoder reads `tokens` (from <|startoftranscript|> on) over `audio`:
// alignmentHeads.size() blocks of tokens.size() rows of nAudioCtx, each row
// softmax-normalised over all nAudioCtx frames (renormalise a row's first
// frames to weigh them alone). Empty for tokens a session would refuse.
std::vector<float> alignmentWeights(const Network& network, std::span<const float> audio,
                                    std::span<const int> tokens);

}  // namespace platform::speech::whisper
