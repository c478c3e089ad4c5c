"""Printing with vorlan in tmux through a private cupsd: two records added, B to browse,
a move to record 2, P answered Y, and the job the queue's back end received compared with
the layout built here from the record as python3-dbfread reads it (one raw job, CR LF
line ends, code page 437 bytes); libcups is mapped into vorlan only once it prints. Then
with VORLAN_PRINTER naming a stopped queue: the same P sends nothing and says the printer
is not ready, and the memo divider on row 10 is whole again. Last, a device file that
takes no data (a FIFO whose holder reads nothing): the job is given up with a notice, and
SIGTERM during such a job ends vorlan at once."""
import os
import signal
import tempfile
import time

from dbfread import DBF

from harness import Pane, binary, new_log, write_config
from print_harness import PRINT_SEPARATOR, PrivateCupsd, add_record, record_block

VORLAN = binary("vorlan", "vorlan")
DIVIDER = "╞═══════════════════════════< MEMO FIELD >═════════════════════════════════════╡"


def browse_and_print(p, answer):
    p.send("b")
    p.wait_for("ReadRec#   1")
    p.send("Down")
    p.wait_for("ReadRec#   2")
    p.send("p")
    p.wait_for("Do you really want to print this record? [N]")
    p.send(answer)


def vorlan_pid(p):
    shell = int(p._tmux("display-message", "-p", "-t", "t", "#{pane_pid}").strip())
    with open("/proc/%d/task/%d/children" % (shell, shell)) as f:
        return int(f.read().split()[0])


def maps_cups(pid):
    with open("/proc/%d/maps" % pid) as f:
        return "libcups" in f.read()


def stuck_device(d):
    """A FIFO held open by a reader that reads nothing, its buffer full."""
    path = os.path.join(d, "lp0")
    os.mkfifo(path, 0o600)
    holder = os.open(path, os.O_RDWR | os.O_NONBLOCK)
    try:
        while True:
            os.write(holder, b"x" * 4096)
    except BlockingIOError:
        pass
    return path, holder


def main():
    with tempfile.TemporaryDirectory() as d, PrivateCupsd() as cups:
        new_log(d)
        write_config(d)
        env = {"VRKEY": "e2e key", "NETNAME": "tester", "VORLAN_PRINTER": "vortest"}
        env.update(cups.env())
        with Pane([VORLAN], cwd=d, env=env) as p:
            p.wait_for("Press the <H> key for help.")
            pid = vorlan_pid(p)
            assert not maps_cups(pid), "libcups loaded before anything was printed"
            add_record(p, "Jane Doe", ["first memo line"], True)
            add_record(p, "Jürgen Groß", ["zweite Zeile mit Umlauten: äöü", "x" * 90], False)
            browse_and_print(p, "y")
            jobs = cups.jobs("vortest", 1)
            recs = list(DBF(os.path.join(d, "VRN5.DBF"), encoding="cp437"))
            want = record_block(2, recs[1], PRINT_SEPARATOR)
            assert jobs == [want], "\n%r\n%r" % (jobs, want)
            p.wait_for(DIVIDER)  # row 10 repaired after the question
            assert "Printing failed" not in p.screen()
            assert maps_cups(pid), "libcups is loaded when the user prints"
            p.send("Escape")
            p.wait_for("Press the <H> key for help.")
            p.send("Escape")
            assert p.wait_exit() == 0

        env["VORLAN_PRINTER"] = "vorstopped"
        with Pane([VORLAN], cwd=d, env=env) as p:
            p.wait_for("Press the <H> key for help.")
            browse_and_print(p, "y")
            p.wait_for("Printer not ready: vorstopped, returning...")
            p.wait_for(DIVIDER)
            screen = p.screen()
            assert "Printing failed" not in screen, screen
            assert "ReadRec#   2" in screen, screen
            p.send("Escape")
            p.wait_for("Press the <H> key for help.")
            p.send("Escape")
            assert p.wait_exit() == 0
        assert cups.jobs("vorstopped", 0) == []
        spool = os.listdir(os.path.join(cups.dir, "spool"))
        # The one job printed is the only one cupsd ever had: none held for the stopped queue.
        assert [n for n in spool if n.startswith("c")] == ["c00001"], spool
        assert cups.jobs("vortest", 1, timeout=0) == [want]

        device, holder = stuck_device(d)
        env["VORLAN_PRINTER"] = device
        with Pane([VORLAN], cwd=d, env=env) as p:
            p.wait_for("Press the <H> key for help.")
            browse_and_print(p, "y")
            p.wait_for("Printing failed: the printer takes no data, returning...", timeout=20)
            p.wait_for(DIVIDER)
            assert "ReadRec#   2" in p.screen(), p.screen()
            p.send("p")
            p.wait_for("Do you really want to print this record? [N]")
            p.send("y")
            time.sleep(1)
            os.kill(vorlan_pid(p), signal.SIGTERM)
            start = time.time()
            p.wait_exit(timeout=5)
            assert time.time() - start < 4, "vorlan went on waiting for the printer"
        os.close(holder)


if __name__ == "__main__":
    main()
    print("print end to end: ok")
