"""Helpers for end-to-end tests: a private tmux server running one program in an
80x25 pane, keys sent with send-keys, the screen read back with capture-pane.

    with Pane(["/path/vorlan"], cwd=dir, env={"VRKEY": "k"}) as p:
        p.wait_for("Main Menu")
        p.send("a")          # tmux key names: "Enter", "Escape", "C-j", "Up", "PPage" ...
        text = p.text()      # list of 25 strings
        cells = p.cells()    # 25 rows of (char, pc_attribute) per column
        code = p.wait_exit() # exit code of the program
"""
import os
import re
import shlex
import subprocess
import tempfile
import time
import uuid

BUILD = os.environ.get("VOR_BUILD", "build/test")
SOURCE = os.environ.get("VOR_SOURCE", ".")


def binary(*parts):
    """Path of a built program, e.g. binary('vorlan', 'vorlan')."""
    return os.path.join(BUILD, *parts)


LABELS = ["Category:", "Status:", "Pri", "Contact:", "Company:", "Phone", "Location:",
          "RefNo", "Subject:", "Product", "Version:", "Assigned:", "Topic:",
          "Reference:", "Area:", "Follow up"]


def write_config(path, modes="", title="E2E Log", door_dir="", labels=LABELS, data_dir=""):
    """Vrn5s.CFG in path: 23 lines ended by CR LF, code page 437."""
    lines = [title, data_dir, "General", "Open", "112 007 015 012", modes, door_dir] + list(labels)
    with open(os.path.join(path, "Vrn5s.CFG"), "wb") as f:
        f.write("".join(l + "\r\n" for l in lines).encode("cp437"))


def new_log(path):
    """An empty VRN5.DBF and VRN5.DBT in path, made by vornewlog."""
    subprocess.run([binary("tools", "vornewlog"), "--no-config", path], check=True,
                   capture_output=True)


# SGR colour numbers 30-37 / 40-47 in the order black, red, green, yellow, blue,
# magenta, cyan, white, as PC colour numbers.
_SGR_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]


class Pane:
    def __init__(self, argv, cwd=None, env=None, cols=80, rows=25, locale="C.UTF-8",
                 term=None, wrapper=None):
        self.sock = "vor-" + uuid.uuid4().hex[:10]
        self.status_file = tempfile.mktemp(prefix="vor-exit-")
        full_env = {"LANG": locale, "LC_ALL": locale}
        if term:
            full_env["TERM"] = term
        full_env.update(env or {})
        exports = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in full_env.items())
        cmd = " ".join(shlex.quote(a) for a in argv)
        if wrapper:
            cmd = wrapper + " " + cmd
        # The shell records the exit code, then keeps the pane open so the last screen
        # can still be captured.
        inner = "cd %s; env %s %s; echo $? > %s; sleep 600" % (
            shlex.quote(cwd or os.getcwd()), exports, cmd, shlex.quote(self.status_file))
        self._tmux("new-session", "-d", "-x", str(cols), "-y", str(rows), "-s", "t",
                   "sh", "-c", inner)
        self._tmux("set-option", "-g", "status", "off")

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.sock, "-f", "/dev/null"] + list(args),
                              check=check, capture_output=True, text=True,
                              errors="replace").stdout

    def send(self, *keys, literal=False, pause=0.15):
        for k in keys:
            if literal:
                self._tmux("send-keys", "-t", "t", "-l", k)
            else:
                self._tmux("send-keys", "-t", "t", k)
            time.sleep(pause)

    def type(self, text, pause=0.15):
        self.send(text, literal=True, pause=pause)

    def text(self):
        out = self._tmux("capture-pane", "-p", "-t", "t")
        lines = out.split("\n")
        return (lines + [""] * 25)[:25]

    def screen(self):
        return "\n".join(self.text())

    def wait_for(self, needle, timeout=10.0):
        end = time.time() + timeout
        while time.time() < end:
            if needle in self.screen():
                return True
            time.sleep(0.1)
        raise AssertionError("timed out waiting for %r; screen was:\n%s" % (needle, self.screen()))

    def cells(self):
        """Rows of (char, attribute) pairs, attribute as background*16 + foreground
        (+128 for blink), decoded from capture-pane -e."""
        out = self._tmux("capture-pane", "-p", "-e", "-t", "t")
        rows = []
        for line in out.split("\n"):
            rows.append(_decode_sgr_line(line))
        return rows

    def exit_code(self):
        try:
            with open(self.status_file) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def wait_exit(self, timeout=10.0):
        end = time.time() + timeout
        while time.time() < end:
            code = self.exit_code()
            if code is not None:
                return code
            time.sleep(0.1)
        raise AssertionError("program did not end; screen was:\n" + self.screen())

    def close(self):
        self._tmux("kill-server", check=False)
        try:
            os.unlink(self.status_file)
        except OSError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _decode_sgr_line(line):
    fg, bg, bold, blink = 7, 0, False, False
    cells = []
    for m in re.finditer(r"\x1b\[([0-9;]*)m|([^\x1b])", line):
        if m.group(2) is not None:
            attr = bg * 16 + (fg + (8 if bold and fg < 8 else 0)) + (128 if blink else 0)
            cells.append((m.group(2), attr))
            continue
        params = [int(p) if p else 0 for p in m.group(1).split(";")] if m.group(1) else [0]
        i = 0
        while i < len(params):
            p = params[i]
            if p == 0:
                fg, bg, bold, blink = 7, 0, False, False
            elif p == 1:
                bold = True
            elif p == 22:
                bold = False
            elif p == 5:
                blink = True
            elif p == 25:
                blink = False
            elif 30 <= p <= 37:
                fg = _SGR_TO_PC[p - 30]
            elif p == 39:
                fg = 7
            elif 40 <= p <= 47:
                bg = _SGR_TO_PC[p - 40]
            elif p == 49:
                bg = 0
            elif 90 <= p <= 97:
                fg = _SGR_TO_PC[p - 90] + 8
            elif 100 <= p <= 107:
                bg = _SGR_TO_PC[p - 100]
            elif p in (38, 48) and i + 2 < len(params) and params[i + 1] == 5:
                n = params[i + 2]
                col = _SGR_TO_PC[n % 8] + (8 if n >= 8 else 0) if n < 16 else 7
                if p == 38:
                    fg = col
                else:
                    bg = col % 8
                i += 2
            i += 1
    return cells
