"""Start-up in tmux when something is wrong with the files: a log that cannot be opened
ends with exit code 1 and one lasting line on standard error after the terminal is back;
a FIFO named Vrn5s.CFG or DOOR.SYS is not waited on; a configuration with CR-only line
ends reads as it was meant."""
import os
import tempfile
import time

from harness import LABELS, Pane, binary, new_log, write_config

VORLAN = os.path.abspath(binary("vorlan", "vorlan"))


def log_that_cannot_be_opened():
    with tempfile.TemporaryDirectory() as d:
        write_config(d)  # the data directory "" is the current one, which holds no log
        with Pane([VORLAN], cwd=d, env={"VRKEY": "k"}) as p:
            p.wait_for("Problem Opening DBF's")
            code = p.wait_exit(timeout=10)
            assert code == 1, code
            screen = p.screen()
            assert "vorlan: Vrn5.DBF: No such file or directory (error 2)" in screen, screen
            assert "ERROR WITH DBF FILES" not in screen, "the line stays on the normal screen"
            assert p._tmux("display-message", "-p", "-t", "t", "#{alternate_on}").strip() == "0"


def fifo_start_files():
    for name, modes in (("Vrn5s.CFG", None), ("DOOR.SYS", "D")):
        with tempfile.TemporaryDirectory() as d:
            new_log(d)
            if modes:
                write_config(d, modes=modes, door_dir=d + "/")
            os.mkfifo(os.path.join(d, name))
            start = time.time()
            with Pane([VORLAN], cwd=d) as p:
                code = p.wait_exit(timeout=5)
                assert code == 1, (name, code)
                assert time.time() - start < 3, name
                assert "was not found and read" in p.screen(), p.screen()


def cr_only_configuration():
    with tempfile.TemporaryDirectory() as d:
        new_log(d)
        lines = ["CR Log", "", "General", "Open", "112 007 015 012", "", ""] + LABELS
        with open(os.path.join(d, "Vrn5s.CFG"), "wb") as f:
            f.write("".join(l + "\r" for l in lines).encode("cp437"))
        with Pane([VORLAN], cwd=d) as p:
            p.wait_for(" CR Log ")
            p.send("a")
            p.wait_for("Category:")  # the first label, whole
            p.send("Escape")
            p.wait_for("Save the record?")
            p.send("Enter")
            p.wait_for("Press the <H> key for help.")
            p.send("Escape")
            assert p.wait_exit() == 0


if __name__ == "__main__":
    log_that_cannot_be_opened()
    fifo_start_files()
    cr_only_configuration()
    print("start-up failure e2e: all passed")
