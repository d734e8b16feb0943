#!/usr/bin/env bash
# voxtext in background noise: the same speech clean and mixed with pink,
# brown and a recorded fan's noise (make-noise.sh) at 20, 10 and 5 dB SNR,
# each AAC-coded (64k, .m4a) as Voice Memos records; per condition and engine
# of VOXTEXT (engines.sh), its word error rate and how near its word times are
# to the sentences' onsets.
#
# The speech is TEXT spoken by a flite VOICE; by default the first 12
# sentences of text.txt (about a minute) by slt, the benchmark's voice. The
# SNR is the speech's RMS level over the whole recording (pauses included)
# against the noise's.
#   bench/voxtext/voxtext-noise-bench.sh [TEXT [VOICE]]   (after scripts/setup)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/voxtext/engines.sh

if [ -n "${1:-}" ]; then cp "$1" "$work/text.txt"; else head -n 12 bench/voxtext/text.txt > "$work/text.txt"; fi
voice=${2:-slt}
seconds=$(bench/voxtext/make-speech.sh "$work" "$work/text.txt" "$voice")
level=$(sox "$work/speech.wav" -n stats 2>&1 | awk '/RMS lev dB/ { print $4 }')
echo "speech: $(wc -l < "$work/text.txt") sentences, $(wc -w < "$work/text.txt") words, voice $voice, $seconds s at $level dBFS RMS"

for condition in "clean -" "pink 20" "pink 10" "pink 5" "brown 20" "brown 10" "brown 5" "fan 20" "fan 10" "fan 5"; do
  read -r kind snr <<< "$condition"
  if [ "$kind" = clean ]; then
    cp "$work/speech.m4a" "$work/mix.m4a"
    name="clean"
  else
    bench/voxtext/make-noise.sh "$kind" "$seconds" "$(awk -v l="$level" -v s="$snr" 'BEGIN { print l - s }')" "$work/noise.wav"
    sox -D -m -v 1 "$work/speech.wav" -v 1 "$work/noise.wav" "$work/mix.wav" 2>/dev/null
    ffmpeg -nostdin -v error -y -i "$work/mix.wav" -c:a aac -b:a 64k "$work/mix.m4a"
    name="$kind $snr dB"
  fi
  for i in "${!engine_paths[@]}"; do
    out="$work/${name// /-}-${engine_labels[$i]}.json"
    status=$(run_engine "$i" "$work/mix.m4a" "$out")
    wer_line "${engine_labels[$i]}" "$status" "$out" "$work/text.txt" "$name"
    if [ "$status" = 0 ]; then onsets_line "${engine_labels[$i]}" "$out" "$work/speech.onsets" "$name"; fi
  done
done
