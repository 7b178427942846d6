#!/usr/bin/env bash
# Writes the table's background loop (sound/bg_music2.mp3): a pentatonic tune of plucked and sine notes over a
# soft pad, all synthesised by sox (no samples), 16 bars at 125 beats a minute (30.72 s), ending on the beat in
# its starting key so that the loop has no seam. Reproducible: fixed notes and options, sox -R, no dither.
#   assets/tools/make_table_music.sh OUTPUT.mp3
set -euo pipefail
out=${1:?usage: make_table_music.sh OUTPUT.mp3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rate=44100 # synthesis rate (pluck needs 44.1 kHz); the file is 22050 Hz
eighth=10584 # samples: 0.24 s, so every note and bar is a whole number of samples
sox_opts=(-R -D --no-show-progress)

# The tune in C major pentatonic, one bar per line: note:eighths, "r" a rest. Bars 1-8 pluck, 9-16 sine and
# pluck in turns; the last bar comes home to C.
tune=(
  "E5:2 G5:2 A5:2 G5:2" "E5:2 D5:2 C5:4"
  "D5:2 E5:2 G5:2 E5:2" "D5:2 C5:2 D5:4"
  "E5:1 G5:1 A5:2 C6:2 A5:2" "G5:2 E5:2 G5:4"
  "A5:2 G5:2 E5:2 D5:2" "C5:2 D5:2 E5:4"
  "G5:2 A5:2 C6:2 A5:2" "G5:2 E5:2 D5:4"
  "E5:1 D5:1 C5:2 D5:2 E5:2" "G5:4 E5:4"
  "A5:2 C6:2 A5:2 G5:2" "E5:2 G5:2 A5:4"
  "G5:2 E5:2 D5:2 E5:2" "D5:2 E5:2 C5:4"
)
# One pad chord per bar (root, third or sixth, fifth).
pads=("C3 E3 G3" "A2 C3 E3" "F2 A2 C3" "G2 B2 D3" "C3 E3 G3" "A2 C3 E3" "F2 A2 C3" "G2 B2 D3"
      "C3 E3 G3" "A2 C3 E3" "F2 A2 C3" "G2 B2 D3" "A2 C3 E3" "F2 A2 C3" "G2 B2 D3" "C3 E3 G3")

notes=()
index=0
for bar in "${!tune[@]}"; do
  for item in ${tune[$bar]}; do
    name=${item%%:*}
    length=$((${item##*:} * eighth))
    file=$(printf '%s/n%04d.wav' "$work" "$index")
    if [ "$name" = r ]; then
      sox "${sox_opts[@]}" -r $rate -c 1 -n -b 16 "$file" trim 0 ${length}s
    elif [ "$bar" -ge 8 ] && [ $((index % 2)) -eq 0 ]; then
      sox "${sox_opts[@]}" -r $rate -c 1 -n -b 16 "$file" synth ${length}s sine "$name" gain -14 fade q 0.01 ${length}s 0.08
    else
      sox "${sox_opts[@]}" -r $rate -c 1 -n -b 16 "$file" synth ${length}s pluck "$name" gain -8 fade 0 ${length}s 0.04
    fi
    notes+=("$file")
    index=$((index + 1))
  done
done
sox "${sox_opts[@]}" "${notes[@]}" "$work/melody.wav"

bar=$((8 * eighth))
chords=()
for i in "${!pads[@]}"; do
  set -- ${pads[$i]}
  file=$(printf '%s/p%02d.wav' "$work" "$i")
  sox "${sox_opts[@]}" -r $rate -c 1 -n -b 16 "$file" synth ${bar}s sine "$1" synth ${bar}s sine mix "$2" \
    synth ${bar}s sine mix "$3" gain -22 fade h 0.15 ${bar}s 0.15
  chords+=("$file")
done
sox "${sox_opts[@]}" "${chords[@]}" "$work/pad.wav"

# Mixed, normalised, and a few milliseconds of fade at both ends so the loop point cannot click.
sox "${sox_opts[@]}" -m "$work/melody.wav" "$work/pad.wav" -r 22050 -c 1 -C 32 --comment "" "$out" \
  norm -3 fade q 0.005 -0 0.005
