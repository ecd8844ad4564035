"""Pieces of the real-share test harness: a private Samba server on the
loopback address, workstations that write registrations over SMB (impacket)
or on the server's disk, administrator machines that see the share through an
smbnetfs FUSE mount, and a runner of bmxadmin commands.

Everything listens on or connects to 127.0.0.1 only. Every wait has a bound;
every process started here is stopped by the cleanup stack, which runs on a
normal end, on an exception, on SIGTERM/SIGINT/SIGHUP and on the alarm of the
time budget. smbd and smbnetfs also get SIGKILL when the harness itself dies
(PR_SET_PDEATHSIG), so a harness killed outright leaves no server behind.
"""

import atexit
import ctypes
import json
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

LOOPBACK = "127.0.0.1"
SHARE_NAME = "bmx"
SMB_USER = "root"  # an existing Unix user; the harness runs as root
SMB_PASSWORD = "Share-Test-1"

# Set when the scenario stops (its end, a failure, a signal): every loop of a
# worker thread looks at it.
STOPPING = threading.Event()


class Stop(Exception):
    """A signal or the time budget stops the run."""


def log(text):
    print(text, flush=True)


# --- cleanup ------------------------------------------------------------------

class Cleanup:
    """Actions run once, newest first, whatever ends the run."""

    def __init__(self):
        self._actions = []
        self._lock = threading.Lock()

    def push(self, label, action):
        with self._lock:
            self._actions.append((label, action))

    def run_all(self):
        STOPPING.set()
        while True:
            with self._lock:
                if not self._actions:
                    return
                label, action = self._actions.pop()
            try:
                action()
            except BaseException as e:  # a cleanup step never stops the others
                log(f"cleanup: {label}: {type(e).__name__}: {e}")


CLEANUP = Cleanup()


def install_guards(budget_seconds):
    """Cleanup at exit and on signals; SIGALRM after budget_seconds stops the run."""
    atexit.register(CLEANUP.run_all)

    def on_signal(signum, _frame):
        STOPPING.set()
        raise Stop(f"stopped by signal {signal.Signals(signum).name}")

    def on_alarm(_signum, _frame):
        STOPPING.set()
        raise Stop(f"the time budget of {budget_seconds} s ran out")

    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, on_signal)
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(int(budget_seconds))


_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # Runs in the child between fork and exec. Only used for processes started
    # from the main thread (the death signal follows the thread that forked).
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def start_daemon(argv, out_path, env=None):
    """Starts a long-running child in a process group of its own, stdout and
    stderr into out_path, killed with the harness."""
    assert threading.current_thread() is threading.main_thread()
    out = open(out_path, "ab")
    try:
        return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                env=env, start_new_session=True, preexec_fn=_die_with_parent)
    finally:
        out.close()


def stop_daemon(proc, grace=5.0):
    """SIGTERM to the child's process group, SIGKILL after grace seconds."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass
    # What the group still holds (children of the daemon) goes too.
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    try:
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        log(f"cleanup: process {proc.pid} did not end after SIGKILL")


def tail(path, lines=15):
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
    except OSError:
        return ""
    return "\n".join(text.splitlines()[-lines:])


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((LOOPBACK, 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return False
        try:
            with socket.create_connection((LOOPBACK, port), timeout=1):
                return True
        except OSError:
            time.sleep(0.1)
    return False


# --- the Samba server -----------------------------------------------------------

class Samba:
    """smbd in the foreground on 127.0.0.1:<free port>, every folder of its own
    under root, one share SHARE_NAME exporting share_dir, user SMB_USER with
    password SMB_PASSWORD in its own passdb."""

    def __init__(self, root, share_dir):
        self.root = root
        self.share_dir = share_dir
        self.port = None
        self.proc = None
        self.conf = os.path.join(root, "smb.conf")
        self.out = os.path.join(root, "smbd.out")
        self.version = ""

    def _write_conf(self):
        d = {name: os.path.join(self.root, name)
             for name in ("lock", "state", "cache", "private", "pid", "log", "ncalrpc", "usershares")}
        for path in d.values():
            os.makedirs(path, exist_ok=True)
        os.chmod(d["private"], 0o700)
        text = f"""[global]
  server role = standalone server
  workgroup = BMXTEST
  netbios name = BMXSHARE
  interfaces = {LOOPBACK}
  bind interfaces only = yes
  smb ports = {self.port}
  disable netbios = yes
  lock directory = {d['lock']}
  state directory = {d['state']}
  cache directory = {d['cache']}
  private dir = {d['private']}
  pid directory = {d['pid']}
  ncalrpc dir = {d['ncalrpc']}
  usershare path = {d['usershares']}
  usershare max shares = 0
  passdb backend = tdbsam:{d['private']}/passdb.tdb
  log file = {d['log']}/log.%m
  max log size = 0
  log level = 1
  logging = file
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
  map to guest = never
  server min protocol = SMB2_02
  registry shares = no
  config backend = file

