#!/usr/bin/env python3
"""bmxadmin against a real SMB share: a private smbd on 127.0.0.1 serves the
sample installation's share, workstations register over SMB (or on the
server's disk) while administrators merge and save, on the server or through
smbnetfs mounts. Each scenario prints its figures and fails when a
registration is lost, a reported save is missing (or a reported failure was
saved after all) or the store is left unusable.

  share_test.py --bmxadmin build/cli/bmxadmin --scenario ServerMergeSmbWorkstations
  share_test.py --list

Exit status: 0 passed, 1 failed, 77 skipped (no /dev/fuse for a mount scenario).
"""

import argparse
import collections
import concurrent.futures
import hashlib
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import share_harness as h  # noqa: E402

SKIP = 77

OS_TABLE = [("Windows NT", "4.0"), ("Windows 95", "4.00.950"), ("Windows for Workgroups", "3.11")]


# --- the installation -------------------------------------------------------------

class Installation:
    """`bmxadmin sample DIR`, and where its files are on the server."""

    def __init__(self, bmxadmin, root):
        self.root = os.path.join(root, "inst")
        r = subprocess.run([bmxadmin, "sample", self.root], capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise RuntimeError(f"bmxadmin sample failed: {r.stderr.strip()}")
        m = re.search(r"--windows-dir (\S+)", r.stdout)
        if not m:
            raise RuntimeError(f"bmxadmin sample printed no --windows-dir:\n{r.stdout}")
        self.windows_dir = m.group(1)
        self.server = h.Admin("server", bmxadmin, self.windows_dir)
        loc = self.server.run("locations")
        if not loc.ok:
            raise RuntimeError(f"bmxadmin locations failed: {loc.reason()}")
        where = {}
        for line in loc.out.splitlines():
            m = re.match(r"^([a-z ]+):\s+(\S.*?)\s+\((/.*)\)\s*$", line)
            if m:
                where[m.group(1)] = (m.group(2), m.group(3))
        dos_new, self.newclnts = where["new clients file"]
        letter = dos_new[0].upper()
        drives = h.read_win_ini_drives(os.path.join(self.windows_dir, "WIN.INI"))
        self.share_dir = os.path.realpath(drives[letter])
        # newclnts.INI as the workstations name it on the share: the DOS path
        # without its drive (the share is the drive's root).
        self.newclnts_share = dos_new[2:].lstrip("\\")
        home = where["shared home"][1]
        self.store_dir = None
        for entry in os.listdir(home):
            if entry.lower() == "bmxinst" and os.path.isfile(os.path.join(home, entry, "groups.INI")):
                self.store_dir = os.path.join(home, entry)
        if self.store_dir is None:
            raise RuntimeError(f"no bmxinst folder holding groups.INI in {home}")
        self.groups = os.path.join(self.store_dir, "groups.INI")
        self.clients = os.path.join(self.store_dir, "clients.INI")
        self.clients_dir = os.path.dirname(self.newclnts)

    def share_path(self, host_path):
        """The name of a server file on the share, as a workstation opens it."""
        return os.path.relpath(os.path.realpath(host_path), self.share_dir).replace("/", "\\")


# --- figures and checks ---------------------------------------------------------------

class Commands:
    """Outcome of every bmxadmin command of a scenario, per label."""

    def __init__(self):
        self._lock = threading.Lock()
        self.ok = collections.Counter()
        self.failed = collections.Counter()
        self.reasons = collections.defaultdict(collections.Counter)

    def add(self, label, result):
        with self._lock:
            if result.ok:
                self.ok[label] += 1
            else:
                self.failed[label] += 1
                self.reasons[label][result.reason()] += 1
        return result

    def summary(self):
        labels = sorted(set(self.ok) | set(self.failed))
        return ", ".join(f"{label} {self.ok[label]} ok/{self.failed[label]} failed" for label in labels) or "none"

    def failure_lines(self):
        lines = []
        for label in sorted(self.reasons):
            for reason, n in self.reasons[label].most_common():
                lines.append(f"  failed: {label} x{n}: {reason}")
        return lines


class Scenario:
    def __init__(self, name, args):
        self.name = name
        self.args = args
        self.failures = []
        self.figures = []
        self.commands = Commands()
        self.seed = args.seed if args.seed is not None else random.randrange(1 << 30)
        self.threads = []
        self.lock = threading.Lock()
        self.sharing_retries = 0

    def expect(self, condition, text):
        if not condition:
            self.failures.append(text)
        return condition

    def figure(self, text):
        self.figures.append(text)
        h.log(f"FIGURES {self.name}: {text}")

    def spawn(self, target, *args):
        t = threading.Thread(target=self._guarded, args=(target, args), daemon=True)
        t.start()
        self.threads.append(t)
        return t

    def _guarded(self, target, args):
        try:
            target(*args)
        except Exception as e:
            self.failures.append(f"harness thread {target.__name__} stopped: {type(e).__name__}: {e}")
            traceback.print_exc()

    def join_all(self, seconds):
        deadline = time.monotonic() + seconds
        for t in self.threads:
            t.join(max(0.1, deadline - time.monotonic()))
        alive = [t for t in self.threads if t.is_alive()]
        self.threads = alive
        if alive:
            self.failures.append(f"{len(alive)} harness threads still running after {seconds} s")


def names(items, limit=8):
    items = sorted(items)
    more = f" and {len(items) - limit} more" if len(items) > limit else ""
    return ", ".join(items[:limit]) + more


# --- registrations ------------------------------------------------------------------------

class Registrations:
    def __init__(self):
        self._lock = threading.Lock()
        self.items = []

    def add(self, reg):
        with self._lock:
            self.items.append(reg)

    def with_status(self, status):
        return [r for r in self.items if r["status"] == status]


STYLE_PREFIX = {"append": "WA", "rewrite": "WB", "per-key": "WC", "local": "WL"}


def workstation(sc, inst, samba, style, index, count, deadline, regs, pause):
    rng = random.Random(f"{sc.seed}-{style}-{index}")
    prefix = f"{STYLE_PREFIX[style]}{index}"
    ws = None
    if style != "local":
        ws = h.SmbWorkstation(samba, prefix)
    try:
        for seq in range(count):
            if h.STOPPING.is_set() or time.monotonic() > deadline:
                break
            os_name, os_ver = OS_TABLE[seq % len(OS_TABLE)]
            reg = {"name": f"{prefix}-{seq:03d}", "style": style, "os": os_name,
                   "osver": f"{os_ver}.{index}{seq:03d}", "timestamp": h.timestamp_now()}
            keys = h.registration_keys(reg)
            try:
                if style == "append":
                    ws.register_append(inst.newclnts_share, reg["name"], keys)
                elif style == "rewrite":
                    ws.register_rewrite(inst.newclnts_share, reg["name"], keys)
                elif style == "per-key":
                    ws.register_per_key(inst.newclnts_share, reg["name"], keys)
                else:
                    h.local_register_per_key(inst.newclnts, reg["name"], keys)
                reg["status"] = "written"
            except Exception as e:
                done = getattr(e, "keys_written", 0)
                reg["status"] = "partial" if done else "failed"
                reg["error"] = f"{type(e).__name__}: {e}"
            regs.add(reg)
            time.sleep(rng.uniform(*pause))
    finally:
        if ws is not None:
            with sc.lock:
                sc.sharing_retries += ws.sharing_retries
            ws.close()


def expected_keys(reg):
    return {k.upper(): v for k, v in h.registration_keys(reg)}


def expected_listing(reg):
    return {"os": reg["os"], "os_version": reg["osver"], "role": "ADMINISTRATOR", "exe_home": "SHARED",
            "configurations": ["New Clients"], "timestamp": reg["timestamp"]}


def left_in(path, merged):
    """Sections of a registrations file: how many, and how many of them not in clients.INI."""
    sections = [name.upper() for name, _ in h.read_sections(path)]
    return len(sections), sum(1 for name in sections if name not in merged)


def verify_registrations(sc, inst, admin, regs):
    """The last merge (by admin), then: every written registration is in the
    server's clients.INI once, with every key as written; the merge's listing
    (--json clients) lists it with those values; `client show` works for it."""
    last = sc.commands.add(f"last merge ({admin.label})", admin.run("--json", "clients"))
    sc.expect(last.ok, f"the last merge ({admin.label}: --json clients) failed: {last.reason()}")
    listed = None
    if last.ok:
        try:
            listed = {c["name"].upper(): c for c in last.json()}
        except ValueError as e:
            sc.expect(False, f"--json clients printed no JSON document: {e}")
    sections = h.read_sections(inst.clients)
    count = collections.Counter(name.upper() for name, _ in sections)
    first = {}
    for name, keys in sections:
        first.setdefault(name.upper(), keys)
    written = regs.with_status("written")
    lost, incomplete, doubled, unlisted, listed_wrong = [], [], [], [], []
    for reg in written:
        key = reg["name"].upper()
        if count[key] == 0:
            lost.append(reg["name"])
            continue
        if count[key] > 1:
            doubled.append(f"{reg['name']} x{count[key]}")
        want = expected_keys(reg)
        got = {k: first[key].get(k) for k in want}
        if got != want:
            incomplete.append(f"{reg['name']} {({k: got[k] for k in want if got[k] != want[k]})}")
        if listed is not None:
            c = listed.get(key)
            if c is None:
                unlisted.append(reg["name"])
            else:
                want_l = expected_listing(reg)
                got_l = {k: c.get(k) for k in want_l}
                if got_l != want_l:
                    listed_wrong.append(f"{reg['name']} {({k: got_l[k] for k in want_l if got_l[k] != want_l[k]})}")

    def show(reg):
        return reg["name"], admin.run("client", "show", reg["name"])
    show_failed = []
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for name, r in pool.map(show, [r for r in written if r["name"] not in lost]):
            sc.commands.add(f"client show ({admin.label})", r)
            if not r.ok:
                show_failed.append(f"{name}: {r.reason()}")

    partial = regs.with_status("partial")
    failed = regs.with_status("failed")
    partial_merged = sum(1 for r in partial if count[r["name"].upper()])
    merged = set(count)
    claim_path = os.path.join(inst.clients_dir, "newclnts.CLM")
    ini_n, ini_new = left_in(inst.newclnts, merged)
    claim_n, claim_new = left_in(claim_path, merged)
    waiting = {name.upper() for path in (inst.newclnts, claim_path) for name, _ in h.read_sections(path)}
    gone = [name for name in lost if name.upper() not in waiting]
    bad_path = os.path.join(inst.clients_dir, "newclnts.BAD")
    kept_aside = 0
    if os.path.exists(bad_path):
        with open(bad_path, "rb") as f:
            kept_aside = sum(1 for line in f.read().splitlines() if line.strip() and not line.startswith(b";"))
    by_style = collections.Counter(r["style"] for r in written)
    sc.figure(f"registrations written {len(written)} ({', '.join(f'{s} {n}' for s, n in sorted(by_style.items()))}), "
              f"merged complete {len(written) - len(lost) - len(incomplete)}, not merged {len(lost)} "
              f"(lost {len(gone)}, still waiting {len(lost) - len(gone)}), "
              f"incomplete {len(incomplete)}, doubled {len(doubled)}, not listed {len(unlisted)}, "
              f"listed with other values {len(listed_wrong)}, client show failed {len(show_failed)}")
    sc.figure(f"workstation writes that failed: {len(partial)} part-written ({partial_merged} of them in clients.INI), "
              f"{len(failed)} not written; sharing-violation retries {sc.sharing_retries}; "
              f"after the last merge: newclnts.INI {ini_n} sections ({ini_new} not in clients.INI), "
              f"newclnts.CLM {claim_n} sections ({claim_new} not in clients.INI), "
              f"{kept_aside} lines kept aside in newclnts.BAD")
    for r in (partial + failed)[:5]:
        h.log(f"  workstation write failed: {r['name']}: {r['error']}")
    sc.expect(not lost, f"{len(lost)} written registrations not in clients.INI after the last merge "
                        f"({len(gone)} of them in no file at all): {names(lost)}")
    sc.expect(not incomplete, f"{len(incomplete)} registrations in clients.INI with other values than written: "
                              f"{names(incomplete, 3)}")
    sc.expect(not doubled, f"{len(doubled)} registrations in clients.INI more than once: {names(doubled)}")
    sc.expect(not unlisted, f"{len(unlisted)} registrations in clients.INI not listed by --json clients: "
                            f"{names(unlisted)}")
    sc.expect(not listed_wrong, f"{len(listed_wrong)} registrations listed with other values than written: "
                                f"{names(listed_wrong, 3)}")
    sc.expect(not show_failed, f"client show failed for {len(show_failed)}: {names(show_failed, 3)}")


def verify_usable(sc, inst, admins, allowed_findings=None):
    """Every reading command exits 0 on every machine; no live file empty.
    With allowed_findings (a set of kinds), `check` must find no other kind."""
    for admin in admins:
        failures_before = len(sc.failures)
        for args in (["configs"], ["clients"], ["--json", "clients"], ["history"], ["--json", "export"],
                     ["client", "show", "ACCT-01"], ["config", "show", "Office"]):
            r = sc.commands.add(f"final {' '.join(args)} ({admin.label})", admin.run(*args))
            sc.expect(r.ok, f"store not usable from {admin.label}: `{' '.join(args)}` failed: {r.reason()}")
        change = ("config", f"Z-{admin.label}", "administrator")
        r = sc.commands.add(f"final save ({admin.label})", admin.run(*change_command(change)))
        sc.expect(r.ok, f"store not usable from {admin.label}: a save alone failed: {r.reason()}")
        sc.expect(not r.ok or change_present(store_state(inst), change),
                  f"a save alone from {admin.label} reported saved is not in the store")
        r = admin.run("--json", "check")
        kinds = collections.Counter()
        if r.rc in (0, 1):
            try:
                kinds.update(f["kind"] for f in r.json()["findings"])
            except (ValueError, KeyError, TypeError) as e:
                sc.expect(False, f"check ({admin.label}) printed no findings document: {e}")
        else:
            sc.expect(False, f"check ({admin.label}) failed: {r.reason()}")
        h.log(f"  check ({admin.label}): exit {r.rc}, findings {dict(kinds) or 'none'}")
        if allowed_findings is not None:
            other = sorted(set(kinds) - set(allowed_findings))
            sc.expect(not other, f"check ({admin.label}) found {', '.join(other)} after the load: "
                                 + "; ".join(f"{f.get('file')}: {f.get('text')}" for f in _findings(r)
                                             if f.get("kind") in other)[:600])
        mount = getattr(admin, "mount", None)
        if mount is not None and len(sc.failures) > failures_before:
            # What the machine sees of the store, to tell a broken mount from a broken store.
            rel = os.path.relpath(inst.store_dir, inst.share_dir)
            rc, text = h.run_bounded(["ls", "-la", os.path.join(mount.share, rel)], 20)
            h.log(f"  {admin.label} sees (ls -la, exit {rc}, smbnetfs "
                  f"{'running' if mount.proc and mount.proc.poll() is None else 'ended'}):\n{text}")
            h.log(f"  smbnetfs output of {admin.label}:\n{h.tail(mount.out)}")
    for path in (inst.groups, inst.clients):
        size = h.file_size(path)
        sc.expect(size, f"live file {os.path.basename(path)} is {'missing' if size is None else 'empty'} at the end")


def _findings(result):
    try:
        return [f for f in result.json()["findings"] if isinstance(f, dict)]
    except (ValueError, KeyError, TypeError):
        return []


class LiveFileWatch:
    """Looks at groups.INI and clients.INI on the server every 20 ms: a reader
    (a workstation) must never find one missing or empty."""

    def __init__(self, inst):
        self.inst = inst
        self.looks = 0
        self.bad = collections.Counter()

    def run(self, deadline):
        while not h.STOPPING.is_set() and time.monotonic() < deadline:
            for path in (self.inst.groups, self.inst.clients):
                size = h.file_size(path)
                if not size:
                    self.bad[f"{os.path.basename(path)} {'missing' if size is None else 'empty'}"] += 1
            self.looks += 1
            time.sleep(0.02)

    def text(self):
        return f"live files looked at {self.looks} times, seen missing/empty: {dict(self.bad) or 'never'}"


# --- machines ---------------------------------------------------------------------------------

def mount_admin(sc, inst, samba, tmp, label):
    machine = os.path.join(tmp, label)
    os.makedirs(machine)
    options = h.NO_ATTRIBUTE_CACHE if sc.args.mount_cache == "off" else ""
    m = h.SmbnetfsMount(samba, machine, options)
    m.start()
    wdir = h.mount_windows_dir(inst.windows_dir, inst.share_dir, m.share, machine)
    h.log(f"admin machine {label}: smbnetfs FUSE mount, share //{h.LOOPBACK}:{samba.port}/{h.SHARE_NAME} "
          f"at {m.share} (FUSE options: {options or 'defaults'}); windows dir {wdir}")
    admin = h.Admin(label, sc.args.bmxadmin, wdir)
    admin.mount = m
    return admin


def make_admin(sc, inst, samba, tmp, kind, label):
    if kind == "server":
        h.log(f"admin machine {label}: the server, bmxadmin on the served directory {inst.share_dir}")
        return h.Admin(label, sc.args.bmxadmin, inst.windows_dir)
    return mount_admin(sc, inst, samba, tmp, label)


# --- scenarios ----------------------------------------------------------------------------------

def merge_scenario(sc, inst, samba, tmp, admin_kind, styles):
    """Workstations register while the administrator merges in a loop."""
    admin = make_admin(sc, inst, samba, tmp, admin_kind, f"{admin_kind}-admin")
    regs = Registrations()
    load = sc.args.load_seconds
    deadline = time.monotonic() + load
    watch = LiveFileWatch(inst)
    sc.spawn(watch.run, deadline)
    for style, count in styles:
        for i in range(1, count + 1):
            sc.spawn(workstation, sc, inst, samba, style, i, sc.args.registrations, deadline, regs, (0.02, 0.25))

    def merge_loop():
        rng = random.Random(sc.seed)
        while not h.STOPPING.is_set() and time.monotonic() < deadline:
            sc.commands.add(f"clients ({admin.label})", admin.run("clients"))
            time.sleep(rng.uniform(0.05, 0.3))
    sc.spawn(merge_loop)
    sc.join_all(load + 120)
    h.log(f"  {watch.text()}")
    verify_registrations(sc, inst, admin, regs)
    verify_usable(sc, inst, [admin])
    sc.figure(f"commands: {sc.commands.summary()}")


def store_state(inst):
    """What the live files on the server hold: {config: ROLE}, {client: set of configurations}."""
    configs = {name.lower(): keys.get("ROLE", "") for name, keys in reversed(h.read_sections(inst.groups))}
    clients = {}
    for name, keys in reversed(h.read_sections(inst.clients)):
        confs = set()
        try:
            n = int(keys.get("NUMCONFL", "0"))
        except ValueError:
            n = 0
        for i in range(1, n + 1):
            confs.update(c.strip().lower() for c in keys.get(f"CONFL{i}", "").split(",") if c.strip())
        clients[name.lower()] = confs
    return configs, clients


def change_present(state, change):
    configs, clients = state
    kind = change[0]
    if kind == "config":
        _, cfg, role = change
        return configs.get(cfg.lower(), "").lower() == role
    if kind == "assign":
        _, cfg, client = change
        return cfg.lower() in clients.get(client.lower(), set())
    if kind == "registration":
        return change[1].lower() in clients
    raise ValueError(change)


def change_command(change):
    if change[0] == "config":
        return ["config", "set", change[1], "--role", change[2]]
    if change[0] == "assign":
        return ["assign", change[1], change[2]]
    raise ValueError(change)


def save_scenario(sc, inst, samba, tmp, admin_kinds):
    """Two administrators save distinct changes in loops, with merges, while a
    workstation registers."""
    admins = [make_admin(sc, inst, samba, tmp, kind, f"{kind}-admin{k}") for k, kind in enumerate(admin_kinds, 1)]
    targets = ["ACCT-01", "ACCT-02"]
    load = sc.args.load_seconds
    deadline = time.monotonic() + load
    ops = []
    ops_lock = threading.Lock()
    regs = Registrations()
    watch = LiveFileWatch(inst)
    sc.spawn(watch.run, deadline)
    sc.spawn(workstation, sc, inst, samba, "append", 1, sc.args.registrations, deadline, regs, (0.2, 0.5))

    def save_loop(k, admin, target):
        rng = random.Random(f"{sc.seed}-save-{k}")
        for i in range(sc.args.saves):
            if h.STOPPING.is_set() or time.monotonic() > deadline:
                break
            if i % 5 == 4:
                sc.commands.add(f"clients ({admin.label})", admin.run("clients"))
            cfg = f"K{k}-{i // 2:03d}"
            if i % 2 == 0:
                change = ("config", cfg, rng.choice(["user", "administrator"]))
            else:
                change = ("assign", cfg, target)
            label = f"{change[0]} ({admin.label})"
            r = sc.commands.add(label, admin.run(*change_command(change)))
            with ops_lock:
                ops.append((admin.label, change, r))
            time.sleep(rng.uniform(0.0, 0.1))

    for k, (admin, target) in enumerate(zip(admins, targets), 1):
        sc.spawn(save_loop, k, admin, target)
    sc.join_all(load + 120)
    h.log(f"  {watch.text()}")
    verify_registrations(sc, inst, admins[0], regs)
    verify_usable(sc, inst, admins + ([inst.server] if "server" not in admin_kinds else []))
    state = store_state(inst)
    reported = [op for op in ops if op[2].ok]
    missing = [op for op in reported if not change_present(state, op[1])]
    failed = [op for op in ops if not op[2].ok]
    failed_but_saved = [op for op in failed if change_present(state, op[1])]
    for label in sorted({op[0] for op in ops}):
        mine = [op for op in ops if op[0] == label]
        sc.figure(f"saves by {label}: {len(mine)} run, {sum(1 for op in mine if op[2].ok)} reported saved, "
                  f"{sum(1 for op in mine if op[2].ok and change_present(state, op[1]))} of them in the store, "
                  f"{sum(1 for op in mine if not op[2].ok)} failed "
                  f"({sum(1 for op in mine if not op[2].ok and change_present(state, op[1]))} of those in the store)")
    sc.figure(f"saves: {len(ops)} run, {len(reported)} reported saved, {len(reported) - len(missing)} in the store, "
              f"{len(missing)} reported saved but missing, {len(failed)} failed, "
              f"{len(failed_but_saved)} failed but in the store")
    sc.figure(f"commands: {sc.commands.summary()}")
    def what(op):
        return f"{op[0]}: {' '.join(change_command(op[1]))}"
    sc.expect(not missing, f"{len(missing)} saves reported saved are not in the store: "
                           + names([what(op) for op in missing], 5))
    sc.expect(not failed_but_saved, f"{len(failed_but_saved)} saves reported failed are in the store: "
              + names([f"{what(op)}: {op[2].reason()}" for op in failed_but_saved], 3))


def held_open_scenario(sc, inst, samba, tmp, admin_kind):
    """A workstation holds clients.INI and/or groups.INI open over SMB (read
    access, share mode read and write, no delete sharing) while the
    administrator saves and merges: each command either saves or fails with an
    error line, and what it says is what the store holds, right after it and
    at the end."""
    from impacket.smb3structs import FILE_OPEN, FILE_SHARE_READ, FILE_SHARE_WRITE, GENERIC_READ
    admin = make_admin(sc, inst, samba, tmp, admin_kind, f"{admin_kind}-admin")
    holder = h.SmbWorkstation(samba, "HOLDER")
    feeder = h.SmbWorkstation(samba, "FEEDER")
    h.CLEANUP.push("holder session", holder.close)
    h.CLEANUP.push("feeder session", feeder.close)
    phases = [("clients.INI+groups.INI", [inst.clients, inst.groups]), ("clients.INI", [inst.clients]),
              ("groups.INI", [inst.groups])]
    ops = []  # (phase, change, result, claimed, present right after)
    for p, (label, files) in enumerate(phases, 1):
        fids = [holder.open(inst.share_path(f), share_mode=FILE_SHARE_READ | FILE_SHARE_WRITE,
                            access=GENERIC_READ, disposition=FILE_OPEN) for f in files]
        try:
            # Distinct changes, so that each can be checked at the end: a new
            # configuration, a client put into it, a change of a configuration
            # that has clients (which refreshes them), a merge.
            cfg = f"H{p}"
            steps = [("config", cfg, "administrator"), ("assign", cfg, f"ACCT-0{p + 2}"),
                     ("config", ["Office", "Accounting", "Front Desk"][p - 1], "administrator"),
                     ("registration", f"HF{p}")]
            for change in steps:
                if change[0] == "registration":
                    reg = {"name": change[1], "os": "Windows NT", "osver": f"4.0.{p}", "timestamp": h.timestamp_now()}
                    feeder.register_append(inst.newclnts_share, reg["name"], h.registration_keys(reg))
                    r = sc.commands.add(f"merge ({admin.label})", admin.run("--json", "clients"))
                    claimed = False
                    if r.ok:
                        try:
                            claimed = any(c["name"].upper() == change[1] for c in r.json())
                        except ValueError:
                            sc.expect(False, f"--json clients printed no JSON document (holding {label})")
                else:
                    r = sc.commands.add(f"{change[0]} ({admin.label})", admin.run(*change_command(change)))
                    claimed = r.ok
                present = change_present(store_state(inst), change)
                ops.append((label, change, r, claimed, present))
                h.log(f"  holding {label}: {' '.join(change_command(change)) if change[0] != 'registration' else 'merge of ' + change[1]}: "
                      f"exit {r.rc}{'' if r.ok else ' (' + r.reason() + ')'}; in the store: {'yes' if present else 'no'}")
        finally:
            for fid in fids:
                holder.close_file(fid)
    # Released: the next command finishes whatever a stopped commit left.
    sc.commands.add(f"configs after the release ({admin.label})", admin.run("configs"))
    verify_usable(sc, inst, [admin] + ([inst.server] if admin_kind != "server" else []))
    end = store_state(inst)
    saved = sum(1 for op in ops if op[3])
    # A save that stopped halfway says that the next command finishes it: right
    # after, the store may hold part of it; at the end it must hold all of it.
    def finishes_later(op):
        return not op[2].ok and "the next command of this tool finishes it" in op[2].err
    lies_now = [op for op in ops if op[3] != op[4] and not finishes_later(op)]
    lies_end = [op for op in ops if op[1][0] != "registration"
                and (op[3] or finishes_later(op)) != change_present(end, op[1])]
    unclear = [op for op in ops if not op[2].ok and (op[2].rc != 1 or not op[2].reason().startswith("bmxadmin:"))]
    regs_lost = [op[1][1] for op in ops if op[1][0] == "registration" and not change_present(end, op[1])]
    sc.figure(f"commands while a file was held open: {len(ops)}, reported saved {saved}, failed "
              f"{sum(1 for op in ops if not op[2].ok)}; what they said differs from the store right after: "
              f"{len(lies_now)}, at the end: {len(lies_end)}; failures without a clear error line: {len(unclear)}; "
              f"registrations lost: {len(regs_lost)}")
    sc.figure(f"commands: {sc.commands.summary()}")

    def describe(op):
        label, change, r, claimed, _ = op
        what = ' '.join(change_command(change)) if change[0] != "registration" else "merge of " + change[1]
        return f"holding {label}: {what}: {'saved' if claimed else 'failed: ' + r.reason()}"
    sc.expect(not lies_now, "what the command said is not what the store held right after it: "
                            + "; ".join(describe(op) for op in lies_now))
    sc.expect(not lies_end, "what the command said is not what the store holds at the end: "
                            + "; ".join(describe(op) for op in lies_end))
    sc.expect(not unclear, "failures without exit 1 and an error line: " + "; ".join(describe(op) for op in unclear))
    sc.expect(not regs_lost, f"registrations lost: {names(regs_lost)}")


# --- saves killed, and files written without the lock -------------------------------------------------

SETTING_KEYS = (("ROLE", "--role"), ("EXE_HOME", "--exe-home"), ("SELECTION", "--selection"), ("OS", "--os"))
ROLES, EXE_HOMES, SELECTIONS = ("user", "administrator"), ("shared", "local", "download"), ("mandatory", "optional")


def config_sections(inst):
    """{configuration (folded): {KEY: value}} of the server's groups.INI, the first section of a name."""
    return {name.lower(): keys for name, keys in reversed(h.read_sections(inst.groups))}


def settings_command(change):
    _, cfg, values, _ = change
    return ["config", "set", cfg] + [a for key, option in SETTING_KEYS for a in (option, values[key])]


def save_command(change):
    return settings_command(change) if change[0] == "settings" else change_command(change)


def save_outcome(change, groups, state):
    """'in', 'absent' or 'partly: ...' for a save at the end. A settings save
    ("settings", cfg, new values, values before or None for a new
    configuration) is in when every value is the new one, absent when every
    value is the one before (no section for a new configuration)."""
    if change[0] != "settings":
        return "in" if change_present(state, change) else "absent"
    _, cfg, values, before = change
    section = groups.get(cfg.lower())
    if section is None:
        return "absent" if before is None else "partly: the configuration is gone"
    got = {key: section.get(key) for key, _ in SETTING_KEYS}
    if got == values:
        return "in"
    if before is not None and got == before:
        return "absent"
    return "partly: " + ", ".join(f"{k}={got[k]!r} (saved {values[k]!r}"
                                  + (f", before {before[k]!r})" if before else ")") for k in got if got[k] != values[k])


def finishes_later(result):
    return not result.ok and "the next command of this tool finishes it" in result.err


def store_file(inst, base):
    """The server path of a file beside groups.INI, whatever the case of its name on disk."""
    try:
        for entry in os.listdir(inst.store_dir):
            if entry.lower() == base.lower():
                return os.path.join(inst.store_dir, entry)
    except OSError:
        pass
    return None


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except (OSError, TypeError):
        return None


def lock_holder(inst):
    """None without store.LCK; else (PID or 0, TOKEN) of what it says."""
    text = read_bytes(store_file(inst, "store.LCK"))
    if text is None:
        return None
    fields = {}
    for line in text.decode("latin-1").splitlines():
        if "=" in line:
            k, v = line.split("=", 1)
            fields[k.strip().upper()] = v.strip()
    try:
        pid = int(fields.get("PID", "0"))
    except ValueError:
        pid = 0
    return pid, fields.get("TOKEN", "")


def lock_age(inst):
    """Seconds since store.LCK was written, None without one."""
    try:
        return time.time() - os.stat(store_file(inst, "store.LCK")).st_mtime
    except (OSError, TypeError):
        return None


def kill_landing(inst, pid, started):
    """Where a killed command (started at wall-clock time `started`) stood,
    from what it left on the server's disk (read while the dead process is
    not yet reaped, so its lock still looks held)."""
    holder = lock_holder(inst)
    if holder is None or (holder[0] != pid and holder[1]):
        return "without the lock (before it, waiting for it, or after its release)"
    if not holder[1]:
        age = lock_age(inst)
        if age is not None and age > time.time() - started + 0.05:
            return "waiting behind a store.LCK naming no holder, left by an earlier kill"
        return "creating the lock (store.LCK names no holder yet)"
    marker = read_bytes(store_file(inst, "commit.MRK"))
    if marker is None:
        return "holding the lock, no commit marker (reading, editing, preparing)"
    live = {"clients": read_bytes(inst.clients), "groups": read_bytes(inst.groups)}
    renamed, pending = [], []
    for line in marker.decode("latin-1").splitlines():
        words = line.split()
        if len(words) == 4 and words[0] in live and words[2] != words[3]:  # a file the commit changes
            now = hashlib.sha256(live[words[0]] or b"").hexdigest()
            (renamed if now == words[3] else pending).append(words[0] + ".INI")
    if not renamed and not pending:
        return "holding the lock, a merge's history marker" if b"clients " not in marker else \
            "holding the lock, commit marked, no file's content changes"
    if not renamed:
        return "holding the lock, commit marked, nothing renamed"
    if pending:
        return f"holding the lock, {' and '.join(renamed)} renamed, {' and '.join(pending)} not"
    return "holding the lock, every file renamed, the marker not yet removed"


def apply_document(sc, inst, configurations, clients):
    """Creates configurations and sets clients' configurations in one save from the server."""
    doc = {"format_version": 1, "configurations": configurations, "clients": clients}
    path = os.path.join(os.path.dirname(inst.root), "setup.json")
    with open(path, "w") as f:
        json.dump(doc, f)
    r = sc.commands.add("setup apply (server)", inst.server.run("apply", path))
    if not r.ok:
        raise RuntimeError(f"setting the store up (apply) failed: {r.reason()}\n{r.out[-800:]}")


def history_numbers(sc, admin):
    r = sc.commands.add(f"final --json history ({admin.label})", admin.run("--json", "history"))
    sc.expect(r.ok, f"`--json history` failed on {admin.label}: {r.reason()}")
    if not r.ok:
        return
    try:
        numbers = [e["number"] for e in r.json()]
    except (ValueError, KeyError, TypeError) as e:
        sc.expect(False, f"`--json history` on {admin.label} printed no list of saves: {e}")
        return
    doubled = sorted(n for n, c in collections.Counter(numbers).items() if c > 1)
    h.log(f"  history ({admin.label}): {len(numbers)} saves, numbers {min(numbers, default=0)}..{max(numbers, default=0)}")
    sc.expect(not doubled, f"history on {admin.label} lists sequence numbers more than once: {doubled[:10]}")


def log_failure_examples(ops, limit=6):
    """The whole standard error of one failed command per first line."""
    seen = set()
    for op in ops:
        r = op.result
        if r.ok or r.rc is not None and r.rc < 0 or r.reason() in seen or len(seen) >= limit:
            continue
        seen.add(r.reason())
        text = r.err.strip().replace("\n", "\n      ")
        h.log(f"  failed: {op.what()}: exit {r.rc}, standard error:\n      {text}")


def expect_never_empty(sc, watch):
    """No live file seen empty on the server during the load. One seen
    missing is reported, not failed: a mount machine's rename over a file is
    made by smbnetfs (libsmbclient) as a removal followed by a rename, so the
    name is briefly missing whatever the program on the mount does."""
    empty = {what: n for what, n in watch.bad.items() if what.endswith("empty")}
    missing = {what: n for what, n in watch.bad.items() if what.endswith("missing")}
    if missing:
        h.log(f"  seen missing during the load (a mount's replace is remove + rename): {missing}")
    sc.expect(not empty, f"a live file was seen empty during the load: {empty}")


class Op:
    """One save or merge of a scenario: what it changes, what it said, when it ran."""

    def __init__(self, admin, change, result, killed=False, landing=None, delay=None, began=0.0):
        self.admin, self.change, self.result, self.killed, self.landing = admin, change, result, killed, landing
        self.delay, self.began, self.ended = delay, began, began + result.seconds

    def what(self):
        return f"{self.admin}: {' '.join(save_command(self.change))}" if self.change else f"{self.admin}: clients"


def kill_scenario(sc, inst, samba, tmp):
    """Administrators on a mount and on the server save and merge while a
    workstation registers; every bmxadmin process is killed after a random
    delay, from 0 to about its typical duration, so that kills land before
    the lock, in the edit, and between the commit's steps. After the kills,
    one ordinary command on each machine finishes what a killed commit left;
    then every command must work, every save that said saved is in the
    store, every killed save wholly in or wholly absent, no registration lost."""
    admins = [make_admin(sc, inst, samba, tmp, "mount", "mount-admin1"),
              make_admin(sc, inst, samba, tmp, "server", "server-admin2")]
    assign_to = {1: "ACCT-01", 2: "ACCT-02"}
    change_of = {1: "SALES-01", 2: "SALES-02"}
    per_kind = sc.args.saves // 3 + 2
    base = {"ROLE": "user", "EXE_HOME": "shared", "SELECTION": "mandatory"}

    def q_before(k, n):
        return dict(base, OS=f"Before {k}-{n:03d}")
    # Configurations the kills may change or assign, all made in one save
    # first: P<k>-<n> to be assigned, Q<k>-<n> (with a client each admin's
    # own) to have every setting changed at once.
    configurations, clients = [], {}
    for k in (1, 2):
        for n in range(per_kind):
            for prefix in ("P", "Q"):
                v = q_before(k, n) if prefix == "Q" else dict(base, OS=f"Plain {k}-{n:03d}")
                configurations.append({"name": f"{prefix}{k}-{n:03d}", "products": [], "role": v["ROLE"],
                                       "exe_home": v["EXE_HOME"], "selection": v["SELECTION"], "os": v["OS"]})
        clients[change_of[k]] = ["Office"] + [f"Q{k}-{n:03d}" for n in range(per_kind)]
    apply_document(sc, inst, configurations, clients)

    ops, ops_lock = [], threading.Lock()

    def new_settings(rng, k, label):
        return {"ROLE": rng.choice(ROLES), "EXE_HOME": rng.choice(EXE_HOMES),
                "SELECTION": rng.choice(SELECTIONS), "OS": f"Kill {label}"}

    # The typical duration of a save and of a merge on each machine, by
    # commands not killed (they count as saves of the scenario).
    typical = {}
    for k, admin in enumerate(admins, 1):
        rng = random.Random(f"{sc.seed}-measure-{k}")
        took = []
        for i in range(3):
            change = ("settings", f"M{k}-{i}", new_settings(rng, k, f"M{k}-{i}"), None)
            began = time.monotonic()
            r = sc.commands.add(f"measured save ({admin.label})", admin.run(*save_command(change)))
            ops.append(Op(admin.label, change, r, began=began))
            took.append(r.seconds)
        began = time.monotonic()
        m = sc.commands.add(f"measured merge ({admin.label})", admin.run("clients"))
        ops.append(Op(admin.label, None, m, began=began))
        typical[admin.label] = (sorted(took)[1], m.seconds)
        h.log(f"  typical on {admin.label}: save {typical[admin.label][0] * 1000:.0f} ms, "
              f"merge {typical[admin.label][1] * 1000:.0f} ms")

    load = sc.args.load_seconds
    deadline = time.monotonic() + load
    regs = Registrations()
    watch = LiveFileWatch(inst)
    sc.spawn(watch.run, deadline)
    sc.spawn(workstation, sc, inst, samba, "append", 1, sc.args.registrations, deadline, regs, (0.1, 0.4))
    sc.spawn(workstation, sc, inst, samba, "per-key", 1, sc.args.registrations, deadline, regs, (0.1, 0.4))

    def kill_loop(k, admin):
        rng = random.Random(f"{sc.seed}-kill-{k}")
        save_t, merge_t = typical[admin.label]
        counters = collections.Counter()
        for i in range(sc.args.saves):
            if h.STOPPING.is_set() or time.monotonic() > deadline:
                break
            if i % 4 == 3:
                change, t = None, merge_t
                args = ["clients"]
            else:
                kind = ("new", "assign", "change")[counters["turn"] % 3]
                counters["turn"] += 1
                n = counters[kind]
                counters[kind] += 1
                if n >= per_kind:
                    continue
                if kind == "new":
                    change = ("settings", f"CFG{k}-{n:03d}", new_settings(rng, k, f"CFG{k}-{n:03d}"), None)
                elif kind == "assign":
                    change = ("assign", f"P{k}-{n:03d}", assign_to[k])
                else:
                    before = q_before(k, n)
                    values = {"ROLE": "administrator", "EXE_HOME": rng.choice(("local", "download")),
                              "SELECTION": "optional", "OS": f"Changed {k}-{n:03d}"}
                    change = ("settings", f"Q{k}-{n:03d}", values, before)
                args = save_command(change)
                t = save_t
            delay = rng.uniform(0.0, 1.25 * t)
            began, started = time.monotonic(), time.time()
            r, killed, _pid, landing = admin.run_killed(args, delay,
                                                        inspect=lambda pid: kill_landing(inst, pid, started))
            label = ("merge" if change is None else "save") + (" killed" if killed else "") + f" ({admin.label})"
            sc.commands.add(label, r)
            with ops_lock:
                ops.append(Op(admin.label, change, r, killed, landing if killed else "ended before its kill",
                              delay, began))
            time.sleep(rng.uniform(0.0, 0.05))

    for k, admin in enumerate(admins, 1):
        sc.spawn(kill_loop, k, admin)
    sc.join_all(load + 120)
    h.log(f"  {watch.text()}")
    holder = lock_holder(inst)
    marker_left = store_file(inst, "commit.MRK") is not None
    unnamed_age = lock_age(inst) if holder is not None and not holder[1] else None
    h.log(f"  after the kills: store.LCK "
          + ("absent" if holder is None else f"names no holder, written {unnamed_age or 0:.1f} s ago"
             if unnamed_age is not None else f"names process {holder[0]}")
          + f", commit.MRK {'present' if marker_left else 'absent'}")

    # One ordinary command on each machine: it finishes an interrupted commit.
    for admin in admins:
        r = sc.commands.add(f"first command after the kills ({admin.label})", admin.run("configs"))
        sc.expect(r.ok, f"the first command after the kills (configs on {admin.label}) failed: {r.reason()}")
        h.log(f"  first command after the kills on {admin.label}: exit {r.rc} in {r.seconds:.1f} s")
    sc.expect(store_file(inst, "commit.MRK") is None,
              "commit.MRK is still there after an ordinary command on each machine")

    verify_registrations(sc, inst, admins[0], regs)
    verify_usable(sc, inst, admins, allowed_findings={"derived-value"})
    for admin in admins:
        history_numbers(sc, admin)
    # A lock a killed process left is broken by the next writer (the saves of verify_usable).
    sc.expect(lock_holder(inst) is None, f"store.LCK is still there after the last save: {lock_holder(inst)}")
    expect_never_empty(sc, watch)

    groups, state = config_sections(inst), store_state(inst)
    saves = [op for op in ops if op.change is not None]
    outcome = {id(op): save_outcome(op.change, groups, state) for op in saves}
    reported = [op for op in saves if op.result.ok]
    killed = [op for op in saves if op.killed]
    failed = [op for op in saves if not op.result.ok and not op.killed]
    missing = [op for op in reported if outcome[id(op)] != "in"]
    partly = [op for op in saves if outcome[id(op)].startswith("partly")]
    failed_wrong = [op for op in failed if outcome[id(op)] != ("in" if finishes_later(op.result) else "absent")]
    merges = [op for op in ops if op.change is None]
    landings = collections.Counter(op.landing for op in ops if op.killed)
    sc.figure(f"saves started {len(saves)}, killed {len(killed)} ({sum(1 for op in killed if outcome[id(op)] == 'in')} "
              f"wholly in the store, {sum(1 for op in killed if outcome[id(op)] == 'absent')} wholly absent, "
              f"{sum(1 for op in killed if outcome[id(op)].startswith('partly'))} partly), "
              f"reported saved {len(reported)} ({len(reported) - len(missing)} in the store), "
              f"failed without a kill {len(failed)} ({sum(1 for op in failed if outcome[id(op)] == 'absent')} absent)")
    sc.figure(f"merges started {len(merges)}, killed {sum(1 for op in merges if op.killed)}, "
              f"exit 0 {sum(1 for op in merges if op.result.ok)}")
    sc.figure("kills landed: " + "; ".join(f"{what} {n}" for what, n in landings.most_common()))
    if unnamed_age is not None:
        sc.figure(f"the kills left store.LCK naming no holder, {unnamed_age:.1f} s old when they stopped: every "
                  f"writer waits for it until it is old enough to count as stale")
    for label in (a.label for a in admins):
        mine = [op for op in ops if op.admin == label and op.delay is not None]
        if mine:
            sc.figure(f"kill delays on {label}: {min(op.delay for op in mine) * 1000:.0f}.."
                      f"{max(op.delay for op in mine) * 1000:.0f} ms (typical save "
                      f"{typical[label][0] * 1000:.0f} ms, merge {typical[label][1] * 1000:.0f} ms)")
    not_killed_failures = collections.Counter(f"{op.admin}: {op.result.reason()}" for op in ops
                                              if not op.result.ok and not op.killed)
    sc.figure("commands failed without a kill: " + ("; ".join(f"{why} x{n}" for why, n in not_killed_failures.most_common())
                                                     or "none"))
    log_failure_examples(ops)
    sc.figure(f"commands: {sc.commands.summary()}")
    sc.expect(not missing, f"{len(missing)} saves reported saved are not (wholly) in the store: "
              + "; ".join(f"{op.what()}: {outcome[id(op)]}" for op in missing[:5]))
    def how(op):
        return f"killed after {op.delay * 1000:.0f} ms, {op.landing}" if op.killed else f"exit {op.result.rc}"
    sc.expect(not partly, f"{len(partly)} saves are partly in the store: "
              + "; ".join(f"{op.what()} ({how(op)}): {outcome[id(op)]}" for op in partly[:5]))
    sc.expect(not failed_wrong, f"{len(failed_wrong)} saves that failed without a kill are not as they said: "
              + "; ".join(f"{op.what()}: {op.result.reason()}: {outcome[id(op)]}" for op in failed_wrong[:5]))


HAND_TURNS = threading.Lock()


class HandWatch:
    """Reads clients.INI on the server every few milliseconds: when each
    [HAND-...] section was seen there, and the file's inode (a new one is a
    replacement), to tell which replacement took a lost hand edit away."""

    def __init__(self, path):
        self.path = path
        self.looks = []  # (time, inode, frozenset of HAND names)

    def run(self, deadline):
        while not h.STOPPING.is_set() and time.monotonic() < deadline + 1.0:
            t = time.monotonic()
            try:
                with open(self.path, "rb") as f:
                    ino = os.fstat(f.fileno()).st_ino
                    text = f.read().decode("latin-1")
            except OSError:
                ino, text = None, ""
            found = frozenset(m.group(1).upper() for m in re.finditer(r"^\[(HAND-[^\]]+)\]", text, re.M))
            self.looks.append((t, ino, found))
            time.sleep(0.005)

    def replaced_soon(self, name, since, within):
        """True when `name` was seen in clients.INI after `since` and then
        missing from a replacement (another inode) within `within` seconds."""
        name = name.upper()
        seen = [(t, ino) for t, ino, found in self.looks if t >= since and name in found]
        if not seen:
            return False
        last_t, last_ino = seen[-1]
        after = [(t, ino) for t, ino, found in self.looks if t > last_t and name not in found]
        return bool(after) and after[0][1] != last_ino and after[0][0] - seen[0][0] <= within

    def story(self, name, since):
        """When `name` was last seen and first missed after `since`, with the inodes then."""
        name = name.upper()
        seen = [(t, ino) for t, ino, found in self.looks if t >= since and name in found]
        if not seen:
            return "never seen in clients.INI after its write"
        last_t, last_ino = seen[-1]
        after = [(t, ino) for t, ino, found in self.looks if t > last_t and name not in found]
        if not after:
            return f"last seen at {last_t - since:+.3f} s"
        gone_t, gone_ino = after[0]
        return (f"seen until {last_t - since:+.3f} s (inode {last_ino}), missing from {gone_t - since:+.3f} s "
                f"(inode {gone_ino}{', the same file' if gone_ino == last_ino else ', a replacement'})")


def foreign_writes_scenario(sc, inst, samba, tmp):
    """Administrators on a mount and on the server save in loops while a
    writer without the lock (over SMB and on the server's disk) adds a
    section [HAND-...] to clients.INI at random moments, reading and writing
    the whole file in place. No hand edit may be lost silently: a save that
    began before it refuses (naming the file), one that began after keeps it,
    one that replaced the file while the writer wrote into it says so (the
    change is in the history's copy of the replaced file); only a write in
    the milliseconds of a mount save's replacement is beyond any check. A
    refused save leaves the store without its change."""
    admins = [make_admin(sc, inst, samba, tmp, "mount", "mount-admin1"),
              make_admin(sc, inst, samba, tmp, "server", "server-admin2")]
    targets = {1: "ACCT-01", 2: "ACCT-02"}
    load = sc.args.load_seconds
    deadline = time.monotonic() + load
    watch = LiveFileWatch(inst)
    sc.spawn(watch.run, deadline)
    hands = HandWatch(inst.clients)
    sc.spawn(hands.run, deadline)
    edits, edits_lock = [], threading.Lock()
    ops, ops_lock = [], threading.Lock()
    clients_share = inst.share_path(inst.clients)

    def hand_writer(tag):
        rng = random.Random(f"{sc.seed}-hand-{tag}")
        ws = h.SmbWorkstation(samba, f"HAND{tag}") if tag == "S" else None
        try:
            for n in range(200):
                time.sleep(rng.uniform(0.05, 0.4))
                if h.STOPPING.is_set() or time.monotonic() > deadline:
                    break
                name = f"HAND-{tag}-{n:03d}"
                section = f"[{name}]\r\nNOTE=hand edit {tag} {n}\r\n".encode("latin-1")
                edit = {"name": name, "by": "SMB" if ws else "server disk"}
                # The two hand writers are one person at two keyboards: one edit at a time.
                with HAND_TURNS:
                    edit["began"] = time.monotonic()
                    try:
                        edit["live"] = ws.hand_edit(clients_share, section, inst.clients) if ws else \
                            h.local_hand_edit(inst.clients, section)
                        edit["status"] = "written"
                    except Exception as e:
                        edit["status"] = f"not written: {type(e).__name__}: {e}"
                    edit["ended"] = time.monotonic()
                with edits_lock:
                    edits.append(edit)
        finally:
            if ws is not None:
                ws.close()

    def save_loop(k, admin):
        rng = random.Random(f"{sc.seed}-save-{k}")
        n = 0
        for i in range(sc.args.saves):
            if h.STOPPING.is_set() or time.monotonic() > deadline:
                break
            cfg = f"K{k}-{n:03d}"
            for change in (("config", cfg, rng.choice(["user", "administrator"])), ("assign", cfg, targets[k])):
                began = time.monotonic()
                r = sc.commands.add(f"{change[0]} ({admin.label})", admin.run(*change_command(change)))
                with ops_lock:
                    ops.append(Op(admin.label, change, r, began=began))
                if not r.ok:
                    break  # a configuration not made is not assigned
            n += 1
            time.sleep(rng.uniform(0.0, 0.1))

    sc.spawn(hand_writer, "S")
    sc.spawn(hand_writer, "L")
    for k, admin in enumerate(admins, 1):
        sc.spawn(save_loop, k, admin)
    sc.join_all(load + 120)
    h.log(f"  {watch.text()}")
    verify_usable(sc, inst, admins, allowed_findings={"derived-value"})
    expect_never_empty(sc, watch)

    sections = collections.Counter(name.upper() for name, _ in h.read_sections(inst.clients))
    notes = {name.upper(): keys.get("NOTE") for name, keys in h.read_sections(inst.clients)}
    written = [e for e in edits if e["status"] == "written"]
    lost = [e for e in written if not sections[e["name"].upper()]]
    doubled = [e for e in written if sections[e["name"].upper()] > 1]
    changed_note = [e for e in written if sections[e["name"].upper()] and
                    notes[e["name"].upper()] != f"hand edit {e['name'].split('-')[1]} {int(e['name'].split('-')[2])}"]
    state = store_state(inst)
    reported = [op for op in ops if op.result.ok]
    failed = [op for op in ops if not op.result.ok]
    missing = [op for op in reported if not change_present(state, op.change)]
    failed_wrong = [op for op in failed if change_present(state, op.change) != finishes_later(op.result)]
    changed = [op for op in failed if "changed by someone else" in op.result.err]
    changed_unnamed = [op for op in changed if "clients.ini" not in op.result.err.lower()]
    reasons = collections.Counter(f"{op.admin}: {op.result.reason()}" for op in failed)
    into_replaced = [e for e in written if e.get("live") is False]
    sc.figure(f"hand edits written {len(written)} ({sum(1 for e in written if e['by'] == 'SMB')} over SMB, "
              f"{sum(1 for e in written if e['by'] != 'SMB')} on the server's disk), kept {len(written) - len(lost)}, "
              f"lost {len(lost)}, more than once {len(doubled)}; written into a file a save had already replaced "
              f"{len(into_replaced)}; not written {len(edits) - len(written)}")
    sc.figure(f"saves {len(ops)}: reported saved {len(reported)} ({len(reported) - len(missing)} in the store), "
              f"failed {len(failed)} ({sum(1 for op in failed if not change_present(state, op.change))} without "
              f"their change in the store; {len(changed)} said changed by someone else)")
    sc.figure("saves failed: " + ("; ".join(f"{why} x{n}" for why, n in reasons.most_common()) or "none"))
    log_failure_examples(failed)
    sc.figure(f"commands: {sc.commands.summary()}")

    def around(e):
        # The saves that said saved and ended after the edit began: one of them replaced clients.INI without it.
        near = [op for op in ops if op.result.ok and op.ended > e["began"]][:4]
        return "; ".join(f"{op.what()} [{op.began - e['began']:+.3f}..{op.ended - e['began']:+.3f} s]"
                         for op in near) or "none"
    def kept_elsewhere(e):
        # The history keeps the file a save replaced (a link to it): an edit written into it is there.
        found = []
        for folder, _, files in os.walk(os.path.join(inst.store_dir, "history")):
            for f in files:
                data = read_bytes(os.path.join(folder, f))
                if data and f"[{e['name']}]".encode() in data:
                    found.append(os.path.relpath(os.path.join(folder, f), inst.store_dir))
        return f"found in {', '.join(sorted(found)[:3])}" if found else "in no file of the history"
    for e in lost[:5]:
        h.log(f"  lost {e['name']} ({e['by']}, edit from 0 to {e['ended'] - e['began']:+.3f} s, written into "
              f"{'the live clients.INI' if e.get('live') else 'a clients.INI already replaced'}, "
              f"{kept_elsewhere(e)}); {hands.story(e['name'], e['began'])}; "
              f"saves that said saved and ended after it began: {around(e)}")
    # A save that finds its replaced file written meanwhile says so, naming
    # where the change is: such a loss is reported, not silent. A writer
    # without the lock that writes in the milliseconds between a mount
    # save's last check and its replacement (the share removes the file and
    # renames the new one) is a race no replacement by rename can close: it
    # is counted, and every other loss fails the scenario.
    def overlapping(e, op, slack=1.0):
        return op.began <= e["ended"] + slack and op.ended >= e["began"] - slack
    raced_note = "was written by someone else while this save replaced it"
    reported_lost = [e for e in lost if any(raced_note in op.result.err and overlapping(e, op) for op in ops)]
    window_lost = [e for e in lost if e not in reported_lost and e.get("live") and
                   hands.replaced_soon(e["name"], e["began"], 0.05) and
                   any(op.result.ok and op.admin.startswith("mount") and overlapping(e, op, 0.1) for op in ops)]
    silent_lost = [e for e in lost if e not in reported_lost and e not in window_lost]
    sc.figure(f"hand edits lost: {len(reported_lost)} reported by the save that replaced them (kept in the "
              f"history's copy), {len(window_lost)} in a mount save's replace window, {len(silent_lost)} otherwise")
    sc.expect(not silent_lost, f"{len(silent_lost)} hand edits written are not in clients.INI at the end and no "
              "save reported them: "
              + names([f"{e['name']} ({e['by']}{', written into a replaced file' if e.get('live') is False else ''})"
                       for e in silent_lost], 6))
    sc.expect(not doubled, f"hand edits in clients.INI more than once: {names([e['name'] for e in doubled])}")
    sc.expect(not changed_note, f"hand edits with another NOTE than written: {names([e['name'] for e in changed_note])}")
    sc.expect(not missing, f"{len(missing)} saves reported saved are not in the store: "
              + names([op.what() for op in missing], 5))
    sc.expect(not failed_wrong, f"{len(failed_wrong)} saves that failed are not as they said in the store: "
              + names([f"{op.what()}: {op.result.reason()}" for op in failed_wrong], 3))
    sc.expect(not changed_unnamed, f"{len(changed_unnamed)} refusals for a changed file do not name clients.INI: "
              + names([op.result.reason() for op in changed_unnamed], 3))


SMB_STYLES = [("append", 2), ("rewrite", 2), ("per-key", 2)]

# name: (needs a mount, function, arguments)
SCENARIOS = {
    "ServerMergeSmbWorkstations": (False, merge_scenario, ("server", SMB_STYLES)),
    "ServerMergeLocalWorkstations": (False, merge_scenario, ("server", [("local", 3)])),
    "MountMergeSmbWorkstations": (True, merge_scenario, ("mount", SMB_STYLES)),
    "TwoMountsSave": (True, save_scenario, (("mount", "mount"),)),
    "MountAndServerSave": (True, save_scenario, (("mount", "server"),)),
    "HeldOpenServerSave": (False, held_open_scenario, ("server",)),
    "HeldOpenMountSave": (True, held_open_scenario, ("mount",)),
    "KillDuringSaves": (True, kill_scenario, ()),
    "ForeignWritesDuringSaves": (True, foreign_writes_scenario, ()),
}


def missing_tools(needs_mount):
    tools = ("smbd", "smbpasswd") + (("smbnetfs",) if needs_mount else ())
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if needs_mount and not (shutil.which("fusermount3") or shutil.which("fusermount")):
        missing.append("fusermount3 (fuse3)")
    try:
        import impacket.smbconnection  # noqa: F401
    except ImportError:
        missing.append(f"python3-impacket (for {sys.executable})")
    return missing


def run_scenario(name, args):
    needs_mount, function, fargs = SCENARIOS[name]
    sc = Scenario(name, args)
    h.log(f"== {name} (seed {sc.seed})")
    if os.geteuid() != 0:
        h.log(f"SKIPPED: {name}: needs root (smbd's user database, FUSE mounts)")
        return SKIP
    if needs_mount and not os.path.exists("/dev/fuse"):
        h.log(f"SKIPPED: {name}: /dev/fuse is missing, so no smbnetfs mount can be made")
        return SKIP
    missing = missing_tools(needs_mount)
    if missing:
        h.log(f"FAILED: {name}: not installed: {', '.join(missing)} (./run test installs them)")
        return 1
    random.seed(sc.seed)
    tmp = tempfile.mkdtemp(prefix="bmx-share-")
    if args.keep:
        h.log(f"working folder (kept): {tmp}")
    else:
        h.CLEANUP.push("working folder", lambda: shutil.rmtree(tmp, ignore_errors=True))
    t0 = time.monotonic()
    try:
        inst = Installation(args.bmxadmin, tmp)
        samba = h.Samba(os.path.join(tmp, "samba"), inst.share_dir)
        os.makedirs(samba.root)
        samba.start()
        h.log(f"smbd ({samba.version}) on {h.LOOPBACK}:{samba.port}, share //{h.LOOPBACK}/{h.SHARE_NAME} -> "
              f"{inst.share_dir}")
        function(sc, inst, samba, tmp, *fargs)
    except h.Stop as e:
        sc.failures.append(str(e))
    except Exception as e:
        traceback.print_exc()
        sc.failures.append(f"harness error: {type(e).__name__}: {e}")
    finally:
        h.STOPPING.set()
        sc.join_all(30)
        for line in sc.commands.failure_lines():
            h.log(line)
        h.CLEANUP.run_all()
    h.log(f"   {name} took {time.monotonic() - t0:.1f} s")
    if sc.failures:
        for f in sc.failures:
            h.log(f"FAIL: {name}: {f}")
        return 1
    h.log(f"PASS: {name}")
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--bmxadmin", help="the bmxadmin binary")
    p.add_argument("--scenario", choices=sorted(SCENARIOS))
    p.add_argument("--list", action="store_true", help="list the scenarios")
    p.add_argument("--load-seconds", type=float, default=12.0, help="how long the loops run (default 12)")
    p.add_argument("--registrations", type=int, default=60, help="registrations per workstation at most (60)")
    p.add_argument("--saves", type=int, default=40, help="saves per administrator at most (40)")
    p.add_argument("--budget", type=int, default=170, help="seconds before the run stops itself (170)")
    p.add_argument("--mount-cache", choices=["off", "default"], default="off",
                   help="FUSE attribute and entry caches of the mounts: off (the default here) or FUSE's default")
    p.add_argument("--seed", type=int)
    p.add_argument("--keep", action="store_true", help="keep the working folder")
    args = p.parse_args()
    if args.list:
        print("\n".join(SCENARIOS))
        return 0
    if not args.bmxadmin or not args.scenario:
        p.error("--bmxadmin and --scenario are needed")
    args.bmxadmin = os.path.abspath(args.bmxadmin)
    h.install_guards(args.budget)
    return run_scenario(args.scenario, args)


if __name__ == "__main__":
    sys.exit(main())
