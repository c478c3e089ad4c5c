"""The text export with vorlan in tmux: two records added through the entry screen, then
T at the main menu, and DATALOG.TXT in the current directory compared with a layout built
here from the records as python3-dbfread reads them; then a second export from record 2
replaces the first. The export is made in the directory vorlan was started in, not the
log's."""
import os
import tempfile

from dbfread import DBF

from harness import LABELS, Pane, binary, new_log, write_config

VORLAN = binary("door", "vorlan")
WIDTHS = {"FN01": 22, "FN02": 12, "FN03": 7, "FN04": 23, "FN05": 23, "FN06": 31, "FN07": 25,
          "FN08": 10, "FN09": 20, "FN10": 19, "FN11": 27, "FN12": 27, "FN13": 26, "FN14": 24,
          "FN15": 52, "STARTDATE": 8, "STARTTIME": 5, "STOPDATE": 8, "STOPTIME": 5,
          "ELAPSETIME": 5}


def block(number, r):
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
             "-" * 65]
    lines += [line[:76] for line in (r["MEMOFLD"] or "").split("\r\n")]
    lines += ["", ""]
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def add_record(p, contact, memo_lines, closed):
    p.send("a")
    p.wait_for("Press <CTRL><P> for memo, <CTRL><R> for read, <CTRL><ENTER> for save.")
    p.send("Enter", "Enter", "Enter")
    p.type(contact)
    p.send("End")
    p.type("y" if closed else "n")
    p.send("C-p")
    p.wait_for("Press <CTRL><ENTER> to save or, <ESC> to transfer back")
    for i, line in enumerate(memo_lines):
        if i:
            p.send("Enter")
        p.type(line)
    p.send("C-j")
    p.wait_for("Record Added. VORLAN IS NOW TOGGLED OFF!")
    p.wait_for("Press the <H> key for help.")


def export(p, start=None):
    p.send("t")
    p.wait_for("Produce a text file from the entered data? [N]")
    p.send("y")
    p.wait_for("Starting after record? 1")
    if start is not None:
        p.send("BSpace")
        p.type(start)
    p.send("Enter")
    p.wait_for("Press the <H> key for help.")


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
            export(p)
            out = os.path.join(here, "DATALOG.TXT")
            recs = list(DBF(os.path.join(logdir, "VRN5.DBF"), encoding="cp437"))
            assert len(recs) == 2, recs
            want = block(1, recs[0]) + block(2, recs[1])
            got = open(out, "rb").read()
            assert got == want, "\n%r\n%r" % (got, want)
            assert not os.path.exists(os.path.join(logdir, "DATALOG.TXT"))
            assert sorted(os.listdir(here)) == ["DATALOG.TXT", "Vrn5s.CFG"], os.listdir(here)
            # Nothing tells that it is done: the main menu is back as it was.
            assert "DATALOG" not in p.screen(), p.screen()

            export(p, "2")
            assert open(out, "rb").read() == block(2, recs[1])

            # Answering N leaves the file alone.
            p.send("t")
            p.wait_for("Produce a text file from the entered data? [N]")
            p.send("n")
            p.wait_for("Press the <H> key for help.")
            assert open(out, "rb").read() == block(2, recs[1])
            p.send("Escape")
            assert p.wait_exit() == 0


if __name__ == "__main__":
    main()
    print("export end to end: ok")
