"""The screen kit on real terminals: the demo program in tmux (UTF-8), and under a
pseudo-terminal in a non-UTF-8 locale and as a door, where it must send CP437 bytes."""
import os
import pty
import select
import sys
import time

from harness import Pane, binary

DEMO = binary("tests", "screen", "screen_demo")


def key_line(p):
    return p.text()[21]


def check_tmux_utf8():
    with Pane([DEMO], cols=80, rows=25) as p:
        p.wait_for("Demo")
        text = p.text()
        assert text[0].startswith("╒══"), text[0]
        assert text[0].rstrip().endswith("╕"), text[0]
        assert text[23].startswith("╘") and text[23].rstrip().endswith("╛"), text[23]
        assert text[1][18] == "•", repr(text[1])
        assert text[9].startswith("╞══════╡"), text[9]
        cells = p.cells()
        assert cells[4][9] == ("H", 0x1E), cells[4][9]
        assert cells[5][9] == ("B", 0x8C), cells[5][9]
        assert cells[0][0] == ("╒", 0x07), cells[0][0]
        for key, word in [("Up", "4800"), ("Home", "4700"), ("End", "4F00"),
                          ("PPage", "4900"), ("NPage", "5100"), ("Escape", "011B"),
                          ("Enter", "1C0D"), ("C-j", "1C0A"), ("C-p", "1910"),
                          ("C-r", "1312"), ("a", "1E61")]:
            p.send(key)
            p.wait_for("key=" + word)
        p.send("Escape", "Escape")
        assert p.wait_exit() == 0
        # The alternate screen is gone: the console lines from before and after remain.
        screen = p.screen()
        assert "screen demo" in screen and "demo done" in screen, screen
        assert "Demo" not in screen, screen


def check_cp437_terminal_in_tmux():
    """A CP437 terminal as a person sees it: luit turns the program's CP437 bytes into
    glyphs for tmux and the typed UTF-8 into CP437 (VORLAN_CHARSET says it is one)."""
    wrapper = "luit -encoding CP437 -- env LANG=C LC_ALL=C VORLAN_CHARSET=cp437"
    with Pane([DEMO], wrapper=wrapper) as p:
        p.wait_for("Demo")
        text = p.text()
        assert text[0].startswith("╒══"), text[0]
        assert text[1][18] == "∙", repr(text[1])  # the bullet's printable stand-in
        assert p.cells()[4][9] == ("H", 0x1E)
        p.type("é")
        p.wait_for("key=0082")
        p.send("Escape", "Escape")
        assert p.wait_exit() == 0


def run_on_pty(args, env, keys):
    """Runs the demo on a pseudo-terminal; returns everything it wrote as bytes."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(DEMO, [DEMO] + args, env)
    out = b""

    def read_for(seconds):
        nonlocal out
        end = time.time() + seconds
        while time.time() < end:
            r, _, _ = select.select([fd], [], [], 0.05)
            if r:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:
                    return
                if not chunk:
                    return
                out += chunk

    read_for(1.0)
    for k in keys:
        os.write(fd, k)
        read_for(0.3)
    os.write(fd, b"\x1b")
    read_for(0.2)
    os.write(fd, b"\x1b")
    read_for(1.0)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status
    return out


def check_cp437(args, locale, term="pc3"):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": term,
           "LANG": locale, "LC_ALL": locale}
    out = run_on_pty(args, env, [b"\x1b[V", b"\n", b"\x82"])
    assert b"\xd5\xcd\xcd" in out, "frame as CP437 bytes"
    assert b"\xc6\xcd\xcd" in out and b"\xb5" in out
    assert b"\xf9" in out, "bullet as its printable stand-in"
    assert b"\x07" not in out, "no bell byte for the bullet"
    for utf8_lead in (b"\xe2\x95", b"\xe2\x80"):
        assert utf8_lead not in out, "no UTF-8"
    # Only changed cells are sent, so each key word shows as its changed characters.
    for word in (b"key=4900 PgUp", b"1C0A Ctrl-Enter", b"0082 0x0082"):
        assert word in out, (word, out[-400:])
    assert b"\x1b[0;1;33;44m" in out or b"\x1b[0;93;44m" in out
    return out


def check_hangup():
    """A caller hanging up: SIGHUP, or the line simply closing, ends the program within a
    moment, with the kit's hang-up (exit code 3 from the demo)."""
    import signal
    env = {"PATH": "/usr/bin:/bin", "TERM": "ansi-bbs", "LANG": "C", "LC_ALL": "C"}
    for how in ("sighup", "sigterm", "close"):
        pid, fd = pty.fork()
        if pid == 0:
            os.execve(DEMO, [DEMO, "door"], env)
        end = time.time() + 5
        seen = b""
        while b"Demo" not in seen and time.time() < end:
            r, _, _ = select.select([fd], [], [], 0.1)
            if r:
                seen += os.read(fd, 65536)
        if how == "close":
            os.close(fd)
        else:
            os.kill(pid, signal.SIGHUP if how == "sighup" else signal.SIGTERM)
        deadline = time.time() + 3
        status = None
        while time.time() < deadline:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            time.sleep(0.05)
        else:
            os.kill(pid, signal.SIGKILL)
            raise AssertionError("demo still running 3 s after " + how)
        if how != "close":
            os.close(fd)
        ok = os.WIFEXITED(status) and os.WEXITSTATUS(status) == 3
        assert ok, (how, status)


def main():
    check_tmux_utf8()
    check_cp437_terminal_in_tmux()
    # Locally colour follows the terminal's description: "ansi" has colours (a TERM
    # without a description, such as pc3, gets attributes without colour).
    local = check_cp437([], "C", term="ansi")
    assert b"\x1b[?1049h" in local, "a local terminal gets the alternate screen"
    door = check_cp437(["door"], "C.UTF-8")  # a door writes CP437 whatever the locale
    assert b"\x1b[?1049h" not in door, "a caller's terminal has no alternate screen"
    assert b"\x1b[0;1;33;44mHello" in door, "bright as SGR 1 for ANSI-BBS terminals"
    check_hangup()
    print("screen e2e ok")


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        print("FAILED:", e, file=sys.stderr)
        raise
