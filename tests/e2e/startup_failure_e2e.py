"""Start-up in tmux when something is wrong with the files: a log that cannot be opened
ends with exit code 1 and one lasting line on standard error after the terminal is back
(a missing data folder named as such); no configuration anywhere names Vrn5s.CFG and the
folders looked in; a mode line that names no mode is said and the run goes on; a data
folder deeper than 30 characters works; a FIFO named Vrn5s.CFG or DOOR.SYS is not waited
on; a configuration with CR-only line ends reads as it was meant."""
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


def missing_data_folder():
    with tempfile.TemporaryDirectory() as d:
        write_config(d, data_dir="nolog/")
        with Pane([VORLAN], cwd=d) as p:
            assert p.wait_exit(timeout=10) == 1
            screen = p.screen()
            assert "vorlan: nolog/Vrn5.DBF: the folder nolog/ does not exist (error 3)" in screen, screen


def no_configuration_anywhere():
    if os.path.exists("/etc/vorlan/Vrn5s.CFG"):
        print("skipped no_configuration_anywhere: /etc/vorlan/Vrn5s.CFG exists on this machine")
        return
    with tempfile.TemporaryDirectory() as d:
        new_log(d)
        with Pane([VORLAN], cwd=d, env={"PATH": "/usr/bin:/bin"}) as p:
            p.wait_for("Loading Stopped!  The VRN5.CFG file was not found and read.")
            assert p.wait_exit() == 1
            line = "vorlan: Vrn5s.CFG not found; looked in %s (current folder, any letter case), " \
                   "%s, /usr/bin, /bin, /etc/vorlan" % (os.path.realpath(d), os.path.dirname(VORLAN))
            # The line may wrap at 80 columns: compare without the row breaks.
            joined = "".join(r.rstrip("\n") for r in p.text())
            assert line in joined, (line, p.screen())
            assert "Vorlan ver" not in p.screen()  # the session never started


def mode_line_naming_no_mode():
    with tempfile.TemporaryDirectory() as d:
        new_log(d)
        write_config(d, modes="DN")
        with Pane([VORLAN], cwd=d) as p:
            p.wait_for('Line 6 of Vrn5s.CFG, "DN", names no mode: running local, single user.')
            p.wait_for("Press the <H> key for help.")  # after the notice: the local screen
            p.send("Escape")
            assert p.wait_exit() == 0
            joined = "".join(p.text())
            assert 'Vrn5s.CFG: line 6, "DN", names no mode' in joined, p.screen()


def deep_data_folder():
    with tempfile.TemporaryDirectory() as d:
        deep = os.path.join(d, "srv", "bbs", "nodes", "node12", "a-rather-long-folder-name")
        os.makedirs(deep)
        new_log(deep)
        write_config(d, data_dir=deep + "/", title="Deep Log")
        with Pane([VORLAN], cwd=d) as p:
            p.wait_for(" Deep Log ")
            p.wait_for("Press the <H> key for help.")
            p.send("Escape")
            assert p.wait_exit() == 0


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
    missing_data_folder()
    no_configuration_anywhere()
    mode_line_naming_no_mode()
    deep_data_folder()
    fifo_start_files()
    cr_only_configuration()
    print("start-up failure e2e: all passed")
