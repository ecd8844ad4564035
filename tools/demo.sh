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
# WIN.INI says which host directories stand for the drive letters the stored paths use.
sed -i "s|@LOCAL@|$work/local|; s|@SHARE@|$work/share|" "$work/windows/WIN.INI"
run() { printf '$ bmxadmin'; printf ' %q' "$@"; echo; "$bmx" --windows-dir "$work/windows" "$@"; echo; }
cd "$work"
run locations
run profile get BMX_CONFIG
run profile get --file 'L:\BRIMAX.INI' --section 'Shared Brimax' SHARED_BRIMAX_HOME
run profile get --file 'L:\BRIMAX.INI' --section 'Brimax' ''
run profile sections 'S:\BRIMAX\BMXINST\groups.INI'
run translate NLS_LANG
run profile set --file 'L:\BRIMAX.INI' --section 'Brimax' NLS_LANG GERMAN_GERMANY.WE8ISO8859P1
run translate nls_lang
