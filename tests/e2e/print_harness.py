"""Helpers for the print and export end-to-end scripts.

add_record(pane, contact, memo_lines, closed): A at vorlan's main menu, FN04 and FN16
typed, the memo written in the pad, saved with Ctrl-Enter.

record_block(number, record, separator): the layout of one record (as python3-dbfread
reads it, with the harness's labels), built here independently of vorlan.

PrivateCupsd: a cupsd of the test's own in a temporary directory (its folder and queues as
cupsd_files.py writes them), listening on a free loopback port, run as whoever runs the
test. Its env() gives the variables that point libcups at it and away from the user's own
settings: HOME and CUPS_SERVERROOT name empty folders of its own, so neither
~/.cups/lpoptions nor /etc/cups/client.conf or /etc/cups/lpoptions is read.
"""
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from cupsd_files import write_files
from harness import LABELS

WIDTHS = {"FN01": 22, "FN02": 12, "FN03": 7, "FN04": 23, "FN05": 23, "FN06": 31, "FN07": 25,
          "FN08": 10, "FN09": 20, "FN10": 19, "FN11": 27, "FN12": 27, "FN13": 26, "FN14": 24,
          "FN15": 52, "STARTDATE": 8, "STARTTIME": 5, "STOPDATE": 8, "STOPTIME": 5,
          "ELAPSETIME": 5}
PRINT_SEPARATOR = " ".join(["-"] * 40)
EXPORT_SEPARATOR = "-" * 65


def record_block(number, r, separator):
    def v(name):
        return (r[name] or "").ljust(WIDTHS[name])[:WIDTHS[name]]

    def pairs(*names):
        return "  ".join(LABELS[int(n[2:]) - 1] + v(n) for n in names)

    lines = ["Record Number: %4d" % number,
             "Start: %s    %s   Stop: %s    %s   ET: %s" % (
                 v("STARTDATE"), v("STARTTIME"), v("STOPDATE"), v("STOPTIME"), v("ELAPSETIME")),
             pairs("FN01", "FN02", "FN03"), pairs("FN04", "FN05"), pairs("FN06", "FN07"),
             pairs("FN08", "FN09", "FN10"), pairs("FN11", "FN12"), pairs("FN13", "FN14"),
             pairs("FN15") + "  " + LABELS[15] + ("YES" if r["FN16"] == "T" else "NO "),
             separator]
    lines += [line[:76] for line in (r["MEMOFLD"] or "").split("\r\n")]
    lines += ["", ""]
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def add_record(p, contact, memo_lines, closed):
    p.send("a")
    p.wait_for("Press <CTRL><P> memo, <CTRL><R> read, <CTRL><ENTER> or <CTRL><J> save.")
    p.send("Enter", "Enter", "Enter")
    p.type(contact)
    p.send("End")
    p.type("y" if closed else "n")
    p.send("C-p")
    p.wait_for("Press <CTRL><ENTER> or <CTRL><J> to save or, <ESC> to transfer back")
    for i, line in enumerate(memo_lines):
        if i:
            p.send("Enter")
        p.type(line)
    p.send("C-j")
    p.wait_for("Record Added. VORLAN IS NOW TOGGLED OFF!")
    p.wait_for("Press the <H> key for help.")


CUPSD = "/usr/sbin/cupsd"


def _die_with_parent():
    """In the daemon's process: end it with SIGTERM when the test's process ends."""
    ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class PrivateCupsd:
    def __init__(self):
        if not os.access(CUPSD, os.X_OK):
            raise AssertionError(CUPSD + " is not installed (tools/deps.sh test installs cups)")
        self.dir = tempfile.mkdtemp(prefix="vorcups-")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        write_files(self.dir, self.port)
        d = self.dir
        self.proc = subprocess.Popen(
            [CUPSD, "-f", "-c", os.path.join(d, "cupsd.conf"), "-s",
             os.path.join(d, "cups-files.conf")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        end = time.time() + 10
        while time.time() < end:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.5):
                    return
            except OSError:
                time.sleep(0.05)
        self.close()
        raise AssertionError("the private cupsd did not answer")

    def env(self):
        home, client = os.path.join(self.dir, "home"), os.path.join(self.dir, "client")
        os.makedirs(home, exist_ok=True)
        os.makedirs(client, exist_ok=True)
        return {"CUPS_SERVER": "127.0.0.1:%d" % self.port, "IPP_PORT": str(self.port),
                "HOME": home, "CUPS_SERVERROOT": client}

    def jobs(self, queue, count=0, timeout=20.0):
        """The bytes of the queue's jobs in job order, after waiting for count of them."""
        end = time.time() + timeout
        while True:
            found = []
            for name in os.listdir(os.path.join(self.dir, "jobs")):
                prefix, _, number = name.rpartition(".")
                if prefix == queue and number.isdigit():
                    with open(os.path.join(self.dir, "jobs", name), "rb") as f:
                        found.append((int(number), f.read()))
            if len(found) >= count or time.time() > end:
                return [data for _, data in sorted(found)]
            time.sleep(0.05)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
