// Runs a recording through voxtext's noise front end with cleaning forced on
// everywhere and writes what the recogniser would hear, as raw 16-bit
// little-endian mono samples at 16 kHz (sox -t raw -e signed -b 16 -r 16000):
// models/speech/make-noise-transform adapts the acoustic model to it.
//   voxtext_clean IN OUT.raw
#include <cstdio>
#include <vector>

#include "platform/audio/AudioSource.h"
#include "platform/speech/EnhancedStream.h"
#include "platform/speech/PocketsphinxSpeechService.h"
#include "platform/speech/UtteranceCutter.h"

namespace {

bool write(std::FILE* out, const platform::speech::EnhancedStream::Handed& handed) {
  std::vector<std::int16_t> pcm;
  pcm.reserve(handed.samples.size());
  for (const float sample : handed.samples) pcm.push_back(platform::speech::toPcm16(sample));
  return std::fwrite(pcm.data(), sizeof(std::int16_t), pcm.size(), out) == pcm.size();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace platform::speech;
  if (argc != 3) {
    std::fprintf(stderr, "usage: voxtext_clean IN OUT.raw\n");
    return 2;
  }
  constexpr int kRate = PocketsphinxSpeechService::kSampleRate;
  auto opened = platform::audio::openAudioFile(argv[1], kRate);
  if (!opened.source) {
    std::fprintf(stderr, "voxtext_clean: %s\n", opened.error.c_str());
    return 1;
  }
  std::string error;
  auto enhancer = makeEnhancer(EnhancerKind::Speex, kRate, error);
  if (!enhancer) {
    std::fprintf(stderr, "voxtext_clean: %s\n", error.c_str());
    return 1;
  }
  EnhancedStream::Settings settings;
  settings.loudDb = settings.quietDb = -1000.0;  // every background counts as loud
  EnhancedStream stream(std::move(enhancer), settings);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror("voxtext_clean");
    return 1;
  }
  std::vector<float> block(4096);
  bool ok = true;
  while (const std::size_t got = opened.source->read(block)) {
    ok = ok && write(out, stream.push(std::span(block.data(), got)));
  }
  ok = ok && write(out, stream.finish()) && !opened.source->error();
  ok = std::fclose(out) == 0 && ok;
  if (!ok) std::fprintf(stderr, "voxtext_clean: failed\n");
  return ok ? 0 : 1;
}
