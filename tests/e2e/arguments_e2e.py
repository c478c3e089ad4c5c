"""Unix manners of every program: an unknown option is refused with a line naming it and
the usage on standard error, exit code 2, nothing on standard output and nothing done in
the folder (no log packed, made or changed, no terminal touched); --version names the
release and, beside it, the version text the program's own screen shows, and that text
is the one on the screen."""
import os
import re
import subprocess
import tempfile

from harness import Pane, binary, new_log, write_config

PROGRAMS = {
    "vorlan": binary("vorlan", "vorlan"),
    "vorpack": binary("vorpack", "vorpack"),
    "vorcheck": binary("vorcheck", "vorcheck"),
    "vornewlog": binary("tools", "vornewlog"),
    "vordemolog": binary("tools", "vordemolog"),
}


def listing(d):
    return sorted((n, os.path.getsize(os.path.join(d, n)), os.path.getmtime(os.path.join(d, n)))
                  for n in os.listdir(d))


def unknown_options_refused():
    for name, path in PROGRAMS.items():
        for args in (["--bogus"], ["-x"], ["--bogus", "dir"]):
            with tempfile.TemporaryDirectory() as d:
                new_log(d)  # a log vorpack could pack, vorcheck check, vornewlog refuse
                write_config(d)
                before = listing(d)
                run = subprocess.run([os.path.abspath(path)] + args, cwd=d, capture_output=True,
                                     text=True, stdin=subprocess.DEVNULL, timeout=20)
                assert run.returncode == 2, (name, args, run.returncode, run.stderr)
                assert run.stdout == "", (name, args, run.stdout)
                lines = run.stderr.splitlines()
                assert lines[0] == "%s: unknown option '%s'" % (name, args[0]), (name, lines)
                assert lines[1].startswith("usage: " + name), (name, lines)
                assert "\x1b" not in run.stderr, (name, "no terminal set up")
                assert listing(d) == before, (name, args, "the folder changed")


def vorlan_ignores_a_boards_own_arguments():
    # Arguments that are no option (a node number, a drop file's path) still start the door.
    with tempfile.TemporaryDirectory() as d:
        new_log(d)
        write_config(d)
        with Pane([os.path.abspath(PROGRAMS["vorlan"]), "1", "/bbs/node1/DOOR.SYS", "-"], cwd=d) as p:
            p.wait_for("Press the <H> key for help.")
            p.send("Escape")
            assert p.wait_exit() == 0


def versions_name_the_screens_version():
    release = None
    screens = {}
    for name, path in PROGRAMS.items():
        run = subprocess.run([path, "--version"], capture_output=True, text=True)
        assert run.returncode == 0, (name, run.stderr)
        m = re.fullmatch(r"%s (\d+\.\d+\.\d+)(?: \(screens: (ver [\d.]+)\))?\n" % name, run.stdout)
        assert m, (name, run.stdout)
        release = release or m.group(1)
        assert m.group(1) == release, (name, run.stdout)
        if m.group(2):
            screens[name] = m.group(2)
    assert sorted(screens) == ["vorlan", "vorpack"], screens
    # The same text on the screens themselves.
    with tempfile.TemporaryDirectory() as d:
        new_log(d)
        write_config(d)
        with Pane([os.path.abspath(PROGRAMS["vorlan"])], cwd=d) as p:
            p.wait_for("Press the <H> key for help.")
            p.send("Escape")
            assert p.wait_exit() == 0
            assert " Vorlan %s" % screens["vorlan"] in p.screen(), p.screen()
        with Pane([os.path.abspath(PROGRAMS["vorpack"])], cwd=d) as p:
            assert p.wait_exit(timeout=20) == 0
            assert "Memo Packer %s" % screens["vorpack"] in p.screen(), p.screen()


if __name__ == "__main__":
    unknown_options_refused()
    vorlan_ignores_a_boards_own_arguments()
    versions_name_the_screens_version()
    print("arguments e2e: ok")
