#!/usr/bin/env bash
# Builds one sound effect from its recipe with sox, evens out its loudness and encodes
# it as Ogg Vorbis.
#   render.sh RECIPE.sox OUT.ogg
# A recipe is a bash fragment that calls:
#   layer DELAY GAIN_DB SOX_EFFECTS...  one layer: sox -n ... SOX_EFFECTS (usually a
#                                       synth and its envelope), started DELAY seconds
#                                       in and scaled by GAIN_DB
#   finish SOX_EFFECTS...               mixes the layers and runs SOX_EFFECTS on the mix
# and may set LOUDNESS (the loudest 50 ms of the clip, in dBFS RMS; default -12).
# Every layer starts with a short rise (ATTACK seconds) and ends with a short fall
# (RELEASE seconds), whatever its recipe says: a note that starts or stops at full
# level is heard as a click, a broadband tick on top of the sound.
# Every clip ends up with its loudest 50 ms at LOUDNESS and its peak at -1 dBFS or
# below, so no effect jumps out over another.
set -euo pipefail
recipe="$1"
out="$2"
RATE=44100
LOUDNESS=-12
ATTACK=0.003
RELEASE=0.01
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
layers=()

layer() {
  local delay="$1" gain="$2"
  shift 2
  local file="$work/layer${#layers[@]}.wav"
  # 12 dB of headroom per layer, so the mix of a few full-scale layers cannot clip
  # before it is normalised.
  sox -n -r "$RATE" -c 1 -b 32 "$file.raw.wav" "$@"
  # A layer shorter than its rise and fall gets a third of its length for each.
  local fades
  fades="$(awk -v d="$(soxi -D "$file.raw.wav")" -v a="$ATTACK" -v r="$RELEASE" \
    'BEGIN { m = d / 3; printf "%.5f %.5f", (a < m ? a : m), (r < m ? r : m) }')"
  # shellcheck disable=SC2086
  sox "$file.raw.wav" -b 32 "$file" fade h ${fades% *} -0 ${fades#* } gain "$((gain - 12))" pad "$delay" 0
  layers+=("$file")
}

finish() {
  local inputs=()
  for f in "${layers[@]}"; do inputs+=(-v 1 "$f"); done
  if [ "${#layers[@]}" -eq 1 ]; then
    sox "${layers[0]}" -b 32 "$work/mix.wav" "$@"
  else
    sox -m "${inputs[@]}" -b 32 "$work/mix.wav" "$@"
  fi
}

# shellcheck source=/dev/null
source "$recipe"
[ -f "$work/mix.wav" ] || { echo "render.sh: $recipe did not call finish" >&2; exit 1; }

# Loudness: the highest RMS over 50 ms windows (sox's own windowed figure is not
# comparable between clips), and the sample peak, both in dBFS.
read -r rms_pk pk < <(sox "$work/mix.wav" -t dat - | awk -v n=$((RATE / 20)) '
  /^;/ { next }
  { x = $2; s += x * x; c++; a = x < 0 ? -x : x; if (a > peak) peak = a
    if (c == n) { if (s > best) best = s; s = 0; c = 0 } }
  END { if (s > best) best = s
        printf "%.2f %.2f\n", 10 * log(best / n) / log(10), 20 * log(peak) / log(10) }')
gain="$(awk -v t="$LOUDNESS" -v r="$rms_pk" -v p="$pk" 'BEGIN { g = t - r; if (p + g > -1) g = -1 - p; printf "%.2f", g }')"
mkdir -p "$(dirname "$out")"
# Written next to the target and renamed, so an interrupted build leaves no half file.
sox "$work/mix.wav" -r "$RATE" -c 1 -C 5 "$out.tmp.ogg" gain "$gain" fade h 0 -0 "$RELEASE"
mv "$out.tmp.ogg" "$out"
