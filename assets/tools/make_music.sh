#!/usr/bin/env bash
# Synthesises the lobby's background music, sound/bg_music0.mp3: a 30-second loop of a pentatonic melody
# (plucked tones) over a soft drone, made with sox from fixed notes so it can be made again at any time.
# Needs sox with MP3 support (Debian: sox, libsox-fmt-mp3).
#   make_music.sh [OUTPUT]     default: the assets folder's sound/bg_music0.mp3
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
output="${1:-$here/../sound/bg_music0.mp3}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Eight bars of eight notes, 0.46875 s each (128 beats a minute): 64 notes, 30 seconds.
melody=(E4 G4 A4 C5 A4 G4 E4 D4   E4 G4 A4 C5 D5 C5 A4 G4
        A4 C5 D5 E5 D5 C5 A4 G4   E4 G4 A4 G4 E4 D4 C4 D4
        E4 G4 A4 C5 A4 G4 E4 D4   G4 A4 C5 D5 E5 D5 C5 A4
        C5 D5 E5 G5 E5 D5 C5 A4   G4 E4 D4 E4 G4 E4 D4 C4)
note=0.46875

parts=()
for i in "${!melody[@]}"; do
  part="$scratch/n$(printf '%02d' "$i").wav"
  sox -n -r 44100 -c 1 -b 16 "$part" synth "$note" pluck "${melody[$i]}" fade 0 "$note" 0.2 vol 0.5
  parts+=("$part")
done
sox "${parts[@]}" "$scratch/melody.wav"
# A drone on the tonic and its fifth, fading at both ends so the loop joins without a click.
sox -n -r 44100 -c 1 -b 16 "$scratch/drone.wav" synth 30 sine C3 sine G3 vol 0.12 fade 0.5 30 0.5
sox -m "$scratch/melody.wav" "$scratch/drone.wav" "$scratch/mix.wav" norm -3
mkdir -p "$(dirname "$output")"
sox "$scratch/mix.wav" -C 96 "$output"
echo "$output"