[{SHARE_NAME}]
  path = {self.share_dir}
  read only = no
  browseable = yes
  valid users = {SMB_USER}
"""
        with open(self.conf, "w") as f:
            f.write(text)

    def start(self, tries=3):
        self.version = subprocess.run(["smbd", "--version"], capture_output=True, text=True,
                                      timeout=20).stdout.strip()
        for attempt in range(tries):
            self.port = free_port()
            self._write_conf()
            r = subprocess.run(["smbpasswd", "-c", self.conf, "-a", "-s", SMB_USER],
                               input=f"{SMB_PASSWORD}\n{SMB_PASSWORD}\n", capture_output=True, text=True,
                               timeout=30)
            if r.returncode != 0:
                raise RuntimeError(f"smbpasswd failed: {r.stderr.strip() or r.stdout.strip()}")
            self.proc = start_daemon(["smbd", "--foreground", "--no-process-group", "--debug-stdout",
                                      "-s", self.conf], self.out)
            CLEANUP.push("smbd", self.stop)
            if wait_for_port(self.port, self.proc, 20):
                return
            log(f"smbd did not listen on {LOOPBACK}:{self.port} (try {attempt + 1}):\n{tail(self.out)}")
            self.stop()
        raise RuntimeError("smbd could not be started; its output:\n" + tail(self.out, 30))

    def stop(self):
        if self.proc is not None:
            stop_daemon(self.proc)
            self.proc = None


# --- workstations ----------------------------------------------------------------

def registration_keys(reg):
    return [("NUMCONFL", "1"), ("CONFL1", "New Clients"), ("OS", reg["os"]), ("OSVER", reg["osver"]),
            ("ROLE", "ADMINISTRATOR"), ("EXE_HOME", "SHARED"), ("TIMESTAMP", reg["timestamp"])]


def section_text(name, keys):
    return f"[{name}]\r\n" + "".join(f"{k}={v}\r\n" for k, v in keys)


def _lines_keepends(text):
    return text.splitlines(keepends=True)


def _header_name(line):
    s = line.strip()
    if s.startswith("[") and "]" in s:
        return s[1:s.index("]")].strip()
    return None


def profile_set(text, section, key, value):
    """The text with KEY=VALUE set in [SECTION], as one profile write does: the
    key's line replaced in the first such section, or added after its last
    non-blank line; a missing section appended at the end with the key."""
    lines = _lines_keepends(text)
    start = None
    for i, line in enumerate(lines):
        name = _header_name(line)
        if name is not None and name.lower() == section.lower():
            start = i
            break
    new_line = f"{key}={value}\r\n"
    if start is None:
        prefix = text
        if prefix and not prefix.endswith(("\r\n", "\n", "\r")):
            prefix += "\r\n"
        return prefix + f"[{section}]\r\n" + new_line
    end = len(lines)
    for j in range(start + 1, len(lines)):
        if lines[j].lstrip().startswith("["):
            end = j
            break
    last = start
    for j in range(start + 1, end):
        stripped = lines[j].strip()
        if "=" in stripped and stripped.split("=", 1)[0].strip().lower() == key.lower():
            lines[j] = new_line
            return "".join(lines)
        if stripped:
            last = j
    if not lines[last].endswith(("\n", "\r")):
        lines[last] += "\r\n"
    lines.insert(last + 1, new_line)
    return "".join(lines)


def timestamp_now():
    return time.strftime("%Y.%m.%d.%H.%M.%S", time.localtime())


class SmbWorkstation:
    """One workstation: its own SMB session (its own TCP connection, so its own
    smbd process) to the share. Profile writes open as the Windows profile
    functions do: read and write access, share mode FILE_SHARE_READ (deny
    write), open or create; a sharing violation is met with a short pause and
    another try, within open_seconds."""

    def __init__(self, samba, name, open_seconds=20.0):
        from impacket.smbconnection import SMBConnection
        self.name = name
        self.open_seconds = open_seconds
        self.conn = SMBConnection(LOOPBACK, LOOPBACK, myName=name, sess_port=samba.port, timeout=30)
        self.conn.login(SMB_USER, SMB_PASSWORD)
        self.tid = self.conn.connectTree(SHARE_NAME)
        self.sharing_retries = 0

    def close(self):
        try:
            self.conn.logoff()
        except Exception:
            pass
        try:
            self.conn.close()
        except Exception:
            pass

    def open(self, path, share_mode=None, access=None, disposition=None):
        from impacket.smb3structs import (FILE_NON_DIRECTORY_FILE, FILE_OPEN_IF, FILE_SHARE_READ,
                                          GENERIC_READ, GENERIC_WRITE)
        from impacket.nt_errors import STATUS_SHARING_VIOLATION
        from impacket.smbconnection import SessionError
        share_mode = FILE_SHARE_READ if share_mode is None else share_mode
        access = (GENERIC_READ | GENERIC_WRITE) if access is None else access
        disposition = FILE_OPEN_IF if disposition is None else disposition
        deadline = time.monotonic() + self.open_seconds
        while True:
            try:
                return self.conn.createFile(self.tid, path, desiredAccess=access, shareMode=share_mode,
                                            creationOption=FILE_NON_DIRECTORY_FILE,
                                            creationDisposition=disposition)
            except SessionError as e:
                if e.getErrorCode() != STATUS_SHARING_VIOLATION or time.monotonic() > deadline \
                        or STOPPING.is_set():
                    raise
                self.sharing_retries += 1
                time.sleep(random.uniform(0.01, 0.05))

    def size(self, fid):
        return self.conn.queryInfo(self.tid, fid)["EndOfFile"]

    def read_all(self, fid):
        n = self.size(fid)
        if n == 0:
            return b""
        return self.conn.readFile(self.tid, fid, 0, n, singleCall=False)

    def set_end_of_file(self, fid, length):
        from impacket.smb3structs import SMB2_FILE_END_OF_FILE_INFO
        self.conn.getSMBServer().setInfo(self.tid, fid, inputBlob=struct.pack("<q", length),
                                         fileInfoClass=SMB2_FILE_END_OF_FILE_INFO)

    def write_all(self, fid, data):
        if data:
            self.conn.writeFile(self.tid, fid, data, 0)
        self.set_end_of_file(fid, len(data))

    def close_file(self, fid):
        self.conn.closeFile(self.tid, fid)

    def file_index(self, fid):
        """The server's number of the open file (Samba gives the inode in its low 32 bits)."""
        from impacket.smb3structs import FILE_INTERNAL_INFORMATION, SMB2_FILE_INTERNAL_INFO
        blob = self.conn.getSMBServer().queryInfo(self.tid, fid, fileInfoClass=SMB2_FILE_INTERNAL_INFO)
        return FILE_INTERNAL_INFORMATION(blob)["IndexNumber"]

    def hand_edit(self, path, section, host_path):
        """A writer without the lock (a text editor, an old tool): one open of
        an existing file, the whole file read, `section` appended, the whole
        file written back in place. True when right after the write the file
        written was still the one at host_path (the same file on the server's
        disk), False when it had been replaced meanwhile."""
        from impacket.smb3structs import FILE_OPEN
        fid = self.open(path, disposition=FILE_OPEN)
        try:
            old = self.read_all(fid)
            if old and not old.endswith((b"\n", b"\r")):
                old += b"\r\n"
            self.write_all(fid, old + section)
            index = self.file_index(fid)
            try:
                now = os.stat(host_path).st_ino
            except FileNotFoundError:
                return False
            return (index & 0xFFFFFFFF) == (now & 0xFFFFFFFF)
        finally:
            self.close_file(fid)

    # Registration styles; each returns the number of keys written (7 for a
    # whole registration) or raises after writing some (the count on the
    # exception as .keys_written).

    def register_append(self, path, name, keys):
        """(a) the whole section appended in one write."""
        fid = self.open(path)
        try:
            n = self.size(fid)
            data = section_text(name, keys).encode("latin-1")
            if n > 0:
                last = self.conn.readFile(self.tid, fid, n - 1, 1)
                if last not in (b"\n", b"\r"):
                    data = b"\r\n" + data
            self.conn.writeFile(self.tid, fid, data, n)
        finally:
            self.close_file(fid)
        return len(keys)

    def register_rewrite(self, path, name, keys):
        """(b) the whole file read and written back with the section added."""
        fid = self.open(path)
        try:
            old = self.read_all(fid).decode("latin-1")
            if old and not old.endswith(("\n", "\r")):
                old += "\r\n"
            self.write_all(fid, (old + section_text(name, keys)).encode("latin-1"))
        finally:
            self.close_file(fid)
        return len(keys)

    def register_per_key(self, path, name, keys):
        """(c) one open-read-modify-write-close per key."""
        done = 0
        try:
            for key, value in keys:
                fid = self.open(path)
                try:
                    old = self.read_all(fid).decode("latin-1")
                    self.write_all(fid, profile_set(old, name, key, value).encode("latin-1"))
                finally:
                    self.close_file(fid)
                done += 1
        except Exception as e:
            e.keys_written = done
            raise
        return done


