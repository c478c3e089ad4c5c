#!/usr/bin/python3
"""Reads a log with two independent dBASE readers: peer_read.py DIR COUNT.

Both python3-dbfread and python3-dbf must read every record (COUNT, live and deleted)
and every memo of a live record; exit 0 when they do, 1 with the reason otherwise.
"""
import os
import sys

import dbf
import dbfread


def main(directory, count):
    path = os.path.join(directory, "VRN5.DBF")
    table = dbfread.DBF(path, encoding="cp437", char_decode_errors="strict")
    live = list(table.records)
    gone = list(table.deleted)
    if len(live) + len(gone) != count:
        print("dbfread: %d + %d records, want %d" % (len(live), len(gone), count))
        return 1
    if any(not isinstance(r["MEMOFLD"], str) for r in live):
        print("dbfread: a memo did not read")
        return 1

    t = dbf.Table(path, codepage="cp437")
    t.open(dbf.READ_ONLY)
    try:
        if len(t) != count:
            print("dbf: %d records, want %d" % (len(t), count))
            return 1
        for rec in t:
            if not dbf.is_deleted(rec):
                rec["memofld"]  # reads the memo
    finally:
        t.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2])))
