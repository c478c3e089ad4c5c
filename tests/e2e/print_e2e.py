"""Printing with vorlan in tmux through a private cupsd: two records added, B to browse,
a move to record 2, P answered Y, and the job the queue's back end received compared with
the layout built here from the record as python3-dbfread reads it (one raw job, CR LF
line ends, code page 437 bytes). Then with VORLAN_PRINTER naming a stopped queue: the
same P sends nothing and shows nothing, and the memo divider on row 10 is whole again."""
import os
import tempfile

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


def main():
    with tempfile.TemporaryDirectory() as d, PrivateCupsd() as cups:
        new_log(d)
        write_config(d)
        env = {"VRKEY": "e2e key", "NETNAME": "tester", "VORLAN_PRINTER": "vortest"}
        env.update(cups.env())
        with Pane([VORLAN], cwd=d, env=env) as p:
            p.wait_for("Press the <H> key for help.")
            add_record(p, "Jane Doe", ["first memo line"], True)
            add_record(p, "Jürgen Groß", ["zweite Zeile mit Umlauten: äöü", "x" * 90], False)
            browse_and_print(p, "y")
            jobs = cups.jobs("vortest", 1)
            recs = list(DBF(os.path.join(d, "VRN5.DBF"), encoding="cp437"))
            want = record_block(2, recs[1], PRINT_SEPARATOR)
            assert jobs == [want], "\n%r\n%r" % (jobs, want)
            p.wait_for(DIVIDER)  # row 10 repaired after the question
            assert "Printing failed" not in p.screen()
            p.send("Escape")
            p.wait_for("Press the <H> key for help.")
            p.send("Escape")
            assert p.wait_exit() == 0

        env["VORLAN_PRINTER"] = "vorstopped"
        with Pane([VORLAN], cwd=d, env=env) as p:
            p.wait_for("Press the <H> key for help.")
            browse_and_print(p, "y")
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


if __name__ == "__main__":
    main()
    print("print end to end: ok")