# Workstations on the server's disk take turns key by key, as profile calls
# that each finish before the next begins; bmxadmin takes no part in it.
LOCAL_TURNS = threading.Lock()


def local_register_per_key(path, name, keys):
    """A workstation on the server's own disk: per key a plain open, read,
    truncate, write and close of the file, no lock."""
    done = 0
    try:
        for key, value in keys:
            with LOCAL_TURNS:
                fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
                with os.fdopen(fd, "r+b") as f:
                    old = f.read().decode("latin-1")
                    f.seek(0)
                    f.truncate()
                    f.write(profile_set(old, name, key, value).encode("latin-1"))
            done += 1
    except Exception as e:
        e.keys_written = done
        raise
    return done


def local_hand_edit(path, section):
    """hand_edit on the server's own disk: open of the existing file, read,
    the section appended, rewritten in place, closed; no lock. True when the
    file written was still the one at path right after the write."""
    fd = os.open(path, os.O_RDWR)
    with os.fdopen(fd, "r+b") as f:
        old = f.read()
        if old and not old.endswith((b"\n", b"\r")):
            old += b"\r\n"
        f.seek(0)
        f.write(old + section)
        f.truncate()
        f.flush()
        try:
            return os.fstat(f.fileno()).st_ino == os.stat(path).st_ino
        except FileNotFoundError:
            return False


