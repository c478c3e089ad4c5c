"""The folder of a private cupsd, written in one place for the C++ print tests
(tests/vorlan/print/private_cupsd.h runs this file) and the end-to-end scripts (print_harness):

    cupsd_files.py DIR PORT

makes DIR's spool, cache, log and job folders, cupsd.conf listening on 127.0.0.1:PORT
only, cups-files.conf keeping every path inside DIR, and three raw queues whose back end
(run by this Python) copies each job's bytes to DIR/jobs/<queue>.<job-id>:
vortest (idle, accepting, the default), vorstopped (stopped), vorreject (not accepting).
"""
import os
import stat
import sys

QUEUES = [("vortest", "Idle", "Yes", True), ("vorstopped", "Stopped", "Yes", False),
          ("vorreject", "Idle", "No", False)]

BACKEND = """#!%s
import os, sys
if len(sys.argv) == 1:
    print('direct vorcapture "Unknown" "Job capture"')
    sys.exit(0)
path = os.environ["DEVICE_URI"].split(":", 1)[1]
if len(sys.argv) > 6:
    with open(sys.argv[6], "rb") as f:
        data = f.read()
else:
    data = sys.stdin.buffer.read()
out = "%%s.%%s" %% (path, sys.argv[1])
with open(out + ".part", "wb") as f:
    f.write(data)
os.rename(out + ".part", out)
"""


def write_files(d, port):
    for sub in ("bin/backend", "spool/temp", "log", "cache", "state", "jobs"):
        os.makedirs(os.path.join(d, sub))
    # cupsd runs its back ends through its own helper programs.
    os.symlink("/usr/lib/cups/daemon", os.path.join(d, "bin/daemon"))
    backend = os.path.join(d, "bin/backend/vorcapture")
    with open(backend, "w") as f:
        f.write(BACKEND % sys.executable)
    # Not executable by others: cupsd run as root then runs it as root too.
    os.chmod(backend, stat.S_IRWXU)
    with open(os.path.join(d, "cupsd.conf"), "w") as f:
        f.write("Listen 127.0.0.1:%d\nLogLevel info\nBrowsing No\nWebInterface No\n"
                "DefaultAuthType None\n<Location />\n  Order Allow,Deny\n  Allow all\n"
                "</Location>\n<Policy default>\n  <Limit All>\n    Order Deny,Allow\n"
                "  </Limit>\n</Policy>\n" % port)
    with open(os.path.join(d, "cups-files.conf"), "w") as f:
        f.write("".join("%s %s\n" % kv for kv in [
            ("ServerRoot", d), ("RequestRoot", d + "/spool"), ("TempDir", d + "/spool/temp"),
            ("ServerBin", d + "/bin"), ("CacheDir", d + "/cache"), ("StateDir", d + "/state"),
            ("AccessLog", d + "/log/access_log"), ("ErrorLog", d + "/log/error_log"),
            ("PageLog", d + "/log/page_log"), ("Printcap", d + "/printcap"),
            ("FileDevice", "No")]))
    with open(os.path.join(d, "printers.conf"), "w") as f:
        for name, state, accepting, default in QUEUES:
            f.write("<%s %s>\nInfo %s\nDeviceURI vorcapture:%s/jobs/%s\nState %s\nType 4\n"
                    "Accepting %s\nShared No\n</Printer>\n" % (
                        "DefaultPrinter" if default else "Printer", name, name, d, name,
                        state, accepting))


if __name__ == "__main__":
    write_files(sys.argv[1], int(sys.argv[2]))
