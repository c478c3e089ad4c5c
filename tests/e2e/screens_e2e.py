"""What a user sees of the screens with the real vorlan in tmux: in LANG=C the frames
come in the terminal's line-drawing set (no code-page-437 bytes that a UTF-8 terminal
drops); leaving the search list leaves nothing of it behind; the help page and the
form's hint line name Ctrl-J; the search screen says how the text is matched."""
import os
import subprocess
import tempfile
import time

from harness import Pane, binary, write_config as config

VORLAN = binary("vorlan", "vorlan")
KEY = "e2e screens key"


def demo_log(d):
    """36 example records owned by KEY, and a configuration."""
    subprocess.run([binary("tools", "vordemolog"), d, "36"], check=True, capture_output=True,
                   env=dict(os.environ, VRKEY=KEY))
    config(d)


def terminfo(name, term):
    return subprocess.run(["tput", "-T", term, name], capture_output=True).stdout


def frames_in_lang_c():
    with tempfile.TemporaryDirectory() as d:
        demo_log(d)
        raw = os.path.join(d, "raw.out")
        # vorlan starts a moment late, so that the pane's output is piped from its first byte.
        with Pane([VORLAN], cwd=d, env={"VRKEY": KEY}, locale="C",
                  wrapper="sh -c 'sleep 1; exec \"$0\"'") as p:
            p._tmux("pipe-pane", "-o", "-t", "t", "cat > " + raw)
            term = p._tmux("show-options", "-gv", "default-terminal").strip()
            enter, leave = terminfo("smacs", term), terminfo("rmacs", term)
            assert enter and leave, term
            p.wait_for("Press the <H> key for help.")
            time.sleep(0.3)
            screen = p.text()
            with open(raw, "rb") as f:
                out = f.read()
            assert enter + b"lqqq" in out, out[:300]
            assert all(b < 0x80 for b in out), "no code-page-437 byte reaches the terminal"
            # The pane holds the frame (tmux shows line-drawing cells by their letters).
            assert screen[0].startswith("lqqq") and screen[0].rstrip().endswith("k"), screen[0]
            assert screen[1].startswith("x Start: 01/01/90 ~ 00:00"), screen[1]
            assert screen[1].rstrip().endswith("x"), screen[1]
            assert screen[9].startswith("tqqq") and "< MEMO FIELD >" in screen[9], screen[9]
            assert screen[23].startswith("mqqq"), screen[23]
            p.send("b")
            p.wait_for("BROWSE FUNCTION")
            p.wait_for("ReadRec#   1")
            p.send("Escape")
            p.wait_for("Press the <H> key for help.")
            p.send("Escape")
            assert p.wait_exit() == 0
        with open(raw, "rb") as f:
            out = f.read()
        # The line-drawing set is switched off after its last use.
        assert out.rfind(leave) > out.rfind(enter), out[-200:]


def search_list_leaves_nothing_and_ctrl_j_is_named():
    with tempfile.TemporaryDirectory() as d:
        demo_log(d)
        with Pane([VORLAN], cwd=d, env={"VRKEY": KEY}) as p:
            p.wait_for("Press the <H> key for help.")
            p.send("h")
            p.wait_for("* * * * QUICK HELP * * * *")
            assert "the 'Ctrl-Enter' key (or 'Ctrl-J') saves your work" in p.screen(), p.screen()
            p.send("Space")
            p.wait_for("Press the <H> key for help.")

            p.send("s")
            p.wait_for("SEARCH FUNCTION")
            p.wait_for("The text is found anywhere in the field, letter case ignored.")
            p.send("2")
            p.wait_for("Enter a Company:")
            p.type("harbour")
            p.send("Enter")
            p.wait_for("SEARCH LIST")
            p.wait_for("Harbour Books")
            assert "ReadRec#" in p.text()[0], p.text()[0]
            p.send("Escape")
            time.sleep(0.5)
            p.wait_for("Enter a Company:")
            screen = p.text()
            text = "\n".join(screen)
            assert "SEARCH LIST" not in text and "Harbour Books" not in text, text
            assert "ReadRec#" not in screen[0] and "TotalRec#" not in screen[0], screen[0]
            for row in range(2, 20):
                if row != 9:
                    assert screen[row].startswith("│") and screen[row].rstrip().endswith("│"), \
                        (row, screen[row])
            assert "╘" not in screen[21] and "╛" not in screen[21], screen[21]
            assert "The text is found anywhere in the field" in screen[19], screen[19]
            p.send("Escape")
            p.wait_for("Press the <H> key for help.")

            p.send("a")
            p.wait_for("Press <CTRL><P> memo, <CTRL><R> read, <CTRL><ENTER> or <CTRL><J> save.")
            p.send("C-p")
            p.wait_for("Press <CTRL><ENTER> or <CTRL><J> to save or, <ESC> to transfer back")
            p.type("saved with Ctrl-J")
            p.send("C-j")
            p.wait_for("Record Added. VORLAN IS NOW TOGGLED OFF!")
            p.wait_for("Press the <H> key for help.")
            p.send("Escape")
            assert p.wait_exit() == 0


if __name__ == "__main__":
    frames_in_lang_c()
    search_list_leaves_nothing_and_ctrl_j_is_named()
    print("ok")
