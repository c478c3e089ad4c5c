"""vorlan started the way a bulletin-board system starts a door: a pseudo-terminal, a
locale that is not UTF-8, TERM=ansi-bbs (no terminfo entry), the output read as code
page 437 (luit inside tmux). DOOR.SYS tells of a previous call before the last record,
so the new-records notice shows; Escape ends with the farewell. Then the caller hangs
up (SIGHUP, and SIGTERM) in the middle of a record: vorlan ends at once with the log
closed and nothing half written."""
import os
import signal
import struct
import tempfile
import time

from harness import Pane, binary, new_log, write_config


def config(path, modes, door_dir=""):
    write_config(path, modes, title="BBS Log", door_dir=door_dir,
                 labels=["Label%d" % i for i in range(1, 17)])


VORLAN = binary("vorlan", "vorlan")
FIELDS = [("FN01", 22), ("FN02", 12), ("FN03", 7), ("FN04", 23), ("FN05", 23), ("FN06", 31),
          ("FN07", 25), ("FN08", 10), ("FN09", 20), ("FN10", 19), ("FN11", 27), ("FN12", 27),
          ("FN13", 26), ("FN14", 24), ("FN15", 52), ("FN16", 1), ("FN17", 40),
          ("STARTDATE", 8), ("STARTTIME", 5), ("STOPDATE", 8), ("STOPTIME", 5),
          ("ELAPSETIME", 5), ("MEMOFLD", 10)]
BBS = dict(locale="C", term="ansi-bbs", wrapper="luit -encoding CP437")


def drop_file(path, last_date):
    lines = ["COM0:", "0", "8", "1", "0", "Y", "Y", "Y", "Y",
             "JOHN SMITH", "Springfield", "217-555-0100", "217-555-0199", "SECRET",
             "10", "5", last_date] + ["0"] * 14
    with open(os.path.join(path, "DOOR.SYS"), "wb") as f:
        f.write("".join(l + "\r\n" for l in lines).encode("cp437"))


def record_count(directory):
    with open(os.path.join(directory, "VRN5.DBF"), "rb") as f:
        return struct.unpack("<I", f.read(8)[4:8])[0]


def add_record(directory, startdate):
    """Appends one record and its memo as another dBASE program would write them."""
    dbt = os.path.join(directory, "VRN5.DBT")
    with open(dbt, "r+b") as f:
        next_block = struct.unpack("<I", f.read(4))[0]
        f.seek(next_block * 512)
        f.write(b"memo\x1a\x1a")
        f.seek(0)
        f.write(struct.pack("<I", next_block + 1))
    values = {"FN01": "From a peer", "STARTDATE": startdate, "MEMOFLD": "%10d" % next_block}
    rec = b" " + b"".join(values.get(n, "").ljust(w)[:w].encode("cp437") for n, w in FIELDS)
    dbf = os.path.join(directory, "VRN5.DBF")
    with open(dbf, "r+b") as f:
        head = f.read(12)
        count, header_len, rec_len = struct.unpack("<IHH", head[4:12])
        assert rec_len == len(rec)
        f.seek(header_len + count * rec_len)
        f.write(rec + b"\x1a")
        f.seek(4)
        f.write(struct.pack("<I", count + 1))


def run_door_notice():
    with tempfile.TemporaryDirectory() as d:
        new_log(d)
        add_record(d, "03/15/91")
        os.mkdir(os.path.join(d, "node1"))
        config(d, "D", "node1/")
        drop_file(os.path.join(d, "node1"), "03/14/91")
        with Pane([VORLAN], cwd=d, **BBS) as p:
            p.wait_for("NEW records were ADDED since your last log on!")
            rows = p.text()
            # Code page 437 on the line, shown through luit: the frame is whole.
            assert rows[0].startswith("╒") and "BBS Log" in rows[0], rows[0]
            assert rows[9].startswith("╞" + "═" * 14 + " NEW records were ADDED since your last log on! ═"), rows[9]
            assert rows[20] == "╞" + "═" * 78 + "╡", rows[20]
            assert rows[1][18] not in (" ", "\x07"), rows[1]   # the bullet is drawn, not rung
            p.send("x")
            deadline = time.time() + 5
            while "NEW records" in p.screen():
                assert time.time() < deadline, "the notice stays"
                time.sleep(0.1)
            assert "< MEMO FIELD >" in p.text()[9]
            p.send("Escape")
            assert p.wait_exit() == 0
            assert "THANK YOU!" in p.screen(), p.screen()


def run_hangup(sig):
    with tempfile.TemporaryDirectory() as d:
        new_log(d)
        config(d, "ND")
        drop_file(d, "03/14/91")
        pidfile = os.path.join(d, "pid")
        argv = ["sh", "-c", 'echo $$ > "$0"; exec "$1"', pidfile, VORLAN]
        with Pane(argv, cwd=d, **BBS) as p:
            p.wait_for("Press the <H> key for help.")
            p.send("a")                      # a record is open and being typed
            time.sleep(0.5)
            p.type("unsaved")
            time.sleep(0.3)
            with open(pidfile) as f:
                pid = int(f.read())
            began = time.time()
            os.kill(pid, sig)
            code = p.wait_exit(timeout=8)
            took = time.time() - began
            assert took < 4, "ended only after %.1f s" % took
            assert code == 0, code
        assert record_count(d) == 0              # the open record was not saved
        with open(os.path.join(d, "VRN5.DBF"), "rb") as f:
            assert f.read()[-1:] == b"\x1a"      # the file is as the log tool left it


if __name__ == "__main__":
    run_door_notice()
    run_hangup(signal.SIGHUP)
    run_hangup(signal.SIGTERM)
    print("door mode end to end: ok")
