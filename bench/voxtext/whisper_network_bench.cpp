// Times the speech network on one 30 s window: the front end, the encoder,
// the decoder per token (greedy-style, one token a feed, logits included)
// five beams side by side per step, and the alignment pass, with 1 and 2
// BLAS threads.
//
//   whisper_network_bench [MODEL] [TOKENS]
//
// MODEL defaults to $VOXTEXT_TEST_MODEL; TOKENS (default 100) is the number of
// tokens decoded after the start-of-transcript sequence. The audio is a
// synthetic sweep: the network's time does not depend on what it hears.
#include <sys/resource.h>
#include <time.h>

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

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Wall and processor time of a run, in seconds. On a shared machine the
// processor time of a one-thread run stands in for its wall time on a quiet one.
struct Time {
  double wall = 1e9;
  double cpu = 1e9;
};

// The best of `repeats` runs of f.
template <typename F>
Time best(int repeats, F&& f) {
  Time out;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    f();
    out.wall = std::min(out.wall, seconds(start));
    out.cpu = std::min(out.cpu, cpuSeconds() - cpuStart);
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
    const Time front = best(3, [&] { mel = windowMel(samples, model); });
    const Time encoder = best(2, [&] { audio = network.encode(mel); });
    const Time setup = best(2, [&] {
      DecoderSession session(network, audio);
      session.feed(prefix);
    });
    DecoderSession session(network, audio);
    session.feed(prefix);
    const Time decoding = best(1, [&] {
      for (int i = 0; i < tokens; ++i) session.feed(std::span(sequence).subspan(prefix.size() + std::size_t(i), 1));
    });
    // Five beams, one token each a step, swapping places as a search does.
    DecoderSession beams(network, audio);
    beams.feed(prefix);
    beams.startBeams(5);
    const Time beamDecoding = best(1, [&] {
      for (int i = 0; i < tokens; ++i) {
        const int t = sequence[prefix.size() + std::size_t(i)];
        const int sources[] = {0, 0, 1, 2, 3 - i % 2}, next[] = {t, t + 1, t + 2, t + 3, t + 4};
        beams.feedBeams(sources, next);
      }
    });
    const Time alignment = best(2, [&] { session.alignmentWeights(sequence); });
    const double wall = front.wall + encoder.wall + setup.wall + decoding.wall + alignment.wall;
    const double cpu = front.cpu + encoder.cpu + setup.cpu + decoding.cpu + alignment.cpu;
    std::printf(
        "%d thread%s, wall (processor) seconds: mel %.3f (%.3f), encoder %.3f (%.3f), decoder session %.3f "
        "(%.3f), per token %.4f (%.4f), per step of 5 beams %.4f (%.4f), alignment pass of %zu tokens %.3f (%.3f); window with %d tokens "
        "%.2f (%.2f): %.1fx real time\n",
        threads, threads == 1 ? "" : "s", front.wall, front.cpu, encoder.wall, encoder.cpu, setup.wall, setup.cpu,
        decoding.wall / tokens, decoding.cpu / tokens, beamDecoding.wall / tokens, beamDecoding.cpu / tokens,
        sequence.size(), alignment.wall, alignment.cpu, tokens,
        wall, cpu, 30.0 / wall);
  }
  std::printf("peak memory %ld MB\n", peakKilobytes() / 1024);
  return 0;
}
