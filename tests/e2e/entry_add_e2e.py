"""Adding records with vorlan in tmux, as a user would, and reading the files back with
python3-dbfread and byte by byte: one user on an empty log; then two users in shared
mode saving at the same moment."""
import datetime
import os
import re
import tempfile

from dbfread import DBF

from harness import Pane, binary, new_log, write_config as config

VORLAN = binary("vorlan", "vorlan")
KEY = "e2e secret key"


def le32(b, at):
    return int.from_bytes(b[at:at + 4], "little")


def le16(b, at):
    return int.from_bytes(b[at:at + 2], "little")


def records(path):
    return list(DBF(os.path.join(path, "VRN5.DBF"), encoding="cp437", char_decode_errors="strict"))


def minutes(hhmm):
    h, m = hhmm.split(":")
    return int(h) * 60 + int(m)


def start_vorlan(d, user):
    return Pane([VORLAN], cwd=d, env={"VRKEY": KEY, "NETNAME": user})


def fill_form(p, contact, memo_lines):
    """From the main menu: A, FN01 + "x", FN02 replaced, FN04, FN16 "y", the memo."""
    p.send("a")
    p.wait_for("Press <CTRL><P> memo, <CTRL><R> read, <CTRL><ENTER> or <CTRL><J> save.")
    p.type("x")
    p.send("Enter", "C-y")
    p.type("Closed")
    p.send("Enter", "Enter")  # past FN03, which holds the user name
    p.type(contact)
    p.send("End")
    p.type("y")
    p.send("C-p")
    p.wait_for("Press <CTRL><ENTER> or <CTRL><J> to save or, <ESC> to transfer back")
    for i, line in enumerate(memo_lines):
        if i:
            p.send("Enter")
        p.type(line)


def one_user_adds_a_record():
    with tempfile.TemporaryDirectory() as d:
        new_log(d)
        config(d)
        dbt_before = open(os.path.join(d, "VRN5.DBT"), "rb").read()
        assert le32(dbt_before, 0) == 1
        before = datetime.datetime.now()
        with start_vorlan(d, "tester") as p:
            p.wait_for("Press the <H> key for help.")
            fill_form(p, "Jane Doe", ["first memo line", "second memo line"])
            rows = p.text()
            assert rows[22][27:32] == "<ON >", rows[22]           # the Add marker
            today = {before.strftime("%m/%d/%y"), datetime.datetime.now().strftime("%m/%d/%y")}
            assert rows[1][9:17] in today, rows[1]
            assert rows[10].startswith("│ first memo line"), rows[10]
            p.send("C-j")                                        # Ctrl-Enter
            p.wait_for("Record Added. VORLAN IS NOW TOGGLED OFF!")
            p.wait_for("Press the <H> key for help.")
            p.send("Escape")
            assert p.wait_exit() == 0
        after = datetime.datetime.now()

        recs = records(d)
        assert len(recs) == 1, recs
        r = recs[0]
        assert r["FN01"] == "Generalx", r
        assert r["FN02"] == "Closed", r
        assert r["FN03"] == "tester", r
        assert r["FN04"] == "Jane Doe", r
        assert r["FN05"] == "", r
        assert r["FN16"] == "T", r
        assert r["STARTDATE"] in {before.strftime("%m/%d/%y"), after.strftime("%m/%d/%y")}, r
        assert r["STOPDATE"] in {before.strftime("%m/%d/%y"), after.strftime("%m/%d/%y")}, r
        for field in ("STARTTIME", "STOPTIME", "ELAPSETIME"):
            assert re.fullmatch(r"[0-2][0-9]:[0-5][0-9]", r[field]), (field, r)
        if before.date() == after.date():
            lo, hi = before.hour * 60 + before.minute, after.hour * 60 + after.minute
            assert lo <= minutes(r["STARTTIME"]) <= minutes(r["STOPTIME"]) <= hi, r
            assert minutes(r["ELAPSETIME"]) == minutes(r["STOPTIME"]) - minutes(r["STARTTIME"]), r
        assert r["MEMOFLD"] == "first memo line\r\nsecond memo line", repr(r["MEMOFLD"])
        # The owner's mark is a digest; the key is nowhere in the files.
        assert r["FN17"].startswith("$a2i1$") and KEY not in r["FN17"], r["FN17"]

        dbf = open(os.path.join(d, "VRN5.DBF"), "rb").read()
        dbt = open(os.path.join(d, "VRN5.DBT"), "rb").read()
        assert KEY.encode() not in dbf and KEY.encode() not in dbt
        header_length, record_length = le16(dbf, 8), le16(dbf, 10)
        assert record_length == 431
        assert le32(dbf, 4) == 1                                 # header count
        assert dbf[header_length] == ord(" ")                    # not deleted
        assert dbf[header_length + record_length:] == b"\x1a" * 5, dbf[header_length + record_length:]
        assert le32(dbt, 0) == 2                                 # NextBlock advanced
        memo_ref = dbf[header_length + record_length - 10:header_length + record_length]
        assert memo_ref == b"         1", memo_ref
        assert dbt[512:512 + 33] == b"first memo line\r\nsecond memo line"
        assert dbt[512 + 33] == 0x1A


def two_users_save_at_once():
    with tempfile.TemporaryDirectory() as d:
        new_log(d)
        config(d, modes="N")
        memos = {
            "Ann": ["ann's memo, line one", "ann's memo, line two " + "a" * 40],
            "Bob": ["bob's memo, line one", "bob's memo, line two " + "b" * 40],
        }
        with start_vorlan(d, "ann") as pa, start_vorlan(d, "bob") as pb:
            panes = {"Ann": pa, "Bob": pb}
            for p in panes.values():
                p.wait_for("Press the <H> key for help.")
            for name, p in panes.items():
                fill_form(p, name, memos[name])
            pa.send("C-j", pause=0)
            pb.send("C-j", pause=0)
            for p in panes.values():
                p.wait_for("Record Added. VORLAN IS NOW TOGGLED OFF!")
            for p in panes.values():
                p.wait_for("Press the <H> key for help.")
                p.send("Escape")
                assert p.wait_exit() == 0

        recs = records(d)
        assert len(recs) == 2, recs
        by_contact = {r["FN04"]: r for r in recs}
        assert set(by_contact) == {"Ann", "Bob"}, by_contact
        for name, r in by_contact.items():
            assert r["MEMOFLD"] == "\r\n".join(memos[name]), (name, r["MEMOFLD"])
            assert r["FN03"] == name.lower()
        dbf = open(os.path.join(d, "VRN5.DBF"), "rb").read()
        dbt = open(os.path.join(d, "VRN5.DBT"), "rb").read()
        assert le32(dbf, 4) == 2
        assert dbf[le16(dbf, 8) + 2 * 431:] == b"\x1a" * 5
        assert le32(dbt, 0) == 3                                 # one block each


one_user_adds_a_record()
two_users_save_at_once()
print("entry_add_e2e: ok")
