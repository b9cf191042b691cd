#!/bin/sh
# Runs a Windows program of the build under Wine, in a headless Wine prefix of
# its own that it sets up on first use (null graphics driver, no X server).
#   wine_run.sh <prefix folder> <program.exe> [arguments...]
# One run at a time per prefix; the program's output is shown only on failure,
# so Wine's background processes never hold the build tool's pipes.
set -eu
if [ $# -lt 2 ]; then
  echo "usage: wine_run.sh <prefix folder> <program.exe> [arguments...]" >&2
  exit 2
fi
prefix=$1
shift
. "$(dirname "$0")/../../scripts/wine-prefix.sh"  # wine64, wine_prefix
wine_prefix "$prefix"
exec 9>"$prefix/.lock"
flock 9  # one run at a time per prefix

log="$prefix/.last-run.log"
status=0
"$wine64" "$@" </dev/null >"$log" 2>&1 || status=$?
# The prefix is this script's alone: end its server now instead of in 3 s.
wineserver -k >/dev/null 2>&1 || true
if [ "$status" -ne 0 ]; then
  echo "wine_run.sh: $* failed with exit code $status:" >&2
  cat "$log" >&2
fi
exit "$status"
