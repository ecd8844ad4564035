#!/usr/bin/env bash
# A short tour of bmxadmin on a scratch copy of the bundled sample
# installation: the products of the home, the configurations and the
# clients, then one workstation that registered itself is given a
# configuration and shows the settings it derives from it. The copy is
# written by `bmxadmin sample` and removed at the end.
# Usage: tools/demo.sh PATH/TO/bmxadmin
set -euo pipefail
bmx=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

section() { printf '\n== %s\n' "$*"; }
# Shows the command with the Windows directory as $W, then runs it.
run() {
  printf '$ bmxadmin --windows-dir $W'
  printf ' %q' "$@"
  echo
  "$bmx" --windows-dir "$W" "$@"
}

section "A fresh copy of the sample installation"
printf '$ bmxadmin sample %q\n' "$work/inst"
"$bmx" sample "$work/inst"
W="$work/inst/windows"

section "What is installed, and how it is grouped"
run homes
run products BMXCORE BMXNET BMXMAIL BMXSQL
run configs
run config show Engineering
run conflict show

section "The clients (the three pending registrations are merged first)"
run clients

section "A new workstation gets a configuration"
run client show LAB-01
run assign --dry-run Engineering LAB-01
run assign Engineering LAB-01
run client show LAB-01

section "A client in two configurations that disagree takes the conflict resolution"
run assign Office ENG-02
run client show ENG-02

section "The same as JSON, for scripts"
run --json client show ENG-02
