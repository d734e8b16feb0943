#!/usr/bin/env bash
# voxtext on recordings without speech, 30 s each (or SECONDS), AAC-coded (64k, .m4a) as
# Voice Memos records: pink, brown and a recorded fan's noise at -25 dBFS RMS
# (make-noise.sh; 10 dB under the benchmark speech's -15 dBFS, the noise of
# the 10 dB SNR condition), digital silence with -70 dBFS RMS dither, white
# hiss at -50 dBFS RMS, and music at -20 dBFS RMS: a synthesised chord
# sequence (sox's plucked strings over a sine bass line).
# Every engine of VOXTEXT (engines.sh) should end with status 0 and an empty
# "text"; one line per recording and engine with the status, the number of
# characters of "text" and the text itself. A length that is no multiple of
# 30 s (e.g. 20) also tries a recording shorter than a window.
#   bench/voxtext/voxtext-empty-bench.sh [SECONDS]   (whole seconds)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/voxtext/engines.sh
seconds=${1:-30}

for kind in pink brown fan; do
  bench/voxtext/make-noise.sh "$kind" "$seconds" -25 "$work/$kind.wav"
done
# Writes $1 at the RMS level $3 (dBFS) into $2.
at_level() {
  local rms
  rms=$(sox "$1" -n stats 2>&1 | awk '/RMS lev dB/ { print $4 }')
  sox -D "$1" "$2" gain "$(awk -v t="$3" -v r="$rms" 'BEGIN { print t - r }')"
}
# Dither alone is white noise at the level of a 16-bit recording's last bits.
sox -R -D -n -r 16000 -c 1 -b 16 "$work/raw.wav" synth "$seconds" whitenoise
at_level "$work/raw.wav" "$work/silence.wav" -70
at_level "$work/raw.wav" "$work/hiss.wav" -50
# Music: two seconds a chord, C G Am F over and over, plucked, over a sine bass.
chords=("C4 E4 G4 C5" "G3 B3 D4 G4" "A3 C4 E4 A4" "F3 A3 C4 F4")
bass=(C2 G2 A2 F2)
parts=()
for bar in $(seq 0 $(( (seconds + 1) / 2 - 1 ))); do
  chord=${chords[$((bar % 4))]}
  notes=()
  for note in $chord; do notes+=(pluck "$note"); done
  sox -R -D -n -r 16000 -c 1 -b 16 "$work/chord$bar.wav" synth 2 "${notes[@]}" sine "${bass[$((bar % 4))]}" \
    fade 0.01 2 0.3 gain -n -6
  parts+=("$work/chord$bar.wav")
done
sox -D "${parts[@]}" "$work/raw.wav" trim 0 "$seconds"
at_level "$work/raw.wav" "$work/music.wav" -20
rm -f "$work"/chord*.wav "$work/raw.wav"

for name in pink brown fan silence hiss music; do
  ffmpeg -nostdin -v error -y -i "$work/$name.wav" -c:a aac -b:a 64k "$work/$name.m4a"
  for i in "${!engine_paths[@]}"; do
    out="$work/$name-${engine_labels[$i]}.json"
    status=$(run_engine "$i" "$work/$name.m4a" "$out")
    text=$(jq -c '.text' "$out" 2>/dev/null || echo '?')
    printf '%-18s %-8s status %s, text of %s characters %s\n' "$name alone $seconds s" "${engine_labels[$i]}" \
      "$status" "$(jq -r '.text | length' "$out" 2>/dev/null || echo '?')" "$text"
  done
done
