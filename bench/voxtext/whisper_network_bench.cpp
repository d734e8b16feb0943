// Times the speech network on one 30 s window: the front end, the encoder,
// the decoder per token (greedy-style, one token a feed, logits included)
// and the alignment pass, with 1 and 2 BLAS threads.
//
//   whisper_network_bench [MODEL] [TOKENS]
//
// MODEL defaults to $VOXTEXT_TEST_MODEL; TOKENS (default 100) is the number of
// tokens decoded after the start-of-transcript sequence. The audio is a
// synthetic sweep: the network's time does not depend on what it hears.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/Network.h"

using namespace platform::speech::whisper;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The best of `repeats` runs of f, in seconds.
template <typename F>
double best(int repeats, F&& f) {
  double out = 1e9;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    out = std::min(out, seconds(start));
  }
  return out;
}

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : std::getenv("VOXTEXT_TEST_MODEL");
  const int tokens = argc > 2 ? std::atoi(argv[2]) : 100;
  if (!path) {
    std::fprintf(stderr, "usage: whisper_network_bench MODEL [TOKENS]\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  ModelRead read = readModelFile(path);
  if (!read.model) {
    std::fprintf(stderr, "%s\n", read.error.c_str());
    return 1;
  }
  const ModelFile& model = *read.model;
  std::printf("model %s read in %.3f s, peak %ld MB\n", path, seconds(start), peakKilobytes() / 1024);
  const Network network(model);

  std::vector<float> samples(kWindowSamples);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = double(i) / kSampleRate;
    samples[i] = float(0.3 * std::sin(2 * 3.14159265 * (200 + 50 * t) * t));
  }
  std::vector<int> prefix = {model.special.sot, model.languages.at(0).token, model.special.transcribe};
  std::vector<int> sequence = prefix;
  for (int i = 0; i < tokens; ++i) sequence.push_back(1000 + 37 * i % 20000);

  for (int threads : {1, 2}) {
    setMatrixThreads(threads);
    std::vector<float> mel, audio;
    const double front = best(3, [&] { mel = windowMel(samples, model); });
    const double encoder = best(2, [&] { audio = network.encode(mel); });
    double setup = 0, perToken = 1e9;
    for (int repeat = 0; repeat < 2; ++repeat) {
      start = std::chrono::steady_clock::now();
      DecoderSession session(network, audio);
      session.feed(prefix);
      setup = seconds(start);
      start = std::chrono::steady_clock::now();
      for (int i = 0; i < tokens; ++i) session.feed(std::span(sequence).subspan(prefix.size() + std::size_t(i), 1));
      perToken = std::min(perToken, seconds(start) / tokens);
    }
    const double alignment = best(2, [&] { alignmentWeights(network, audio, sequence); });
    const double window = front + encoder + setup + perToken * tokens + alignment;
    std::printf(
        "%d thread%s: mel %.3f s, encoder %.3f s, decoder session %.3f s + %.2f ms/token, alignment pass "
        "(%zu tokens) %.3f s; window with %d tokens %.2f s (%.1fx real time)\n",
        threads, threads == 1 ? "" : "s", front, encoder, setup, perToken * 1000, sequence.size(), alignment,
        tokens, window, 30.0 / window);
  }
  std::printf("peak memory %ld MB\n", peakKilobytes() / 1024);
  return 0;
}
