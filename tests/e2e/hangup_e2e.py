"""The line goes away, or vorlan is told to stop, wherever the user stands: at the main
menu, in a field, in the memo pad, at a prompt, and in a save that waits for another
user's lock. SIGHUP, SIGTERM and the end of standard input each end the program within
2 seconds; nothing unsaved is written, the log opens in python3-dbfread with its count
unchanged, and the terminal (still there in tmux) is given back: out of the alternate
screen, auto-wrap on, and the keyboard report modes off again."""
import fcntl
import os
import shlex
import signal
import tempfile
import time

from dbfread import DBF

from harness import Pane, binary, new_log, write_config

VORLAN = os.path.abspath(binary("vorlan", "vorlan"))
HELP = "Press the <H> key for help."
FORM = "Press <CTRL><P> memo, <CTRL><R> read, <CTRL><ENTER> or <CTRL><J> save."
PAD = "Press <CTRL><ENTER> or <CTRL><J> to save or, <ESC> to transfer back"
PROMPT = "ESCAPE FROM EDIT!"


class Run:
    """vorlan in a tmux pane, its raw output copied to a file; keys through tmux, or
    through a FIFO as its standard input (so that the input can end)."""

    def __init__(self, d, fifo_input=False):
        self.d = d
        self.raw = os.path.join(d, "raw.out")
        self.fifo = os.path.join(d, "keys.fifo") if fifo_input else None
        script = os.path.join(d, "run.sh")
        redirect = " < " + shlex.quote(self.fifo) if self.fifo else ""
        if self.fifo:
            os.mkfifo(self.fifo)
        with open(script, "w") as f:
            # A moment for the output copy to start before the first byte is written.
            f.write("sleep 0.4\nexec %s%s\n" % (shlex.quote(VORLAN), redirect))
        self.p = Pane(["sh", script], cwd=d, env={"VRKEY": "hangup key", "NETNAME": "tester"})
        self.p._tmux("pipe-pane", "-t", "t", "-o", "cat >> " + shlex.quote(self.raw))
        self.writer = os.open(self.fifo, os.O_WRONLY) if self.fifo else None
        self.pid = self._vorlan_pid()

    def _vorlan_pid(self):
        shell = int(self.p._tmux("display-message", "-p", "-t", "t", "#{pane_pid}").strip())
        end = time.time() + 10
        while time.time() < end:
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open("/proc/%s/stat" % pid) as f:
                        stat = f.read()
                except OSError:
                    continue
                # "pid (comm) state ppid ...": the pane shell's child that became vorlan
                comm = stat[stat.find("(") + 1:stat.rfind(")")]
                ppid = int(stat[stat.rfind(")") + 2:].split()[1])
                if ppid == shell and comm == "vorlan":
                    return int(pid)
            time.sleep(0.05)
        raise AssertionError("vorlan did not start")

    def key(self, name, data):
        """A key: its tmux name, or its bytes when the input is the FIFO."""
        if self.writer is not None:
            os.write(self.writer, data)
            time.sleep(0.2)  # longer than the Escape wait
        else:
            self.p.send(name)

    def type(self, text):
        if self.writer is not None:
            os.write(self.writer, text.encode())
            time.sleep(0.2)
        else:
            self.p.type(text)

    def alternate_on(self):
        return self.p._tmux("display-message", "-p", "-t", "t", "#{alternate_on}").strip()

    def raw_output(self):
        try:
            with open(self.raw, "rb") as f:
                return f.read()
        except OSError:
            return b""


def at_menu(r):
    r.p.wait_for(HELP)


def in_field(r):
    at_menu(r)
    r.key("a", b"a")
    r.p.wait_for(FORM)
    r.type("typed, never saved")


def in_memo_pad(r):
    in_field(r)
    r.key("C-p", b"\x10")
    r.p.wait_for(PAD)
    r.type("memo text, never saved")


