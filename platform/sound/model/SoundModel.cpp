/*
 * Builds the label list once from the compiled weights. A window is classified by consulting the
 * quiet gate first and running the network only when the gate is not fully closed.
 */
#include "platform/sound/model/SoundModel.h"

#include "platform/sound/model/LogMel.h"
#include "platform/sound/model/Network.h"
#include "platform/sound/model/QuietGate.h"

#include <algorithm>
#include <cstddef>

namespace platform::sound::model {

std::string_view version() { return compiledWeights().version; }

const std::vector<std::string>& labels() {
  // A function-local static is initialised once, even under concurrent first calls, and every
  // later call returns that same list.
  static const std::vector<std::string> list = [] {
    std::vector<std::string> names;
    for (std::string_view label : compiledWeights().labels) names.emplace_back(label);
    return names;
  }();
  return list;
}

std::vector<float> classify(std::span<const float> window) {
  const std::vector<std::string>& names = labels();
  const auto silenceAt = std::find(names.begin(), names.end(), "silence");
  float gate = 0.0f;
  float sure = 1.0f;
  // Without a "silence" label the gate stays at 0 and the network alone decides.
  if (silenceAt != names.end()) {
    const QuietMeasure quiet = measureQuiet(window);
    gate = silenceWeight(quiet);
    sure = silenceConfidence(quiet);
  }
  // A fully closed gate skips the feature front end and the network entirely.
  if (gate >= 1.0f) {
    std::vector<float> confidences(names.size(), 0.0f);
    confidences[static_cast<std::size_t>(silenceAt - names.begin())] = sure;
    return confidences;
  }
  std::vector<float> confidences = runModel(compiledWeights(), logMelFeatures(window));
  if (gate > 0.0f) {
    // Between the edges, the window is that much silence: the network's
    // confidences give way to the gate's.
    for (float& c : confidences) c *= 1.0f - gate;
    confidences[static_cast<std::size_t>(silenceAt - names.begin())] += gate * sure;
  }
  return confidences;
}

}  // namespace platform::sound::model
