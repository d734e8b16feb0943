// sound_model_dump: the model's front end (and network) as a filter for the
// training tooling, so training sees exactly the features this program uses.
//
//   sound_model_dump features  < windows.f32 > features.f32
//   sound_model_dump classify  < windows.f32 > confidences.f32
//   sound_model_dump quiet     < windows.f32 > measures.f32
//   sound_model_dump labels
//
// Input: consecutive windows of kWindowSamples little-endian float32 mono
// samples at kSampleRate. Output per window: kFeatureCount float32 features
// (band-major), one float32 confidence per label, or the quiet gate's
// measures: level, rise and peak in dB (QuietGate.h), then its silence weight.
#include "platform/sound/model/LogMel.h"
#include "platform/sound/model/QuietGate.h"
#include "platform/sound/model/SoundModel.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace {

int usage() {
  std::fputs("Usage: sound_model_dump features|classify|quiet|labels\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  namespace model = platform::sound::model;
  if (argc != 2) return usage();
  const std::string_view mode = argv[1];
  if (mode == "labels") {
    std::printf("%.*s\n", static_cast<int>(model::version().size()), model::version().data());
    for (const std::string& label : model::labels()) std::printf("%s\n", label.c_str());
    return 0;
  }
  if (mode != "features" && mode != "classify" && mode != "quiet") return usage();
  std::vector<float> window(model::kWindowSamples);
  while (std::fread(window.data(), sizeof(float), window.size(), stdin) == window.size()) {
    std::vector<float> out;
    if (mode == "features") {
      out = model::logMelFeatures(window);
    } else if (mode == "classify") {
      out = model::classify(window);
    } else {
      const model::QuietMeasure m = model::measureQuiet(window);
      out = {m.levelDb, m.riseDb, m.peakDb, model::silenceWeight(m)};
    }
    if (std::fwrite(out.data(), sizeof(float), out.size(), stdout) != out.size()) {
      std::perror("sound_model_dump: write");
      return 1;
    }
  }
  if (std::ferror(stdin)) {
    std::perror("sound_model_dump: read");
    return 1;
  }
  return 0;
}
