#!/usr/bin/env bash
# Makes the benchmark's speech in DIR: every sentence of TEXT (default
# text.txt beside this script) spoken by a flite VOICE (default slt), joined
# by join-wavs.sh at 16 kHz, half a second apart, as DIR/speech.wav and as AAC
# in DIR/speech.m4a, as Voice Memos records, with each sentence's onset in
# DIR/speech.onsets. Prints the length in seconds.
# No dither: the same speech, bit for bit, on every run.
#   bench/voxtext/make-speech.sh DIR [TEXT [VOICE]]
set -euo pipefail
here=$(dirname "$0")
dir=$1
text=${2:-$here/text.txt}
voice=${3:-slt}
for tool in flite sox soxi ffmpeg; do
  command -v "$tool" >/dev/null || { echo "make-speech: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done
sentences=()
n=0
while IFS= read -r sentence; do
  [ -n "$sentence" ] || continue
  n=$((n + 1))
  flite -voice "$voice" -t "$sentence" -o "$dir/sentence$n.wav"
  sentences+=("$dir/sentence$n.wav")
done < "$text"
"$here/join-wavs.sh" "$dir/speech" "${sentences[@]}"
rm -f "$dir"/sentence*.wav
