#!/usr/bin/env bash
# voxtext's speed and memory, end to end as the host runs it (model loading
# included), for each engine of VOXTEXT (engines.sh), pinned to two
# processors (timed.sh):
#   - speed: three minutes of AAC speech (the first 38 sentences of text.txt by
#     flite's slt, .m4a at 64k as Voice Memos records): wall time, real-time
#     factor, processor time, the busiest thread's time and the wall time two
#     idle processors would take, peak memory, and the word error rate;
#   - memory: peak resident memory on 10 minutes of speech (all of text.txt,
#     repeated), and with --long on 60 minutes as well, to show it flat in the
#     recording's length. The long run is slow (an hour of audio at 10x real
#     time is six minutes per engine); run it once, on a quiet machine.
# On a busy machine wall times stretch; processor times and memory do not.
#   bench/voxtext/voxtext-bench.sh [--long]   (after scripts/setup)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/voxtext/engines.sh
long=no
[ "${1:-}" = --long ] && long=yes

# Prints one line for engine $1 on $2 seconds of audio from timed.sh's line $3,
# under the name $4.
timed_line() {
  read -r wall user system kb busiest <<< "$3"
  awk -v l="$1" -v a="$2" -v n="$4" -v w="$wall" -v u="$user" -v s="$system" -v k="$kb" -v b="$busiest" '
    BEGIN {
      idle = b > (u + s) / 2 ? b : (u + s) / 2
      printf "%-16s %-8s wall %6.1f s = %5.1fx real time (factor %.3f), processor %6.1f s, busiest thread %6.1f s, two idle processors ~%6.1f s = %5.1fx, peak memory %4.0f MB\n",
             n, l, w, a / w, w / a, u + s, b, idle, a / idle, k / 1024 }'
}

# Runs every engine on the recording $1 ($2 seconds) under the name $3; with
# a reference text $4, also the word error rate.
run_all() {
  local i out line
  for i in "${!engine_paths[@]}"; do
    out="$work/$3-${engine_labels[$i]}.json"
    out=${out// /-}
    line=$(bench/voxtext/timed.sh 0,1 "$out" env -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 \
      "${engine_paths[$i]}" "$1")
    timed_line "${engine_labels[$i]}" "$2" "$line" "$3"
    if [ -n "${4:-}" ]; then wer_line "${engine_labels[$i]}" 0 "$out" "$4" ""; fi
  done
}

head -n 38 bench/voxtext/text.txt > "$work/text3.txt"
mkdir -p "$work/three"
seconds=$(bench/voxtext/make-speech.sh "$work/three" "$work/text3.txt")
echo "speed: $(wc -l < "$work/text3.txt") sentences, $(wc -w < "$work/text3.txt") words, $seconds s, AAC .m4a, processors 0,1"
run_all "$work/three/speech.m4a" "$seconds" "3 min speech" "$work/text3.txt"

mkdir -p "$work/all"
whole=$(bench/voxtext/make-speech.sh "$work/all")
lengths=(10)
[ "$long" = yes ] && lengths+=(60)
for minutes in "${lengths[@]}"; do
  repeats=$(awk -v m="$minutes" -v w="$whole" 'BEGIN { printf "%d", m * 60 / w + 1 }')
  # sox's repeat counts the copies after the first.
  sox -D "$work/all/speech.wav" "$work/long.wav" repeat "$((repeats - 1))" trim 0 "$((minutes * 60))"
  ffmpeg -nostdin -v error -y -i "$work/long.wav" -c:a aac -b:a 64k "$work/long.m4a"
  rm -f "$work/long.wav"
  echo "memory: text.txt repeated to $minutes min, AAC .m4a, processors 0,1"
  run_all "$work/long.m4a" "$((minutes * 60))" "$minutes min speech"
done
