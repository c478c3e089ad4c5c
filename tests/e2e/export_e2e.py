"""The text export with vorlan in tmux: two records added through the entry screen, then
T at the main menu, and DATALOG.TXT in the current directory compared with a layout built
here from the records as python3-dbfread reads them; then a second export from record 2
replaces the first. The export is made in the directory vorlan was started in, not the
log's. A notice tells how many records went in; a start that is not a number is refused
and asked again; a DATALOG.TXT that is a symbolic link is refused and left alone."""
import os
import tempfile
import time

from dbfread import DBF

from harness import Pane, binary, new_log, write_config
from print_harness import EXPORT_SEPARATOR, add_record, record_block

VORLAN = binary("vorlan", "vorlan")


def export(p, start=None, told=None):
    p.send("t")
    p.wait_for("Produce a text file from the entered data? [N]")
    p.send("y")
    p.wait_for("Starting after record? 1")
    if start is not None:
        p.send("BSpace")
        p.type(start)
    p.send("Enter")
    if told:
        p.wait_for(told)
    # Row 22's help line stays up throughout; the export is over when the notice is gone
    # and row 10 shows the memo divider again.
    deadline = time.time() + 10
    while ("Starting after record?" in p.screen() or "< MEMO FIELD >" not in p.screen()
           or "returning..." in p.screen()):
        assert time.time() < deadline, p.screen()
        time.sleep(0.05)


def main():
    with tempfile.TemporaryDirectory() as logdir, tempfile.TemporaryDirectory() as here:
        new_log(logdir)
        write_config(logdir)
        # The configuration names the log's directory; vorlan runs in another one.
        with open(os.path.join(logdir, "Vrn5s.CFG"), "rb") as f:
            lines = f.read().split(b"\r\n")
        lines[1] = (logdir + "/").encode()
        with open(os.path.join(here, "Vrn5s.CFG"), "wb") as f:
            f.write(b"\r\n".join(lines))
        with Pane([VORLAN], cwd=here, env={"VRKEY": "e2e key", "NETNAME": "tester"}) as p:
            p.wait_for("Press the <H> key for help.")
            add_record(p, "Jane Doe", ["first memo line", "second memo line"], True)
            add_record(p, "John Roe", ["only line"], False)
            export(p, told="2 records written to DATALOG.TXT, returning...")
            out = os.path.join(here, "DATALOG.TXT")
            recs = list(DBF(os.path.join(logdir, "VRN5.DBF"), encoding="cp437"))
            assert len(recs) == 2, recs
            want = (record_block(1, recs[0], EXPORT_SEPARATOR) +
                    record_block(2, recs[1], EXPORT_SEPARATOR))
            got = open(out, "rb").read()
            assert got == want, "\n%r\n%r" % (got, want)
            assert not os.path.exists(os.path.join(logdir, "DATALOG.TXT"))
            assert sorted(os.listdir(here)) == ["DATALOG.TXT", "Vrn5s.CFG"], os.listdir(here)
            # The notice has gone: the main menu is back as it was.
            assert "DATALOG" not in p.screen(), p.screen()

            export(p, "2", told="1 record written to DATALOG.TXT, returning...")
            assert open(out, "rb").read() == record_block(2, recs[1], EXPORT_SEPARATOR)

            # A start that is not a number: said, asked again; Esc leaves.
            p.send("t")
            p.wait_for("Produce a text file from the entered data? [N]")
            p.send("y")
            p.wait_for("Starting after record? 1")
            p.send("BSpace")
            p.type("x")
            p.send("Enter")
            p.wait_for('Not a record number: "x"')
            p.wait_for("Starting after record? x")
            p.send("Escape")
            p.wait_for("Press the <H> key for help.")
            assert open(out, "rb").read() == record_block(2, recs[1], EXPORT_SEPARATOR)

            # A link in the export's place is refused; what it points at stays.
            os.unlink(out)
            target = os.path.join(logdir, "elsewhere.txt")
            with open(target, "wb") as f:
                f.write(b"kept")
            os.symlink(target, out)
            export(p, told="DATALOG.TXT not written: it is a symbolic link")
            assert os.path.islink(out) and open(target, "rb").read() == b"kept"
            os.unlink(out)
            export(p, "2", told="1 record written to DATALOG.TXT")

            # Answering N leaves the file alone.
            p.send("t")
            p.wait_for("Produce a text file from the entered data? [N]")
            p.send("n")
            p.wait_for("Press the <H> key for help.")
            assert open(out, "rb").read() == record_block(2, recs[1], EXPORT_SEPARATOR)
            p.send("Escape")
            assert p.wait_exit() == 0


if __name__ == "__main__":
    main()
    print("export end to end: ok")
