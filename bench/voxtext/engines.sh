# The voxtext programs a bench compares, sourced by the bench scripts.
# VOXTEXT lists them, separated by spaces, each a path or LABEL=PATH:
#   VOXTEXT="old=/work/build-old/bin/voxtext new=build/bin/voxtext" bench/voxtext/...
# Without it, the build's own bin/voxtext (BUILD_DIR, default build), labelled
# "voxtext". Sets the arrays engine_labels and engine_paths.
engine_labels=()
engine_paths=()
for entry in ${VOXTEXT:-voxtext=${BUILD_DIR:-build}/bin/voxtext}; do
  if [[ $entry == *=* ]]; then label=${entry%%=*} path=${entry#*=}; else label=$entry path=$entry; fi
  [ -x "$path" ] || { echo "bench: $path is not an executable voxtext" >&2; exit 1; }
  engine_labels+=("$label")
  engine_paths+=("$path")
done
unset entry label path

# The word error rate tool: the build's own (BUILD_DIR), or WER_TOOL.
wer_tool=${WER_TOOL:-${BUILD_DIR:-build}/bin/voxtext_wer}
[ -x "$wer_tool" ] || { echo "bench: $wer_tool is missing (ninja -C build voxtext_wer)" >&2; exit 1; }

# Runs engine number $1 on the audio file $2 under the locale $4 (default
# en_US.UTF-8; LC_ALL and LC_MESSAGES unset, so LANG decides) with the
# transcript in $3 and its standard error in $3.err; prints the exit status.
run_engine() {
  local index=$1 audio=$2 out=$3 locale=${4:-en_US.UTF-8} status=0
  env -u LC_ALL -u LC_MESSAGES LANG="$locale" "${engine_paths[$index]}" "$audio" \
    > "$out" 2> "$out.err" || status=$?
  echo "$status"
}

# The bench's working folder: BENCH_WORK if set (kept, to read the transcripts
# afterwards), else a temporary one removed at the end.
if [ -n "${BENCH_WORK:-}" ]; then
  work=$BENCH_WORK
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# One labelled line for a transcript $3 of engine $1 ended with status $2,
# against the reference text $4, under the condition name $5:
#   pink 10 dB   new   WER  6.3% (12 errors in 190 words: 8 sub, 2 del, 2 ins) script Latn:1.00
# or, when the engine did not transcribe, its status and message.
wer_line() {
  local label=$1 status=$2 out=$3 reference=$4 name=$5 wer
  if [ "$status" != 0 ]; then
    printf '%-16s %-8s status %s: %s\n' "$name" "$label" "$status" "$(head -n1 "$out.err")"
    return
  fi
  wer=$("$wer_tool" "$reference" "$out")
  awk -v n="$name" -v l="$label" -v line="$wer" 'BEGIN {
    split(line, f, " ")
    for (i in f) { split(f[i], kv, "="); v[kv[1]] = kv[2] }
    printf "%-16s %-8s WER %5.1f%% (%d errors in %d words: %d sub, %d del, %d ins) script %s\n",
           n, l, v["wer"] * 100, v["errors"], v["words"], v["substitutions"], v["deletions"],
           v["insertions"], v["script"] }'
}

# How near engine $1's word times in the transcript $2 are to the utterances'
# onsets listed in $3 (join-wavs.sh), under the name $4: for each onset, the
# nearest start of a word; the share within 0.3 s, the median and the worst.
onsets_line() {
  local label=$1 out=$2 onsets=$3 name=$4
  jq -r '.results[].words[].start' "$out" > "$out.starts" 2>/dev/null || : > "$out.starts"
  awk -v n="$name" -v l="$label" 'NR == FNR { start[++s] = $1; next }
    { best = -1
      for (i = 1; i <= s; ++i) { d = start[i] - $1; if (d < 0) d = -d; if (best < 0 || d < best) best = d }
      gap[++o] = best }
    END {
      within = 0; worst = 0; missing = 0
      for (i = 1; i <= o; ++i) {
        if (gap[i] < 0) { ++missing; continue }
        if (gap[i] <= 0.3) ++within
        if (gap[i] > worst) worst = gap[i]
      }
      # median by insertion sort: a few hundred onsets at most
      m = 0
      for (i = 1; i <= o; ++i) if (gap[i] >= 0) { v = gap[i]; j = ++m; while (j > 1 && sorted[j - 1] > v) { sorted[j] = sorted[j - 1]; --j } sorted[j] = v }
      median = m == 0 ? 0 : (m % 2 ? sorted[(m + 1) / 2] : (sorted[m / 2] + sorted[m / 2 + 1]) / 2)
      printf "%-16s %-8s word times: %d of %d onsets have a word starting within 0.3 s; median %.2f s, worst %.2f s%s\n",
             n, l, within, o, median, worst, missing ? sprintf(" (no words at all for %d)", missing) : "" }' \
    "$out.starts" "$onsets"
}
