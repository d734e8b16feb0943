#!/usr/bin/env bash
# Joins wave files into one recording as the benches use it: each at 16 kHz
# mono, half a second of silence after each, as OUT.wav and as AAC (64k) in
# OUT.m4a, as Voice Memos records. Writes to OUT.onsets, one line per file,
# where its speech starts in the joined recording (seconds): the file's
# offset plus its leading silence (under -40 dBFS until 20 ms above it).
# Prints the recording's length in seconds. No dither: the same bytes on every run.
#   bench/voxtext/join-wavs.sh OUT FILE.wav...
set -euo pipefail
out=$1
shift
parts=()
: > "$out.onsets"
offset=0
n=0
sox -D -n -r 16000 -c 1 -b 16 "$out.gap.wav" trim 0 0.5
for wav in "$@"; do
  n=$((n + 1))
  sox -D "$wav" -r 16000 -c 1 -b 16 "$out.part$n.wav"
  sox -D "$out.part$n.wav" "$out.trimmed.wav" silence 1 0.02 -40d
  length=$(soxi -D "$out.part$n.wav")
  awk -v o="$offset" -v l="$length" -v t="$(soxi -D "$out.trimmed.wav")" \
    'BEGIN { printf "%.3f\n", o + l - t }' >> "$out.onsets"
  offset=$(awk -v o="$offset" -v l="$length" 'BEGIN { printf "%.6f", o + l + 0.5 }')
  parts+=("$out.part$n.wav" "$out.gap.wav")
done
sox -D "${parts[@]}" "$out.wav"
rm -f "$out".part*.wav "$out.gap.wav" "$out.trimmed.wav"
ffmpeg -nostdin -v error -y -i "$out.wav" -c:a aac -b:a 64k "$out.m4a"
soxi -D "$out.wav"
