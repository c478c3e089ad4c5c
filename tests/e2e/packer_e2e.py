"""vorpack end to end: a log made byte by byte is packed by the real program in tmux and
compared byte for byte with a reference pack that follows the record-by-record removal
loop literally; vorpack refuses a log that a running vorlan has open, vorlan refuses a
half-switched log, and vorpack killed (kill -9) at random moments of a larger run always
leaves the old log or the packed one, which the next run completes."""
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time

from dbfread import DBF

from harness import Pane, binary, new_log, write_config

VORPACK = binary("vorpack", "vorpack")
VORLAN = binary("vorlan", "vorlan")
MEMO_AT = 421  # MEMOFLD: the last 10 bytes of the 431-byte record


def le16(b, at):
    return int.from_bytes(b[at:at + 2], "little")


def le32(b, at):
    return int.from_bytes(b[at:at + 4], "little")


def memo_text(memo, block):
    """A memo as the engine reads it: up to 8192 bytes, text up to the first 0x1A or NUL,
    at most 8191 bytes."""
    raw = memo[block * 512:block * 512 + 8192][:8191]
    for i, c in enumerate(raw):
        if c in (0, 0x1A):
            return raw[:i]
    return raw


def append_memo(memo, text):
    """AppendMemo on a bytearray memo file: the text and two 0x1A at the next free block,
    the header advanced; gives the reference."""
    text = text[:8191]
    nxt = le32(memo, 0)
    at = nxt * 512
    if len(memo) < at:
        memo.extend(bytes(at - len(memo)))
    end = at + len(text) + 2
    if len(memo) < end:
        memo.extend(bytes(end - len(memo)))
    memo[at:end] = text + b"\x1a\x1a"
    nxt += (len(text) + 1) // 512 + 1
    memo[0:512] = nxt.to_bytes(4, "little") + bytes(508)
    return b"%10d" % (at // 512)


def make_log(d, specs):
    """Records appended as vorlan appends them (record, five 0x1A behind it, count), each
    spec (text, memo, deleted, grown memo or None)."""
    new_log(d)
    with open(os.path.join(d, "VRN5.DBF"), "rb") as f:
        dbf = bytearray(f.read())
    with open(os.path.join(d, "VRN5.DBT"), "rb") as f:
        dbt = bytearray(f.read())
    hl = le16(dbf, 8)
    del dbf[hl:]
    for i, (text, memo, deleted, grown) in enumerate(specs):
        rec = bytearray(b" " * 431)
        rec[1:1 + len(text)] = text
        rec[MEMO_AT:] = append_memo(dbt, memo)
        if grown is not None:
            rec[MEMO_AT:] = append_memo(dbt, grown)  # the old memo is left behind
        if deleted:
            rec[0:1] = b"*"
        del dbf[hl + i * 431:]
        dbf += rec + b"\x1a" * 5
        dbf[4:8] = (i + 1).to_bytes(4, "little")
    with open(os.path.join(d, "VRN5.DBF"), "wb") as f:
        f.write(dbf)
    with open(os.path.join(d, "VRN5.DBT"), "wb") as f:
        f.write(dbt)


def reference_pack(dbf, dbt):
    """The packer's loop, record by record: a deleted record is removed (the later ones
    move down one place), an active one gets its memo appended to the new memo file."""
    data = bytearray(dbf)
    new = bytearray(512) + b"\x1a"
    new[0:4] = (1).to_bytes(4, "little")
    hl, rl = le16(data, 8), le16(data, 10)
    n = 1
    while n <= le32(data, 4):
        at = hl + (n - 1) * rl
        rec = bytearray(data[at:at + rl])
        if rec[0:1] == b"*":
            count = le32(data, 4)
            for i in range(n, count):
                data[hl + (i - 1) * rl:hl + i * rl] = data[hl + i * rl:hl + (i + 1) * rl]
                if i == count - 1:
                    behind = hl + i * rl
                    data[behind:] = b"\x1a"
            data[4:8] = (count - 1).to_bytes(4, "little")
            n -= 1
        elif rec[0:1] == b" ":
            text = memo_text(dbt, int(rec[MEMO_AT:MEMO_AT + 10]))
            rec[MEMO_AT:] = append_memo(new, text)
            data[at:at + rl] = rec
        n += 1
    return bytes(data), bytes(new)


def files(d):
    out = []
    for name in ("VRN5.DBF", "VRN5.DBT"):
        with open(os.path.join(d, name), "rb") as f:
            out.append(f.read())
    return tuple(out)


def restore(d, state):
    for name in os.listdir(d):
        os.unlink(os.path.join(d, name))
    for name, data in zip(("VRN5.DBF", "VRN5.DBT"), state):
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)


def run_vorpack(d):
    return subprocess.run([VORPACK], cwd=d, stdin=subprocess.DEVNULL, capture_output=True,
                          env={"TERM": "dumb", "PATH": os.environ.get("PATH", "")}, timeout=120)


