// Writes a small valid speech model file (random weights, half precision) to
// the path given: scripts/fuzz's seed for SpeechModelReaderFuzz.
#include <cstdio>

#include "platform/speech/whisper/ModelFileWriter.h"

int main(int argc, char** argv) {
  using namespace platform::speech::whisper;
  if (argc != 2) {
    std::fprintf(stderr, "usage: SpeechModelSeed FILE\n");
    return 2;
  }
  Dimensions d;
  d.nMels = 2;
  d.nAudioCtx = 2;
  d.nAudioState = 4;
  d.nAudioHead = 2;
  d.nAudioLayer = 1;
  d.nVocab = 12;
  d.nTextCtx = 4;
  d.nTextState = 4;
  d.nTextHead = 2;
  d.nTextLayer = 1;
  const auto bytes = writeModelFile(randomModel(d, 1), true);
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
