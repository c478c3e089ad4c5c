"""Browse, search, delete and revise with the real vorlan in tmux, the files read back
with python3-dbfread and byte by byte: browse to a record and revise it and its memo;
search, pick a hit and delete it (only its delete flag byte changes); two users in shared
mode revising the same record, where the second save is refused."""
import os
import tempfile

from dbfread import DBF

from harness import Pane, binary, new_log, write_config as config

VORLAN = binary("vorlan", "vorlan")
KEY = "e2e browse key"
CONTACTS = ["Alpha one", "Bravo two", "Charlie three"]


def records(path):
    return list(DBF(os.path.join(path, "VRN5.DBF"), encoding="cp437", char_decode_errors="strict"))


def start_vorlan(d, user="tester"):
    p = Pane([VORLAN], cwd=d, env={"VRKEY": KEY, "NETNAME": user})
    p.wait_for("Press the <H> key for help.")
    return p


def add_record(p, contact, memo):
    p.send("a")
    p.wait_for("Press <CTRL><P> memo, <CTRL><R> read, <CTRL><ENTER> or <CTRL><J> save.")
    p.send("Enter", "Enter", "Enter")  # FN01..FN03 as preset
    p.type(contact)
    p.send("C-p")
    p.wait_for("Press <CTRL><ENTER> or <CTRL><J> to save or, <ESC> to transfer back")
    p.type(memo)
    p.send("C-j")
    p.wait_for("Record Added. VORLAN IS NOW TOGGLED OFF!")
    p.wait_for("Press the <H> key for help.")


def make_log(d, modes=""):
    new_log(d)
    config(d, modes=modes)
    with start_vorlan(d) as p:
        for i, contact in enumerate(CONTACTS):
            add_record(p, contact, "memo %d" % (i + 1))
        p.send("Escape")
        assert p.wait_exit() == 0


def revise_from_browse(p, new_fn01, memo_more):
    """From the main menu: B, Down to record 2, Enter, FN01 replaced, the memo extended,
    saved with R."""
    p.send("b")
    p.wait_for("BROWSE FUNCTION")
    p.wait_for(CONTACTS[0])
    p.send("Down")
    p.wait_for(CONTACTS[1])
    screen = p.text()
    assert "ReadRec#   2" in screen[0], screen[0]
    assert "memo 2" in screen[10], screen[10]
    p.send("Enter")
    p.wait_for("changing from BROWSE to EDIT mode, returning...")
    p.wait_for("Press <CTRL><P> memo, <CTRL><R> read, <CTRL><ENTER> or <CTRL><J> save.")
    p.send("C-y")
    p.type(new_fn01)
    p.send("C-p")
    p.wait_for("Press <CTRL><ENTER> or <CTRL><J> to save or, <ESC> to transfer back")
    p.type(memo_more)
    p.send("C-j")
    p.wait_for("Press <R> for Re-Write or <N> for New:")


def browse_and_revise():
    with tempfile.TemporaryDirectory() as d:
        make_log(d)
        before = records(d)
        with start_vorlan(d) as p:
            revise_from_browse(p, "Revised", " and more")
            p.send("r")
            p.wait_for("Log Record revised. VORLAN IS NOW TOGGLED OFF!")
            p.wait_for("Press the <H> key for help.")
            p.send("Escape")
            assert p.wait_exit() == 0
        after = records(d)
        assert len(after) == 3, after
        assert after[1]["FN01"] == "Revised", after[1]
        assert after[1]["FN04"] == CONTACTS[1], after[1]
        assert after[1]["MEMOFLD"] == "memo 2 and more", repr(after[1]["MEMOFLD"])
        assert after[1]["STARTTIME"] == before[1]["STARTTIME"], after[1]
        for i in (0, 2):
            assert after[i] == before[i], (after[i], before[i])


def search_and_delete():
    with tempfile.TemporaryDirectory() as d:
        make_log(d)
        path = os.path.join(d, "VRN5.DBF")
        before = open(path, "rb").read()
        with start_vorlan(d) as p:
            p.send("s")
            p.wait_for("SEARCH FUNCTION")
            p.send("1")
            p.wait_for("Enter a Contact:")
            p.type("CHARLIE")
            p.send("Enter")
            p.wait_for("SEARCH LIST")
            screen = p.text()
            assert screen[6].startswith("│ Charlie three"), screen[6]
            assert "ReadRec#   3" in screen[0], screen[0]
            p.send("d")
            p.wait_for("Do you really want to DELETE the record? [N]")
            p.send("y")
            p.wait_for("MARKING THE RECORD AS 'DELETED'.")
            p.wait_for("Enter a Contact:")          # the same field asked again
            p.type("charlie")
            p.send("Enter")
            p.wait_for("No matches were found!")
            p.wait_for("Enter a Contact:")
            p.send("Escape")
            p.wait_for("Press the <H> key for help.")
            p.send("Escape")
            assert p.wait_exit() == 0
        after = open(path, "rb").read()
        assert len(after) == len(before)
        header_length = int.from_bytes(before[8:10], "little")
        flag = header_length + 2 * 431
        diffs = [i for i in range(len(before)) if before[i] != after[i]]
        assert diffs == [flag], diffs
        assert after[flag] == ord("*")
        assert [r["FN04"] for r in records(d)] == CONTACTS[:2]  # dbfread skips deleted


def two_users_second_save_refused():
    with tempfile.TemporaryDirectory() as d:
        make_log(d, modes="N")
        with start_vorlan(d, "ann") as pa, start_vorlan(d, "bob") as pb:
            revise_from_browse(pa, "Ann's", " by ann")
            revise_from_browse(pb, "Bob's", " by bob")
            pa.send("r")
            pa.wait_for("Log Record revised. VORLAN IS NOW TOGGLED OFF!")
            pb.send("r")
            pb.wait_for("Values Not Saved! Someone Changed Your Record!")
            assert " Error #0." in pb.screen(), pb.screen()
            for p in (pa, pb):
                p.wait_for("Press the <H> key for help.", timeout=15)
                p.send("Escape")
                assert p.wait_exit() == 0
        recs = records(d)
        assert len(recs) == 3
        assert recs[1]["FN01"] == "Ann's", recs[1]
        assert recs[1]["MEMOFLD"] == "memo 2 by ann", repr(recs[1]["MEMOFLD"])


browse_and_revise()
search_and_delete()
two_users_second_save_refused()
print("browse_search_e2e: ok")
