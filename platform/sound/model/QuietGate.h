#pragma once

#include <span>

// The quiet gate: a window whose level stays low, with nothing rising out of
// its room, is silence whatever the colour of its room tone (hiss, mains hum,
// rumble, ventilation, a fading reverberation, a codec's residue). The
// network learnt silence from a few kinds of studio pause and hears other
// quiet rooms as noise, speech or music; level alone tells them apart.
namespace platform::sound::model {

// What the gate measures in one window (its samples only; no padding).
struct QuietMeasure {
  // RMS level of the window, dBFS (-100 for no samples or digital silence).
  float levelDb = -100.0f;
  // How far the loudest 50 ms frame rises above the quietest frame before
  // it, dB, measured above 60 Hz (frames every 25 ms), with frames below
  // -70 dBFS counted as -70 dBFS. Steady room tone stays within a few dB; a
  // click, a word or a cough rises well out of the room. A sound that only
  // fades (a reverberation tail) does not rise.
  float riseDb = 0.0f;
  // Level of the loudest 50 ms frame above 60 Hz, dBFS.
  float peakDb = -100.0f;
};

QuietMeasure measureQuiet(std::span<const float> window);

// How much of the window is silence by the gate, in [0, 1]: 1 for a window
// quieter than kQuietFullDb whose frames never rise more than kSteadyFullDb
// (or whose loudest frame is below kFaintFullDb), 0 from kQuietNoneDb up or
// when something rises kSteadyNoneDb out of the room; linear ramps between.
float silenceWeight(const QuietMeasure& measure);

// How sure the gate is of the silence it finds, in [kGatedSilenceLeast, 1]:
// 1 for a window at or below kDeepQuietDb, falling evenly to
// kGatedSilenceLeast at kQuietFullDb and above. A deep, still room is surely
// silence; a window just under the level edge may be a sound played very
// softly (the quiet passage of a piece, the tail of an effect), so the
// quieter of two silent windows ranks first.
float silenceConfidence(const QuietMeasure& measure);

// Thresholds. The level edge lies between the loudest room tone counted as
// silence (-45 dBFS) and the quietest steady sound counted as noise
// (-40 dBFS). The rise and faint edges were measured on synthetic rooms,
// quiet events and the pauses of speech recordings
// (models/sound/quiet_validation.py --tune, its tuning half, WAV and AAC):
// room tone rises at most 6.5 dB at the 99th percentile, quiet events at
// least 11.4 dB. The faint edge: the quietest event's loudest frame is
// -50.1 dBFS, so nothing from -51 dBFS up is taken for faint; the breaths
// and lip noise in the pauses of speech recordings whose window is below
// -60 dBFS peak at -55 to -52.4 dBFS and rise 15 to 18 dB, and from -56 dBFS
// down the window is silence however it rises. Louder breaths (-50 to
// -46 dBFS) are as loud as the quiet events and stay the network's.
inline constexpr float kQuietFullDb = -45.0f;
inline constexpr float kQuietNoneDb = -40.0f;
inline constexpr float kSteadyFullDb = 8.0f;
inline constexpr float kSteadyNoneDb = 11.0f;
inline constexpr float kFaintFullDb = -56.0f;
inline constexpr float kFaintNoneDb = -51.0f;
// The quietest room tone the quiet-room validation builds.
inline constexpr float kDeepQuietDb = -80.0f;
inline constexpr float kGatedSilenceLeast = 0.9f;

}  // namespace platform::sound::model
