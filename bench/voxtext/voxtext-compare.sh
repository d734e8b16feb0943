#!/usr/bin/env bash
# Every voxtext bench, one engine beside the other: the benchmark text clean
# and in noise, the real voices in English, Italian and Russian, recordings
# without speech, then speed and memory (--long adds the hour-long recording).
# Starts with the date, the machine and its load, which stretch wall times
# (not word error rates). The engines come from VOXTEXT (engines.sh), e.g.
#   VOXTEXT="old=/work/build-old/bin/voxtext new=build/bin/voxtext" bench/voxtext/voxtext-compare.sh
set -euo pipefail
here=$(dirname "$0")
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(awk '/MemTotal/ { printf "%.1f GB", $2 / 1048576 }' /proc/meminfo)"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min)"
for engine in ${VOXTEXT:-}; do echo "engine: $engine"; done
for bench in voxtext-noise-bench.sh voxtext-prompts-bench.sh voxtext-empty-bench.sh; do
  echo
  echo "== $bench"
  "$here/$bench"
done
echo
echo "== voxtext-bench.sh $*"
"$here/voxtext-bench.sh" "$@"
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min)"
