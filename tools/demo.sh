#!/usr/bin/env bash
# A short tour of bmxadmin on a scratch copy of the bundled sample
# installation: the products of the home, the configurations and the
# clients, then one workstation that registered itself is given a
# configuration and shows the settings it derives from it; last the store is
# exported as a document, edited, planned and applied. The copy is
# written by `bmxadmin sample` and removed at the end. Each command is printed
# as a user would type it, then run.
# Usage: tools/demo.sh PATH/TO/bmxadmin
set -euo pipefail
bmx=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

section() { printf '\n== %s\n' "$*"; }
# Prints the command line, then runs it.
run() {
  printf '$ bmxadmin'
  printf ' %q' "$@"
  echo
  "$bmx" "$@"
}

inst=$work/inst
W=$inst/windows
section "A fresh copy of the sample installation"
run sample "$inst"
echo
echo "Every command below names the copy with --windows-dir $W,"
echo "the directory holding the workstation's WIN.INI (its [Drives] section maps the"
echo "drive letters of the stored paths into the copy)."

section "What is installed, and how it is grouped"
run --windows-dir "$W" homes
run --windows-dir "$W" products BMXCORE BMXNET BMXMAIL BMXSQL
run --windows-dir "$W" configs
run --windows-dir "$W" config show Engineering
run --windows-dir "$W" conflict show

section "A workstation that registered itself is pending until the next listing merges it"
run --windows-dir "$W" client show LAB-01

section "The clients (the three pending registrations are merged first)"
run --windows-dir "$W" clients

section "A new workstation gets a configuration"
run --windows-dir "$W" assign --dry-run Engineering LAB-01
run --windows-dir "$W" assign Engineering LAB-01
run --windows-dir "$W" client show LAB-01

section "A client in two configurations that disagree takes the conflict resolution"
run --windows-dir "$W" assign Office ENG-02
run --windows-dir "$W" client show ENG-02 --explain

section "The same as JSON, for scripts"
run --windows-dir "$W" --json client show ENG-02

section "Every save is kept in the history, and can be gone back to"
run --windows-dir "$W" history
run --windows-dir "$W" history show 3
run --windows-dir "$W" restore 2 --dry-run

section "The store as a document: export, an edit, the plan, then apply"
printf '$ bmxadmin --windows-dir %q export > store.json\n' "$W"
"$bmx" --windows-dir "$W" export >"$work/store.json"
echo "(its first lines:)"
sed -n 1,20p "$work/store.json"
# The edit an administrator would make in the file under version control:
# Front Desk becomes mandatory, and ACCT-01 moves from Accounting to Office.
python3 - "$work/store.json" <<'PY'
import json, sys
path = sys.argv[1]
with open(path) as f:
    doc = json.load(f)
for c in doc["configurations"]:
    if c["name"] == "Front Desk":
        c["selection"] = "mandatory"
doc["clients"]["ACCT-01"] = ["Office"]
with open(path, "w") as f:
    json.dump(doc, f, indent=2)
    f.write("\n")
PY
echo '(edited: Front Desk mandatory, ACCT-01 into Office instead of Accounting)'
cd "$work"
run --windows-dir "$W" apply --dry-run store.json
run --windows-dir "$W" apply store.json
echo "(applied a second time, the same document changes nothing:)"
run --windows-dir "$W" apply store.json
cd - >/dev/null

section "The store is consistent"
run --windows-dir "$W" check

section "Next"
cat <<EOF
The binary is $bmx.
'./run install' installs it into /usr/local (PREFIX=DIR ./run install elsewhere), with its
manual page (man bmxadmin) and bash completion, so that bmxadmin is on PATH.
Try any command on a fresh temporary copy of the sample with --sample, e.g.
  bmxadmin --sample clients
EOF
