"""A log restored under a running vorlan (both files copied from a backup and renamed into
place, as a restore does) while vorlan browses: vorpack, run meanwhile, refuses the log
and changes nothing, and D, Y marks the record shown and no other; when the restored log
holds another record where the shown one was (a packed copy), the delete is refused with
the save's box and the file stays as it is. Single-user and shared mode alike."""
import os
import shutil
import subprocess
import tempfile
import time

from harness import Pane, binary, new_log, write_config

VORLAN = binary("vorlan", "vorlan")
VORPACK = binary("vorpack", "vorpack")
NAMES = [b"Ann Lee", b"Bob Marsh", b"Cara Diaz", b"Dan Okoro", b"Eve Novak"]
MEMO_AT = 421  # MEMOFLD: the last 10 bytes of the 431-byte record
FN04_AT = 1 + 22 + 12 + 7  # the contact field, as browse shows it


def make_log(d, names, deleted=()):
    """Records as vorlan appends them: FN04 the name, a memo each, the given ones deleted."""
    new_log(d)
    dbf = bytearray(open(os.path.join(d, "VRN5.DBF"), "rb").read())
    dbt = bytearray(open(os.path.join(d, "VRN5.DBT"), "rb").read())
    hl = int.from_bytes(dbf[8:10], "little")
    del dbf[hl:]
    del dbt[512:]
    for i, name in enumerate(names):
        block = len(dbt) // 512
        dbt += (b"memo of " + name + b"\x1a\x1a").ljust(512, b"\0")
        rec = bytearray(b" " * 431)
        rec[FN04_AT:FN04_AT + len(name)] = name
        rec[MEMO_AT:] = b"%10d" % block
        if name in deleted:
            rec[0:1] = b"*"
        dbf += rec
    dbf += b"\x1a"
    dbf[4:8] = len(names).to_bytes(4, "little")
    dbt[0:4] = (len(dbt) // 512).to_bytes(4, "little")
    open(os.path.join(d, "VRN5.DBF"), "wb").write(dbf)
    open(os.path.join(d, "VRN5.DBT"), "wb").write(dbt)


def files(d):
    return tuple(open(os.path.join(d, n), "rb").read() for n in ("VRN5.DBF", "VRN5.DBT"))


def restore(d, backup):
    for name in ("VRN5.DBF", "VRN5.DBT"):
        shutil.copy(os.path.join(backup, name), os.path.join(d, name + ".new"))
        os.rename(os.path.join(d, name + ".new"), os.path.join(d, name))


def run_vorpack(d):
    return subprocess.run([VORPACK], cwd=d, stdin=subprocess.DEVNULL, capture_output=True,
                          env={"TERM": "dumb", "PATH": os.environ.get("PATH", "")}, timeout=60)


def browse_to_cara(p):
    p.wait_for("Press the <H> key for help.")
    p.send("b")
    p.wait_for("BROWSE FUNCTION")
    p.wait_for("Ann Lee")
    p.send("Down")  # record 2 is deleted: browse shows record 3
    p.wait_for("Cara Diaz")
    assert "ReadRec#   3" in p.text()[0], p.text()[0]


def delete_shown(p):
    p.send("d")
    p.wait_for("Do you really want to DELETE the record? [N]")
    p.send("y")


def leave(p):
    p.send("Escape")
    p.wait_for("Press the <H> key for help.", timeout=15)
    p.send("Escape")
    assert p.wait_exit() == 0


def flags(dbf):
    hl = int.from_bytes(dbf[8:10], "little")
    count = int.from_bytes(dbf[4:8], "little")
    return [dbf[hl + i * 431:hl + i * 431 + 1] for i in range(count)]


def restored_same(modes):
    with tempfile.TemporaryDirectory() as d, tempfile.TemporaryDirectory() as backup:
        make_log(d, NAMES, deleted=[b"Bob Marsh"])
        make_log(backup, NAMES, deleted=[b"Bob Marsh"])
        write_config(d, modes=modes)
        with Pane([VORLAN], cwd=d, env={"VRKEY": "k", "NETNAME": "n"}) as p:
            browse_to_cara(p)
            restore(d, backup)
            time.sleep(2.5)  # vorlan waits for a key: its idle passes come once a second
            before = files(d)
            r = run_vorpack(d)
            assert r.returncode == 1, (modes, r.returncode, r.stdout)
            assert b"The log is in use" in r.stdout, r.stdout
            assert files(d) == before, modes
            delete_shown(p)
            p.wait_for("MARKING THE RECORD AS 'DELETED'.")
            time.sleep(2.5)
            leave(p)
        after = files(d)
        assert flags(after[0]) == [b" ", b"*", b"*", b" ", b" "], (modes, flags(after[0]))
        hl = int.from_bytes(before[0][8:10], "little")
        diffs = [i for i in range(len(before[0])) if before[0][i] != after[0][i]]
        assert diffs == [hl + 2 * 431], (modes, diffs)
        assert run_vorpack(d).returncode == 0  # vorlan has gone: the log packs


def restored_packed(modes):
    with tempfile.TemporaryDirectory() as d, tempfile.TemporaryDirectory() as backup:
        make_log(d, NAMES, deleted=[b"Bob Marsh"])
        make_log(backup, [n for n in NAMES if n != b"Bob Marsh"])  # Dan is record 3 there
        write_config(d, modes=modes)
        with Pane([VORLAN], cwd=d, env={"VRKEY": "k", "NETNAME": "n"}) as p:
            browse_to_cara(p)
            restore(d, backup)
            before = files(d)
            delete_shown(p)
            p.wait_for("Values Not Saved! Someone Changed Your Record!")
            time.sleep(3.5)
            leave(p)
        assert files(d) == before, modes


for modes in ("O", "NO"):  # owner override, single-user and shared
    restored_same(modes)
    restored_packed(modes)
print("restore_e2e: ok")
