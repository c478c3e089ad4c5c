#!/usr/bin/python3
"""Checks a log written by check_shared_writer: shared_read.py DIR WRITERS COUNT.

Every writer's records 1..COUNT must be there exactly once, each with its own memo.
"""
import collections
import os
import sys

import dbfread


def main(directory, writers, count):
    table = dbfread.DBF(os.path.join(directory, "VRN5.DBF"), encoding="cp437")
    seen = collections.Counter()
    bad = 0
    for rec in table:
        writer = rec["FN01"].replace("writer ", "")
        n = rec["FN08"]
        seen[(writer, n)] += 1
        if rec["MEMOFLD"] != "writer %s record %s" % (writer, n):
            bad += 1
    want = {(str(w), str(n)) for w in range(writers) for n in range(1, count + 1)}
    missing = want - set(seen)
    twice = [k for k, v in seen.items() if v > 1]
    extra = set(seen) - want
    print("records: %d, missing %d, twice %d, unknown %d, wrong memos %d"
          % (sum(seen.values()), len(missing), len(twice), len(extra), bad))
    return 0 if not (missing or twice or extra or bad) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3])))
