#!/usr/bin/env bash
# Checks a built bmxadmin package: its file name, control fields and file
# list, the stripped binary, the desktop entry's absolute Exec, and that the
# man page and the completion are the ones the binary writes.
# Usage: tools/check-deb.sh PATH/TO/bmxadmin_VERSION_ARCH.deb
set -euo pipefail
deb=$1
top=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(bmxadmin VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
arch=$(dpkg --print-architecture)
problems=0
problem() { echo "check-deb: $*" >&2; problems=$((problems + 1)); }

[ "$(basename "$deb")" = "bmxadmin_${version}_${arch}.deb" ] || problem "file name $(basename "$deb"), not bmxadmin_${version}_${arch}.deb"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = bmxadmin ] || problem "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || problem "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || problem "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || problem "no Maintainer"
depends=$(field Depends)
for lib in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6; do
  [[ $depends == *"$lib"* ]] || problem "Depends lacks $lib: $depends"
done

files=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/bin/bmxadmin ./usr/share/bmxadmin/bxnUS.MSB ./usr/share/bmxadmin/bxnD.MSB \
         ./usr/share/bmxadmin/kvxresus.dll ./usr/share/bmxadmin/kvxresd.dll ./usr/share/bmxadmin/videzev.hlp \
         ./usr/share/applications/bmxadmin.desktop ./usr/share/icons/hicolor/scalable/apps/bmxadmin.svg \
         ./usr/share/man/man1/bmxadmin.1.gz ./usr/share/bash-completion/completions/bmxadmin \
         ./usr/share/doc/bmxadmin/copyright ./usr/share/doc/bmxadmin/changelog.gz; do
  grep -qxF "$f" <<<"$files" || problem "missing $f"
done
while read -r f; do
  case $f in
    ./usr/bin/bmxadmin|./usr/share/bmxadmin/*|./usr/share/applications/*|./usr/share/icons/*|./usr/share/man/*|\
    ./usr/share/bash-completion/*|./usr/share/doc/bmxadmin/*|*/) ;;
    *) problem "unexpected file $f" ;;
  esac
done <<<"$files"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
file -b "$work/usr/bin/bmxadmin" | grep -q ', stripped' || problem "the binary is not stripped: $(file -b "$work/usr/bin/bmxadmin")"
grep -qx 'Exec=/usr/bin/bmxadmin' "$work/usr/share/applications/bmxadmin.desktop" ||
  problem "the desktop entry's Exec is not /usr/bin/bmxadmin"
"$work/usr/bin/bmxadmin" --version | grep -qx "bmxadmin $version" || problem "--version does not print $version"
cmp -s <(gzip -dc "$work/usr/share/man/man1/bmxadmin.1.gz") <("$work/usr/bin/bmxadmin" help-man) ||
  problem "the man page is not what the binary writes"
cmp -s "$work/usr/share/bash-completion/completions/bmxadmin" <("$work/usr/bin/bmxadmin" help-completion) ||
  problem "the completion is not what the binary writes"
# Every command of --help has its section in the man page.
for cmd in $("$work/usr/bin/bmxadmin" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && /^  [a-z]/ {print $1}'); do
  gzip -dc "$work/usr/share/man/man1/bmxadmin.1.gz" | grep -q "^\.SS \\\\fB$cmd" || problem "the man page lacks $cmd"
done
if [ $problems -ne 0 ]; then
  echo "check-deb: $problems problems in $deb" >&2
  exit 1
fi
echo "check-deb: $deb is complete"
