#!/usr/bin/env bash
# Fetches Jost Medium from the npm registry into third_party/font (not committed)
# and checks it against the pinned sha256. Does nothing when the checked file is there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$here/third_party/font"
font="$dest/Jost_500Medium.ttf"
want="07aebfbb345c3e5faca53cdc2cdb09bfae3cd696358a79d153060625129ef580"
package="@expo-google-fonts/jost@0.4.2"

check() { [[ -f "$font" ]] && [[ "$(sha256sum "$font" | cut -d' ' -f1)" == "$want" ]]; }
if check && [[ -f "$dest/OFL.txt" ]]; then exit 0; fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null)
tar -xzf "$work"/*.tgz -C "$work"
mkdir -p "$dest"
cp "$work/package/500Medium/Jost_500Medium.ttf" "$font"
if ! check; then
  rm -f "$font"
  echo "fetch-font: sha256 mismatch for $package 500Medium/Jost_500Medium.ttf" >&2
  exit 1
fi
# The package ships the font licence (SIL OFL 1.1) as LICENSE_FONT.
lic="$work/package/LICENSE_FONT"
cp "$lic" "$dest/OFL.txt"
echo "fetch-font: $font ok"
