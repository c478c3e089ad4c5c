"""The first run, as after installing the package: `vornewlog DIR` makes the folder, the
log and a Vrn5s.CFG, and `vorlan` started in DIR reaches the main screen with no file
written by hand; Escape ends it with exit code 0. An argument a board adds (no option)
does not stop it. A folder holding a log but no Vrn5s.CFG opens through the package's
/etc/vorlan/Vrn5s.CFG (shown in a mount namespace of its own, as root). A user who may
read the log but not write it is told so (as root, run as nobody)."""
import os
import subprocess
import tempfile

from harness import SOURCE, Pane, binary, new_log

VORLAN = os.path.abspath(binary("vorlan", "vorlan"))
VORNEWLOG = os.path.abspath(binary("tools", "vornewlog"))


def first_run():
    with tempfile.TemporaryDirectory() as root:
        d = os.path.join(root, "mylog")
        made = subprocess.run([VORNEWLOG, d], capture_output=True, text=True)
        assert made.returncode == 0, made.stderr
        assert "made the folder" in made.stdout, made.stdout
        assert sorted(os.listdir(d)) == ["VRN5.DBF", "VRN5.DBT", "Vrn5s.CFG"], os.listdir(d)
        # A PATH without the program's folder: only the written configuration can serve.
        with Pane([VORLAN, "1"], cwd=d, env={"PATH": "/usr/bin:/bin"}) as p:
            p.wait_for("Press the <H> key for help.")
            rows = p.text()
            assert " Vorlan Log " in rows[0], rows[0]
            p.send("a")
            p.wait_for("Category:")
            p.send("Escape")
            p.wait_for("Save the record?")
            p.send("Enter")
            p.wait_for("Press the <H> key for help.")
            p.send("Escape")
            assert p.wait_exit() == 0
            screen = p.screen()
            assert "vorlan:" not in screen, screen  # nothing to warn about


def system_configuration():
    if os.geteuid() != 0:
        print("skipped system_configuration: needs root for a mount namespace")
        return
    with tempfile.TemporaryDirectory() as root:
        upper, work, log = (os.path.join(root, n) for n in ("upper", "work", "log"))
        os.makedirs(os.path.join(upper, "vorlan"))
        os.makedirs(work)
        with open(os.path.join(SOURCE, "docs", "examples", "local", "Vrn5s.CFG"), "rb") as src, \
                open(os.path.join(upper, "vorlan", "Vrn5s.CFG"), "wb") as dst:
            dst.write(src.read())
        new_log(log)  # no Vrn5s.CFG beside it
        # /etc as it is, with vorlan/Vrn5s.CFG laid over it, seen by this process only.
        script = os.path.join(root, "run.sh")
        with open(script, "w") as f:
            f.write("mount --make-rprivate / && mount -t overlay overlay -o "
                    "lowerdir=/etc,upperdir=%s,workdir=%s /etc || exit 99\n"
                    "cd %s && exec %s\n" % (upper, work, log, VORLAN))
        probe = subprocess.run(["unshare", "-m", "sh", "-c",
                                "mount --make-rprivate / && mount -t overlay overlay -o "
                                "lowerdir=/etc,upperdir=%s,workdir=%s /etc" % (upper, work)],
                               capture_output=True, text=True)
        if probe.returncode != 0:
            print("skipped system_configuration: no overlay mount here: " + probe.stderr.strip())
            return
        with Pane(["unshare", "-m", "sh", script], cwd=log, env={"PATH": "/usr/bin:/bin"}) as p:
            p.wait_for(" Vorlan Log ")
            p.wait_for("Press the <H> key for help.")
            p.send("Escape")
            assert p.wait_exit() == 0
        assert sorted(os.listdir(log)) == ["VRN5.DBF", "VRN5.DBT"], os.listdir(log)


def read_only_log():
    if os.geteuid() != 0:
        print("skipped read_only_log: needs root to run vorlan as another user")
        return
    with tempfile.TemporaryDirectory() as d:
        os.chmod(d, 0o755)
        subprocess.run([VORNEWLOG, d], check=True, capture_output=True)  # 0644, root's
        for n in os.listdir(d):
            os.chmod(os.path.join(d, n), 0o644)
        argv = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VORLAN]
        with Pane(argv, cwd=d, env={"HOME": "/"}) as p:
            p.wait_for("You may read this log but not write it.")
            assert " Error #5." in p.screen(), p.screen()
            assert p.wait_exit(timeout=10) == 1
            joined = "".join(p.text())
            want = "vorlan: Vrn5.DBF: you may read it but not write it (Permission denied) (error 5)"
            assert want in joined, p.screen()


if __name__ == "__main__":
    first_run()
    system_configuration()
    read_only_log()
    print("first run e2e: ok")