def check_memos(d, expected):
    """Every live record, in order, with its own memo text (dbfread reads the files)."""
    table = DBF(os.path.join(d, "VRN5.DBF"), encoding="cp437", raw=True, load=True)
    with open(os.path.join(d, "VRN5.DBT"), "rb") as f:
        memo = f.read()
    got = [(bytes(r["FN01"]).rstrip(), memo_text(memo, int(bytes(r["MEMOFLD"]))))
           for r in table.records]
    assert got == expected, "records or memos differ after the pack"


def model(specs):
    return [(t, (g if g is not None else m)[:8191]) for t, m, deleted, g in specs if not deleted]


def reference_and_console():
    specs = []
    for i in range(12):
        memo = (b"memo %d\r\n" % i) * (i * 37)
        specs.append((b"record %d" % i, memo, i in (3, 4, 9), b"grown " * 200 if i % 5 == 1 else None))
    specs.append((b"longest", b"x" * 8190 + b"y", False, None))
    specs.append((b"last", b"", False, None))
    with tempfile.TemporaryDirectory() as d:
        make_log(d, specs)
        before = files(d)
        want = reference_pack(*before)
        shutil.copy(os.path.join(d, "VRN5.DBT"), os.path.join(d, "Temp.DBT"))  # a leftover
        with Pane([VORPACK], cwd=d) as p:
            p.wait_for("Success! All Data & Memo Fields Packed.")
            assert p.wait_exit() == 0
            rows = p.text()
            assert rows[7].startswith(" VorlanG (DBT) Memo Packer ver 1.07"), rows[7]
            assert rows[8].startswith("Memo packer in progress! " + "." * len(specs)), rows[8]
            assert rows[0][2:15] == "TotalRec#  11" and rows[0][66:78] == "ReadRec#  11", rows[0]
        assert files(d) == want, "vorpack's files differ from the reference pack"
        assert sorted(os.listdir(d)) == ["VRN5.DBF", "VRN5.DBT"], os.listdir(d)
        check_memos(d, model(specs))
        # Packing the packed log changes nothing.
        assert run_vorpack(d).returncode == 0
        assert files(d) == want


def refusals():
    with tempfile.TemporaryDirectory() as d:
        make_log(d, [(b"a", b"one", False, None), (b"b", b"two", True, None)])
        write_config(d)
        before = files(d)
        with Pane([VORLAN], cwd=d, env={"VRKEY": "k", "NETNAME": "n"}) as p:
            p.wait_for("[ESC] exit")
            r = run_vorpack(d)
            assert r.returncode == 1, r.returncode
            assert b"The log is in use" in r.stdout, r.stdout
            assert files(d) == before and sorted(os.listdir(d)) == ["VRN5.DBF", "VRN5.DBT", "Vrn5s.CFG"]
            p.send("Escape")
            p.wait_exit()
        assert run_vorpack(d).returncode == 0
        # A journal left behind: vorlan will not open the log.
        with open(os.path.join(d, "VRN5.PKJ"), "wb") as f:
            f.write(b"VORPACK JOURNAL 1\n")
        with Pane([VORLAN], cwd=d, env={"VRKEY": "k", "NETNAME": "n"}) as p:
            p.wait_for("Log half packed! Run vorpack to finish.")
        assert run_vorpack(d).returncode == 0
        assert not os.path.exists(os.path.join(d, "VRN5.PKJ"))


def killed_at_random():
    rnd = random.Random(9)
    specs = [(b"record %d" % i, bytes([65 + i % 26]) * rnd.randrange(0, 6000),
              rnd.random() < 0.3, b"g" * 7000 if rnd.random() < 0.1 else None)
             for i in range(1500)]
    with tempfile.TemporaryDirectory() as d:
        make_log(d, specs)
        old = files(d)
        start = time.time()
        assert run_vorpack(d).returncode == 0
        took = time.time() - start
        packed = files(d)
        check_memos(d, model(specs))
        outcomes = {"old": 0, "packed": 0, "journal": 0}
        for k in range(20):
            restore(d, old)
            proc = subprocess.Popen([VORPACK], cwd=d, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    env={"TERM": "dumb"})
            # Half of the kills near the end, where the switch is.
            time.sleep(rnd.uniform(0, took * 1.1) if k % 2 else rnd.uniform(took * 0.7, took * 1.1))
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            if os.path.exists(os.path.join(d, "VRN5.PKJ")):
                outcomes["journal"] += 1
            else:
                now = files(d)
                assert now in (old, packed), "a mixed log after kill -9"
                outcomes["old" if now == old else "packed"] += 1
            assert run_vorpack(d).returncode == 0
            assert files(d) == packed, "the next run did not leave the packed log"
            assert sorted(os.listdir(d)) == ["VRN5.DBF", "VRN5.DBT"], os.listdir(d)
        print("after kill -9:", outcomes)
        write_config(d)
        with Pane([VORLAN], cwd=d, env={"VRKEY": "k", "NETNAME": "n"}) as p:
            p.wait_for("[ESC] exit")
            p.send("Escape")
            assert p.wait_exit() == 0


if __name__ == "__main__":
    reference_and_console()
    refusals()
    killed_at_random()
    print("packer e2e passed")
