"""The first run, as after installing the package: `vornewlog DIR` makes the folder, the
log and a Vrn5s.CFG, and `vorlan` started in DIR reaches the main screen with no file
written by hand; Escape ends it with exit code 0. An argument a board adds (no option)
does not stop it."""
import os
import subprocess
import tempfile

from harness import Pane, binary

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


if __name__ == "__main__":
    first_run()
    print("first run e2e: ok")