def at_prompt(r):
    in_field(r)
    r.key("Escape", b"\x1b")
    r.p.wait_for(PROMPT)


PLACES = [("main menu", at_menu), ("field", in_field), ("memo pad", in_memo_pad),
          ("prompt", at_prompt)]


def hold_both_locks(d):
    """Another user holding the memo lock and the table lock (a stuck save)."""
    dbt = open(os.path.join(d, "VRN5.DBT"), "r+b")
    dbf = open(os.path.join(d, "VRN5.DBF"), "r+b")
    fcntl.lockf(dbt, fcntl.LOCK_EX | fcntl.LOCK_NB, 0x7FFFFFFF, 0)
    fcntl.lockf(dbf, fcntl.LOCK_EX | fcntl.LOCK_NB, 4, 4)
    return dbt, dbf


def check_ending(r, how, where):
    """Ends the program as `how` says; checks the time, the log and the terminal."""
    start = time.time()
    if how == "end of input":
        os.close(r.writer)
        r.writer = None
    else:
        os.kill(r.pid, signal.SIGHUP if how == "SIGHUP" else signal.SIGTERM)
    code = r.p.wait_exit(timeout=5)
    took = time.time() - start
    what = "%s at the %s" % (how, where)
    assert took < 2.0, "%s: ended after %.2f s" % (what, took)
    assert code == 0, "%s: exit code %s" % (what, code)

    recs = list(DBF(os.path.join(r.d, "VRN5.DBF"), encoding="cp437"))
    assert recs == [], "%s: nothing unsaved may be written: %r" % (what, recs)
    head = open(os.path.join(r.d, "VRN5.DBF"), "rb").read(8)
    assert int.from_bytes(head[4:8], "little") == 0, what
    dbt = open(os.path.join(r.d, "VRN5.DBT"), "rb").read(4)
    assert int.from_bytes(dbt, "little") == 1, "%s: no memo block taken" % what

    time.sleep(0.2)  # the output copy catches up
    assert r.alternate_on() == "0", "%s: left on the alternate screen" % what
    raw = r.raw_output()
    tail = raw[raw.rfind(b"\x1b[?1049h"):]
    assert b"\x1b[?1049l" in tail, "%s: no alternate-screen leave: %r" % (what, tail[-120:])
    assert b"\x1b[?7h" in tail, "%s: auto-wrap left off" % what
    if how != "end of input":  # key reports are only asked for on a terminal's input
        assert b"\x1b[>4;0m\x1b[<u" in tail, "%s: key report modes left on" % what
    screen = r.p.screen()
    assert "Vorlan ver 1.08" in screen and HELP not in screen, "%s:\n%s" % (what, screen)


def hang_up_everywhere():
    for how in ("SIGHUP", "SIGTERM", "end of input"):
        for where, go in PLACES:
            with tempfile.TemporaryDirectory() as d:
                new_log(d)
                write_config(d)
                r = Run(d, fifo_input=how == "end of input")
                try:
                    go(r)
                    check_ending(r, how, where)
                finally:
                    if r.writer is not None:
                        os.close(r.writer)
                    r.p.close()


def hang_up_while_a_save_waits_for_a_lock():
    for how in ("SIGTERM", "SIGHUP"):
        with tempfile.TemporaryDirectory() as d:
            new_log(d)
            write_config(d, modes="N")  # shared: the save takes both locks
            r = Run(d)
            try:
                in_field(r)
                held = hold_both_locks(d)
                r.p.send("C-j")
                time.sleep(0.8)
                assert r.p.exit_code() is None, "the save should be waiting for the locks"
                assert "Record Added" not in r.p.screen()
                check_ending(r, how, "save waiting for a lock")
                for f in held:
                    f.close()
            finally:
                r.p.close()


if __name__ == "__main__":
    hang_up_everywhere()
    hang_up_while_a_save_waits_for_a_lock()
    print("hang-up e2e: all passed")