# --- administrator machines ---------------------------------------------------------

class Result:
    def __init__(self, args, rc, out, err, seconds):
        self.args, self.rc, self.out, self.err, self.seconds = args, rc, out, err, seconds

    @property
    def ok(self):
        return self.rc == 0

    def reason(self):
        """The first line of standard error, or what ended the process."""
        if self.rc is None:
            return "no end within its time-out (killed)"
        if self.rc < 0:
            return f"killed by signal {signal.Signals(-self.rc).name}"
        for line in self.err.splitlines():
            if line.strip():
                return line.strip()
        return f"exit {self.rc} with nothing on standard error"

    def json(self):
        return json.loads(self.out)


class Admin:
    """bmxadmin run with one windows dir: the server (WIN.INI of the
    installation) or a machine that sees the share through a mount."""

    def __init__(self, label, bmxadmin, windows_dir, wait_seconds=15, timeout=90):
        self.label = label
        self.bmxadmin = bmxadmin
        self.windows_dir = windows_dir
        self.wait_seconds = wait_seconds
        self.timeout = timeout

    def run(self, *args, timeout=None, wait_seconds=None):
        wait = self.wait_seconds if wait_seconds is None else wait_seconds
        argv = [self.bmxadmin, "--windows-dir", self.windows_dir, "--wait", str(wait), *args]
        t0 = time.monotonic()
        try:
            r = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace",
                               timeout=timeout or self.timeout)
            return Result(args, r.returncode, r.stdout, r.stderr, time.monotonic() - t0)
        except subprocess.TimeoutExpired as e:
            err = e.stderr.decode("utf-8", "replace") if isinstance(e.stderr, bytes) else (e.stderr or "")
            return Result(args, None, "", err, time.monotonic() - t0)

    def run_killed(self, args, delay, wait_seconds=None, inspect=None):
        """The command, killed with SIGKILL `delay` seconds after its start
        unless it ended before. (Result, killed, pid, what inspect(pid)
        returned); a killed command's rc is -SIGKILL. inspect runs once the
        killed process has died and before it is reaped, so that its number
        still names no other process and a lock naming it still looks held."""
        wait = self.wait_seconds if wait_seconds is None else wait_seconds
        argv = [self.bmxadmin, "--windows-dir", self.windows_dir, "--wait", str(wait), *args]
        t0 = time.monotonic()
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, errors="replace")
        seen = None
        try:
            out, err = p.communicate(timeout=max(0.0, delay))
        except subprocess.TimeoutExpired:
            if p.poll() is None:
                p.kill()  # SIGKILL to this process only
                if inspect is not None and _wait_dead_unreaped(p.pid, 5.0):
                    seen = inspect(p.pid)
            try:
                out, err = p.communicate(timeout=self.timeout)
            except subprocess.TimeoutExpired:
                out, err = "", "no end within its time-out after SIGKILL"
                p.wait(timeout=30)
        killed = p.returncode == -signal.SIGKILL
        return Result(args, p.returncode, out or "", err or "", time.monotonic() - t0), killed, p.pid, seen


