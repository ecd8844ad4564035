#!/usr/bin/env bash
# Shows bmxadmin at work on a scratch copy of the bundled sample installation
# (the sample in the repository is never changed).
# Usage: tools/demo.sh PATH/TO/bmxadmin
set -euo pipefail
bmx=$(realpath "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$top/sample/." "$work/"
mkdir -p "$work/windows"
# The workstation's WIN.INI: where the configuration file is, and which host
# directories stand for the drive letters the stored paths use.
printf '[Brimax]\r\nBMX_CONFIG=L:\\BRIMAX.INI\r\n\r\n[Drives]\r\nL=%s\r\nS=%s\r\n' \
  "$work/local" "$work/share" > "$work/windows/WIN.INI"
run() { printf '$ bmxadmin'; printf ' %q' "$@"; echo; "$bmx" --windows-dir "$work/windows" "$@"; echo; }
cd "$work"
run locations
run profile get BMX_CONFIG
run profile get --file 'L:\BRIMAX.INI' --section 'Shared Brimax' SHARED_BRIMAX_HOME
run profile get --file 'L:\BRIMAX.INI' --section 'Brimax' ''
run profile sections 'S:\BRIMAX\Brimax.INI'
run translate NLS_LANG
run profile set --file 'L:\BRIMAX.INI' --section 'Brimax' NLS_LANG GERMAN_GERMANY.WE8ISO8859P1
run translate nls_lang
