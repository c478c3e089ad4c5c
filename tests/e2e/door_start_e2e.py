"""vorlan run locally in tmux: the main screen with its clock, the quick help and back,
Escape with exit code 0 and the title left on the console; a door whose DOOR.SYS is
missing names the path it tried; a log that cannot be opened (the error box, exit
code 1). A missing configuration is tested in startup_failure_e2e.py."""
import os
import tempfile
import time

from harness import Pane, binary, new_log, write_config as config

VORLAN = binary("vorlan", "vorlan")

NORMAL, HIGH, HEADER = 0x07, 0x0F, 0x70


def run_main_screen():
    with tempfile.TemporaryDirectory() as d:
        new_log(d)
        config(d)
        with Pane([VORLAN], cwd=d, env={"VRKEY": "e2e-key", "NETNAME": "tester"}) as p:
            p.wait_for("Press the <H> key for help.")
            rows = p.text()
            assert rows[0].startswith("╒") and rows[0].rstrip().endswith("╕"), rows[0]
            assert " E2E Log " in rows[0]
            assert rows[1].startswith("│ Start: 01/01/90 • 00:00  Stop: 01/01/90 • 00:00   ET: 00:00"), rows[1]
            assert rows[9] == "╞" + "═" * 27 + "< MEMO FIELD >" + "═" * 37 + "╡", rows[9]
            assert rows[20] == "╞" + "═" * 78 + "╡", rows[20]
            assert rows[22][10:60] == "[ESC] exit   Add <   >  Search <   >  Browse <   >", rows[22]
            assert rows[23].startswith("╘") and rows[23].rstrip().endswith("╛")
            cells = p.cells()
            title_col = rows[0].index(" E2E Log ")
            assert cells[0][title_col + 1] == ("E", HEADER), cells[0][title_col + 1]
            assert cells[1][2] == ("S", HIGH), cells[1][2]
            assert cells[22][11] == ("E", HIGH) and cells[22][10] == ("[", NORMAL)
            # The clock runs: its seconds change within a few seconds.
            clock = rows[1][70:78]
            deadline = time.time() + 4
            while p.text()[1][70:78] == clock:
                assert time.time() < deadline, "the clock does not run"
                time.sleep(0.2)

            p.send("h")
            p.wait_for("* * * * QUICK HELP * * * *")
            rows = p.text()
            assert rows[8] == "│   the 'ESC' key ceases any operation. If in edit, you're prompted to save.   │"
            assert rows[1][2:62].strip() == "", rows[1]     # timing line covered
            assert "Time:" in rows[1]
            p.send("x")
            p.wait_for("Press the <H> key for help.")
            rows = p.text()
            assert "QUICK HELP" not in p.screen()
            assert rows[1].startswith("│ Start:")
            p.send("Escape")
            assert p.wait_exit() == 0
            screen = p.screen()
            assert " Vorlan ver 1.08" in screen, screen
            assert "╒" not in screen, screen


def run_door_without_drop_file():
    with tempfile.TemporaryDirectory() as d:
        new_log(d)
        config(d, modes="ND", door_dir=d + "/node12/")
        with Pane([VORLAN], cwd=d) as p:
            p.wait_for("Loading stopped! The DOOR.SYS file was not found and read!")
            assert p.wait_exit() == 1
            joined = "".join(p.text())
            want = "vorlan: DOOR.SYS not read: %s/node12/DOOR.SYS: the folder %s/node12/ does not exist" % (d, d)
            assert want in joined, p.screen()


def run_unopenable_log():
    with tempfile.TemporaryDirectory() as d:
        config(d)  # no VRN5.DBF / VRN5.DBT
        with Pane([VORLAN], cwd=d) as p:
            p.wait_for("ERROR WITH DBF FILES")  # capture-pane drops trailing blanks
            screen = p.screen()
            assert " Error #2." in screen, screen
            assert "Problem Opening DBF's" in screen, screen
            assert p.wait_exit(timeout=10) == 1  # a failure, for whoever started it
            assert " Vorlan ver 1.08" in p.screen()
            assert "vorlan: Vrn5.DBF: No such file or directory (error 2)" in p.screen()


if __name__ == "__main__":
    run_main_screen()
    run_door_without_drop_file()
    run_unopenable_log()
    print("door start-up end to end: ok")
