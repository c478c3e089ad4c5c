#!/usr/bin/python3
"""Reads a log with two independent dBASE readers and compares it with what the engine
test wrote, or writes a log with an independent writer for the engine to read.

  peer_check.py read DIR EXPECTED    every record and memo, whole, in dbfread and dbf
  peer_check.py write DIR EXPECTED   a log made by dbf, and what it holds

EXPECTED has one line per record: the delete flag ('*' or ' '), then a tab and the hex of
each field's text as stored (blank-padded), the last being the memo's text.
"""
import os
import sys

import dbf
import dbfread

FIELDS = [("FN01", 22), ("FN02", 12), ("FN03", 7), ("FN04", 23), ("FN05", 23), ("FN06", 31),
          ("FN07", 25), ("FN08", 10), ("FN09", 20), ("FN10", 19), ("FN11", 27), ("FN12", 27),
          ("FN13", 26), ("FN14", 24), ("FN15", 52), ("FN16", 1), ("FN17", 40),
          ("STARTDATE", 8), ("STARTTIME", 5), ("STOPDATE", 8), ("STOPTIME", 5),
          ("ELAPSETIME", 5)]


def load_expected(path):
    rows = []
    with open(path, "rb") as f:
        for line in f.read().split(b"\n"):
            if not line:
                continue
            parts = line.split(b"\t")
            values = [bytes.fromhex(p.decode()).decode("cp437") for p in parts[1:]]
            rows.append((parts[0] == b"*", values))
    return rows


def check(what, got, want):
    if got != want:
        print("%s: got %r, want %r" % (what, got[:200], want[:200]), file=sys.stderr)
        return False
    return True


def read(directory, expected):
    rows = load_expected(expected)
    ok = True
    data = os.path.join(directory, "VRN5.DBF")

    # dbfread: live and deleted records come separately; trailing blanks are stripped.
    table = dbfread.DBF(data, encoding="cp437", char_decode_errors="strict")
    live = list(table.records)
    gone = list(table.deleted)
    ok &= check("dbfread live count", len(live), sum(1 for d, _ in rows if not d))
    ok &= check("dbfread deleted count", len(gone), sum(1 for d, _ in rows if d))
    li = gi = 0
    for n, (deleted, values) in enumerate(rows, 1):
        rec = gone[gi] if deleted else live[li]
        gi, li = (gi + 1, li) if deleted else (gi, li + 1)
        for (name, _), want in zip(FIELDS, values):
            ok &= check("dbfread record %d %s" % (n, name), rec[name], want.rstrip(" "))
        ok &= check("dbfread record %d memo" % n, rec["MEMOFLD"], values[-1])

    # dbf: records in file order; memos end at two 0x1A bytes.
    t = dbf.Table(data, codepage="cp437")
    t.open(dbf.READ_ONLY)
    try:
        ok &= check("dbf record count", len(t), len(rows))
        for n, (rec, (deleted, values)) in enumerate(zip(t, rows), 1):
            ok &= check("dbf record %d deleted" % n, dbf.is_deleted(rec), deleted)
            for (name, _), want in zip(FIELDS, values):
                ok &= check("dbf record %d %s" % (n, name), rec[name.lower()].rstrip(" "),
                            want.rstrip(" "))
            ok &= check("dbf record %d memo" % n, rec["memofld"], values[-1])
    finally:
        t.close()
    return 0 if ok else 1


def write(directory, expected):
    spec = "; ".join("%s C(%d)" % f for f in FIELDS) + "; MEMOFLD M"
    t = dbf.Table(os.path.join(directory, "VRN5.DBF"), spec, dbf_type="db3", codepage="cp437")
    t.open(dbf.READ_WRITE)
    lines = []
    memos = ["", "one line", "line one\r\nline two\r\n", "\u00fc\u00e9\u2591\u2502" * 40,
             "x" * 510, "y" * 511, "z" * 3000, "w" * 8191]
    for i, memo in enumerate(memos, 1):
        values = []
        for k, (name, length) in enumerate(FIELDS):
            text = ("%s-%d-%d" % (name[:3], i, k) + "\u00e4" * (i % 3))[:length]
            values.append(text)
        t.append(tuple(values) + (memo,))
        stored = [v.ljust(length) for v, (_, length) in zip(values, FIELDS)]
        lines.append((i == 3, stored + [memo]))
    dbf.delete(t[2])
    t.close()
    with open(expected, "wb") as f:
        for deleted, values in lines:
            f.write(b"*" if deleted else b" ")
            for v in values:
                f.write(b"\t" + v.encode("cp437").hex().encode())
            f.write(b"\n")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("read", "write"):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit((read if sys.argv[1] == "read" else write)(sys.argv[2], sys.argv[3]))
