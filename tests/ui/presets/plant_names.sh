#!/bin/sh
# Files and folders whose names hold a character Windows forbids, made from the Linux
# side for the store's name test under Wine, beside one plain preset.   plant_names.sh <folder>
set -e
dir="$1"
mkdir -p "$dir"
printf x >"$dir/Plain.preset"
for c in '<' '>' ':' '"' '\' '|' '?' '*' "$(printf '\001')" "$(printf '\t')" "$(printf '\037')"; do
  printf x >"$dir/a${c}b.preset"
  mkdir -p "$dir/f${c}g"
done
