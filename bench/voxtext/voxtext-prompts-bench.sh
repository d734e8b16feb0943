#!/usr/bin/env bash
# voxtext on real voices: telephone prompts of Asterisk's core sounds, spoken
# by people, with the packages' own texts, per language: en (en_US_f_Allison)
# under en_US.UTF-8, it (it_IT_m_Carlo) under it_IT.UTF-8, ru
# (ru_RU_f_IvrvoiceRU) under ru_RU.UTF-8. select-prompts.py picks the first 60
# prompts by a fixed rule (see there); they are joined with half a second of
# silence between them at 16 kHz and AAC-coded (64k, .m4a) as Voice Memos
# records (join-wavs.sh). Per language and engine: the word error rate and the
# share of the transcript's letters in the language's script, and how near the
# word times are to the prompts' onsets (onsets_line), or the engine's status
# and message when it does not transcribe that locale.
#
# The packages (asterisk-core-sounds-LANG and -LANG-wav, Debian's archive)
# are fetched once with apt-get download into ${XDG_CACHE_HOME:-~/.cache}/voxtext-bench
# and unpacked there (x/). The French and Spanish sets are kept for an
# independent evaluation and are refused here.
#   bench/voxtext/voxtext-prompts-bench.sh [LANG...]   (default: en it ru; VOXTEXT picks engines)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/voxtext/engines.sh
cache=${XDG_CACHE_HOME:-$HOME/.cache}/voxtext-bench
count=60

declare -A locale_of=([en]=en_US.UTF-8 [it]=it_IT.UTF-8 [ru]=ru_RU.UTF-8)

# Unpacks the language's texts and voice into $cache/x unless they are there.
fetch() {
  local lang=$1 package
  case "$lang" in
    fr* | es*) echo "prompts: the $lang sounds are reserved for an independent evaluation" >&2; exit 2 ;;
  esac
  for package in "asterisk-core-sounds-$lang" "asterisk-core-sounds-$lang-wav"; do
    [ -d "$cache/x/usr/share/doc/$package" ] && continue
    mkdir -p "$cache"
    (cd "$cache" && apt-get download "$package" >/dev/null)
    dpkg -x "$(ls "$cache/${package}_"*.deb | head -n1)" "$cache/x"
  done
}

langs=("$@")
[ ${#langs[@]} -gt 0 ] || langs=(en it ru)
for lang in "${langs[@]}"; do
  [ -n "${locale_of[$lang]:-}" ] || { echo "prompts: no locale for $lang (en, it, ru)" >&2; exit 2; }
  fetch "$lang"
  sounds=$(ls -d "$cache/x/usr/share/asterisk/sounds/${lang}_"* | head -n1)
  bench/voxtext/select-prompts.py "$cache/x/usr/share/doc/asterisk-core-sounds-$lang/core-sounds-$lang.txt.gz" \
    "$sounds" "$count" > "$work/$lang-prompts.tsv"
  cut -f2 "$work/$lang-prompts.tsv" > "$work/$lang-text.txt"
  mapfile -t wavs < <(cut -f1 "$work/$lang-prompts.tsv")
  seconds=$(bench/voxtext/join-wavs.sh "$work/$lang" "${wavs[@]}")
  echo "$lang: $(basename "$sounds"), $count prompts, $(wc -w < "$work/$lang-text.txt") words, $seconds s, LANG=${locale_of[$lang]}"
  for i in "${!engine_paths[@]}"; do
    out="$work/$lang-${engine_labels[$i]}.json"
    status=$(run_engine "$i" "$work/$lang.m4a" "$out" "${locale_of[$lang]}")
    wer_line "${engine_labels[$i]}" "$status" "$out" "$work/$lang-text.txt" "$lang prompts"
    if [ "$status" = 0 ]; then onsets_line "${engine_labels[$i]}" "$out" "$work/$lang.onsets" "$lang prompts"; fi
  done
done