def _wait_dead_unreaped(pid, seconds):
    """True once the child `pid` has ended (left unreaped), within seconds."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            if os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT | os.WNOHANG) is not None:
                return True
        except ChildProcessError:
            return False
        if time.monotonic() > deadline:
            return False
        time.sleep(0.001)


def read_win_ini_drives(win_ini):
    drives, section = {}, None
    with open(win_ini, "rb") as f:
        for raw in f.read().decode("latin-1").splitlines():
            line = raw.strip()
            if line.startswith("["):
                section = line[1:line.find("]")].strip().lower()
            elif section == "drives" and "=" in line:
                k, v = line.split("=", 1)
                drives[k.strip().upper()] = v.strip()
    return drives


def read_win_ini_value(win_ini, section, key):
    current = None
    with open(win_ini, "rb") as f:
        for raw in f.read().decode("latin-1").splitlines():
            line = raw.strip()
            if line.startswith("["):
                current = line[1:line.find("]")].strip().lower()
            elif current == section.lower() and "=" in line:
                k, v = line.split("=", 1)
                if k.strip().lower() == key.lower():
                    return v.strip()
    return None


def mount_windows_dir(server_windows_dir, share_host_dir, mounted_share, machine_dir):
    """A windows dir for a machine that sees the share at mounted_share: its
    WIN.INI maps the drive of the share to the mount and every other drive to
    a local folder of the machine's own, which holds a copy of the BRIMAX.INI
    that BMX_CONFIG names."""
    win_ini = os.path.join(server_windows_dir, "WIN.INI")
    drives = read_win_ini_drives(win_ini)
    share_real = os.path.realpath(share_host_dir)
    new_drives = {}
    for letter, host in drives.items():
        if os.path.realpath(host) == share_real:
            new_drives[letter] = mounted_share
        else:
            local = os.path.join(machine_dir, "drive-" + letter)
            shutil.copytree(host, local)
            new_drives[letter] = local
    if share_real not in (os.path.realpath(h) for h in drives.values()):
        raise RuntimeError(f"no drive of {win_ini} maps the share {share_host_dir}")
    config = read_win_ini_value(win_ini, "Brimax", "BMX_CONFIG")
    if not config or len(config) < 3 or config[1] != ":":
        raise RuntimeError(f"{win_ini} names no BMX_CONFIG on a drive: {config!r}")
    if config[0].upper() not in new_drives:
        raise RuntimeError(f"BMX_CONFIG {config} is on a drive WIN.INI does not map")
    wdir = os.path.join(machine_dir, "windows")
    os.makedirs(wdir)
    out, section = [], None
    with open(win_ini, "rb") as f:
        for raw in f.read().decode("latin-1").splitlines():
            line = raw.strip()
            if line.startswith("["):
                section = line[1:line.find("]")].strip().lower()
            elif section == "drives" and "=" in line:
                letter = line.split("=", 1)[0].strip().upper()
                raw = f"{letter}={new_drives[letter]}"
            out.append(raw)
    with open(os.path.join(wdir, "WIN.INI"), "w", newline="") as f:
        f.write("\n".join(out) + "\n")
    return wdir


def run_bounded(argv, seconds):
    """A short helper command (stat, fusermount) with a time-out, so that a hung
    FUSE mount never blocks the harness."""
    try:
        r = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=seconds)
        return r.returncode, (r.stdout + r.stderr).strip()
    except subprocess.TimeoutExpired:
        return None, "no answer within %s s" % seconds


# FUSE keeps a file's attributes for a second by default: a read through the
# mount shortly after another machine replaced the file comes back cut at the
# old length (new bytes, old size). The mount machines of the scenarios turn
# that cache off, so that what they test is bmxadmin, not the kernel's cache;
# --mount-cache default keeps it.
NO_ATTRIBUTE_CACHE = "attr_timeout=0,entry_timeout=0,negative_timeout=0"


class SmbnetfsMount:
    """An administrator machine: smbnetfs mounts the SMB network at mountpoint,
    with the credentials for 127.0.0.1 and the port given as part of the host
    name (MNT/127.0.0.1:PORT/SHARE), its own HOME and config."""

    def __init__(self, samba, machine_dir, fuse_options=NO_ATTRIBUTE_CACHE):
        self.samba = samba
        self.fuse_options = fuse_options
        self.machine_dir = machine_dir
        self.mountpoint = os.path.join(machine_dir, "mnt")
        self.home = os.path.join(machine_dir, "home")
        self.out = os.path.join(machine_dir, "smbnetfs.out")
        self.proc = None
        self.share = os.path.join(self.mountpoint, f"{LOOPBACK}:{samba.port}", SHARE_NAME)

    def start(self, seconds=30):
        smb_dir = os.path.join(self.home, ".smb")
        os.makedirs(smb_dir)
        os.makedirs(self.mountpoint)
        with open(os.path.join(smb_dir, "smb.conf"), "w") as f:
            f.write("[global]\n  client min protocol = SMB2_02\n  disable netbios = yes\n"
                    "  name resolve order = host\n")
        conf = os.path.join(smb_dir, "smbnetfs.conf")
        host = f"{LOOPBACK}:{self.samba.port}"
        with open(conf, "w") as f:
            f.write(f'auth "{host}" "{SMB_USER}" "{SMB_PASSWORD}"\n'
                    f'auth "{SMB_USER}" "{SMB_PASSWORD}"\n'
                    'smb_query_browsers "false"\n'
                    'use_libsecret "false"\n'
                    'show_hidden_hosts "false"\n'
                    'smb_timeout 20000\n')
        os.chmod(conf, 0o600)  # smbnetfs ignores auth lines of a file others can read
        env = dict(os.environ, HOME=self.home)
        options = f"config={conf}" + ("," + self.fuse_options if self.fuse_options else "")
        self.proc = start_daemon(["smbnetfs", self.mountpoint, "-f", "-o", options], self.out, env=env)
        CLEANUP.push(f"unmount {self.mountpoint}", self.stop)
        deadline = time.monotonic() + seconds
        probe = os.path.join(self.share, "BRIMAX")
        last = ""
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                break
            rc, last = run_bounded(["stat", "-c", "%F", probe], 15)
            if rc == 0:
                return
            time.sleep(0.3)
        raise RuntimeError(f"smbnetfs mount of //{host}/{SHARE_NAME} did not come up ({last}); its output:\n"
                           + tail(self.out))

    def stop(self):
        if self.proc is None:
            return
        for tool in ("fusermount3", "fusermount"):
            if shutil.which(tool):
                rc, _ = run_bounded([tool, "-u", self.mountpoint], 15)
                if rc != 0:
                    run_bounded([tool, "-u", "-z", self.mountpoint], 15)
                break
        stop_daemon(self.proc)
        self.proc = None


# --- reading the store on the server ------------------------------------------------

def read_sections(path):
    """[(name, {KEY: value})] of an INI file, in order, duplicates kept; keys
    upper-cased, the first of a key kept."""
    try:
        with open(path, "rb") as f:
            text = f.read().decode("latin-1")
    except FileNotFoundError:
        return []
    sections = []
    for line in text.splitlines():
        name = _header_name(line)
        if name is not None and line.strip().startswith("["):
            sections.append((name, {}))
        elif sections and "=" in line:
            k, v = line.split("=", 1)
            sections[-1][1].setdefault(k.strip().upper(), v.strip())
    return sections


def file_size(path):
    try:
        return os.stat(path).st_size
    except FileNotFoundError:
        return None
