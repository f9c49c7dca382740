#!/usr/bin/env bash
# Renders one music track at build time: its score through the General MIDI soundfont,
# as SDL2_mixer's MIDI player (FluidSynth) plays it, into an Ogg Vorbis file the game
# streams. The game itself never loads MIDI or a soundfont.
#   render.sh MIDIGEN CLIPRENDER SCORE OUT.ogg REPORT.json
# Each part is rendered on its own and the parts are summed. A soundfont patch recorded
# with one channel in opposite phase to the other (the TimGM6mb string ensemble is)
# cancels itself when a phone's single speaker sums the channels; such a part gets its
# right channel inverted before the sum, which keeps its timbre and its level in mono.
# REPORT.json records, per part, the correlation of its channels as mixed and whether
# it was inverted. The file is exactly one pass of the score long, so it loops on the
# beat, as the MIDI file did.
set -euo pipefail
midigen="$1" cliprender="$2" score="$3" out="$4" report="$5"
RATE=44100
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

seconds="$("$midigen" --seconds "$score")"
samples="$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 44100 + 0.5 }')"

# RMS of a stereo file's left channel, right channel, channel sum / 2 and
# difference / 2, linear, one line.
levels() {
  local l r m s
  read -r l r < <(sox "$1" -n stats 2>&1 | awk '/^RMS lev dB/ { print $5, $6 }')
  m="$(sox "$1" -n remix 1v0.5,2v0.5 stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')"
  s="$(sox "$1" -n remix 1v0.5,2v-0.5 stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')"
  awk -v l="$l" -v r="$r" -v m="$m" -v s="$s" 'function lin(d) { return d ~ /inf/ ? 0 : exp(d / 20 * log(10)) }
    BEGIN { printf "%.9g %.9g %.9g %.9g\n", lin(l), lin(r), lin(m), lin(s) }'
}

# Pearson correlation of the two channels: mid^2 - side^2 is the mean product of left
# and right. 1 for a silent part (it cannot cancel).
correlation() {
  read -r l r m s < <(levels "$1")
  awk -v l="$l" -v r="$r" -v m="$m" -v s="$s" 'BEGIN { if (l * r == 0) print 1; else printf "%.3f\n", (m * m - s * s) / (l * r) }'
}

mapfile -t parts < <("$midigen" --parts "$score")
inputs=()
entries=()
for part in "${parts[@]}"; do
  "$midigen" --part "$part" "$score" "$work/$part.mid"
  if ! "$cliprender" "$work/$part.mid" "$work/$part.full.wav" > "$work/log" 2>&1; then
    cat "$work/log" >&2
    exit 1
  fi
  # cliprender stops on a whole mixer buffer after the end; cut or pad to one pass.
  have="$(soxi -s "$work/$part.full.wav")"
  if [ "$have" -ge "$samples" ]; then
    sox "$work/$part.full.wav" "$work/$part.pass.wav" trim 0 "${samples}s"
  else
    sox "$work/$part.full.wav" "$work/$part.pass.wav" pad 0 "$((samples - have))s"
  fi
  flipped=false
  corr="$(correlation "$work/$part.pass.wav")"
  if awk -v c="$corr" 'BEGIN { exit !(c < 0) }'; then
    sox "$work/$part.pass.wav" "$work/$part.wav" remix 1 2v-1
    flipped=true
    corr="$(correlation "$work/$part.wav")"
  else
    mv "$work/$part.pass.wav" "$work/$part.wav"
  fi
  inputs+=(-v 0.25 "$work/$part.wav")
  entries+=("\"$part\": {\"correlation\": $corr, \"inverted\": $flipped}")
done

if [ "${#parts[@]}" -eq 1 ]; then
  sox -v 0.25 "$work/${parts[0]}.wav" -e floating-point -b 32 "$work/mix.wav"
else
  sox -m "${inputs[@]}" -e floating-point -b 32 "$work/mix.wav"
fi
# The parts are summed at a quarter (12 dB of headroom, so the sum cannot clip) and
# brought back to the level the synthesiser's own mix has, unless that would put the
# peak above -1 dBFS.
peak="$(sox "$work/mix.wav" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }')"
gain="$(awk -v p="$peak" 'BEGIN { g = -1 - p; if (g > 12.04) g = 12.04; printf "%.2f", g }')"
mkdir -p "$(dirname "$out")" "$(dirname "$report")"
# Written next to the targets and renamed, so an interrupted build leaves no half file.
sox "$work/mix.wav" -r "$RATE" -C 5 "$out.tmp.ogg" gain "$gain"
{
  printf '{\n  "version": 1,\n  "seconds": %s,\n  "parts": {\n' "$seconds"
  for i in "${!entries[@]}"; do
    sep=","; [ "$i" -eq $((${#entries[@]} - 1)) ] && sep=""
    printf '    %s%s\n' "${entries[$i]}" "$sep"
  done
  printf '  }\n}\n'
} > "$report.tmp"
mv "$out.tmp.ogg" "$out"
mv "$report.tmp" "$report"
