"""The Windows console layer, run under wine in a tmux pane: the dialogue's
line editor on console input events, the echo in the screen buffer (wrapping
included), the wait for a key and Ctrl+C. Wine does not map the Home and End
keys that tmux sends, so their bytes go as ESC [ H and ESC [ F."""

import os
import shlex
import shutil
import subprocess
import time
import unittest

from zemtest import EMULATOR, EMULATOR_ATTEMPTS, FINISHED, SiteTest, page

HOME = ("-H", "1b", "5b", "48")
END = ("-H", "1b", "5b", "46")
PATIENCE = 60  # a stuck program fails the test instead of hanging it


class Pane:
    """zem started in a detached tmux pane of its own tmux server."""

    def __init__(self, site, width=80, height=24):
        self.socket = "zem-e2e-%d-%d" % (os.getpid(), id(self))
        self.status_path = site.path("status.txt")
        # The shell outlives a Ctrl+C (a trap, unlike an ignored signal, is not
        # passed on to the program) to record how the program ended.
        command = "trap : INT; " + " ".join(shlex.quote(part) for part in [*EMULATOR, site.program])
        command += "; echo $? > " + shlex.quote(self.status_path)
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), "sh", "-c", command,
                  cwd=site.dir)
        self.tmux("set-option", "-g", "remain-on-exit", "on")  # the last screen stays readable

    def tmux(self, *arguments, cwd=None):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *arguments],
                              cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                              check=True).stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)

    def type(self, text):
        self.tmux("send-keys", "-l", text)

    def keys(self, *names):
        self.tmux("send-keys", *names)

    def screen(self):
        return self.tmux("capture-pane", "-p").decode("utf-8").rstrip("\n").split("\n")

    def status(self):
        if not os.path.exists(self.status_path):
            return None
        with open(self.status_path) as handle:
            text = handle.read().strip()
        return int(text) if text else None

    def wait_for(self, check, what, patience=PATIENCE):
        deadline = time.monotonic() + patience
        while time.monotonic() < deadline:
            if check():
                return
            time.sleep(0.05)
        raise AssertionError("gave up waiting for %s; screen:\n%s" % (what, "\n".join(self.screen())))

    def wait_for_line(self, line):
        self.wait_for(lambda: line in self.screen(), repr(line))

    def shows_something(self):
        try:
            return any(line.strip() for line in self.screen())
        except subprocess.CalledProcessError:  # the session has ended
            return False

    def prompts(self):
        return [line for line in self.screen() if line.startswith("?")]


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class ConsoleTest(SiteTest):
    """zem in a pane of WIDTH by HEIGHT cells, at its first question."""

    WIDTH, HEIGHT = 80, 24

    def setUp(self):
        super().setUp()
        self.site.write("in.txt", b"Hello world\r\n")
        # Wine now and then loses a program as it starts, before its first
        # byte (see zemtest.EMULATOR_ATTEMPTS): the pane then ends at once
        # (tmux cannot make the session) or stays blank. Only that is started
        # again; a program that wrote anything is the one tested.
        for attempt in range(EMULATOR_ATTEMPTS):
            last = attempt == EMULATOR_ATTEMPTS - 1
            if os.path.exists(self.site.path("status.txt")):
                os.remove(self.site.path("status.txt"))  # the lost attempt's
            try:
                self.pane = Pane(self.site, self.WIDTH, self.HEIGHT)
            except subprocess.CalledProcessError:
                if last:
                    raise
                continue
            self.addCleanup(self.pane.close)
            try:
                self.pane.wait_for(lambda: len(self.pane.prompts()) == 1, "the first question",
                                   PATIENCE if last else PATIENCE // 3)
                return
            except (AssertionError, subprocess.CalledProcessError):
                if last or self.pane.shows_something():
                    raise
            self.pane.close()

    def answer(self, count, *steps):
        """Runs the steps (text to type, or key names) for the answer shown after
        the `count`-th "?" marker, then Enter."""
        for step in steps:
            if isinstance(step, tuple):
                self.pane.keys(*step)
            else:
                self.pane.type(step)
        self.pane.keys("Enter")
        self.pane.wait_for(lambda: len(self.pane.prompts()) > count, "question %d" % (count + 1))


class WindowsConsole(ConsoleTest):
    def test_dialogue_with_editing_keys(self):
        pane = self.pane
        self.answer(1, "n.txt", HOME, "xi", ("Left",), ("BSpace",), END)
        self.answer(2, "T\u00efitle", HOME, ("Right", "Right"), ("DC",))
        pane.type("wrong")
        pane.wait_for(lambda: pane.prompts()[-1] == "? wrong", "the echo")
        pane.keys("Escape")
        pane.wait_for(lambda: pane.prompts()[-1] == "?", "the cleared answer")
        self.answer(3, "Ann")
        self.answer(4, "ab", ("Tab",), "c" + "x" * 90, HOME, "Z")
        self.answer(5, "n")
        pane.type("out.html")
        pane.keys("Enter")
        pane.wait_for_line(FINISHED.decode().rstrip())
        self.assertIsNone(pane.status(), "the program must wait for a key")

        screen = pane.screen()
        long_answer = "? Zab      c" + "x" * 90
        self.assertEqual(pane.prompts()[:4], ["? in.txt", "? T\u00eftle", "? Ann", long_answer[:80]])
        self.assertIn(long_answer[80:], screen)  # wrapped onto the next row
        self.assertEqual(self.site.read("out.html"),
                         page(b"T\xc3\xaftle", b"Ann", b"Zab      c" + b"x" * 90,
                              b"<p>Hello world\r\n"))

        pane.keys("k")
        pane.wait_for(lambda: pane.status() is not None, "the end of the program")
        self.assertEqual(pane.status(), 0)

    def test_key_pressed_during_the_conversion_ends_the_wait(self):
        for count, text in enumerate(["in.txt", "T", "", "", ""], start=1):
            self.answer(count, *([text] if text else []))
        self.pane.type("out.html")
        self.pane.keys("Enter", "k")
        self.pane.wait_for(lambda: self.pane.status() is not None, "the end of the program")
        self.assertEqual(self.pane.status(), 0)
        self.assertEqual(self.site.read("out.html"), page(b"T", body=b"<p>Hello world\r\n"))

    def test_ctrl_c_ends_the_program_at_once(self):
        self.pane.type("in.txt")
        self.pane.wait_for(lambda: self.pane.prompts() == ["? in.txt"], "the echo")
        self.pane.keys("C-c")
        self.pane.wait_for(lambda: self.pane.status() is not None, "the end of the program")
        self.assertNotIn("Good, good.  Do you have a preferred title for your article?",
                         self.pane.screen())


class SmallWindowsConsole(ConsoleTest):
    """A console of 30 by 8 cells: long answers wrap, and the screen scrolls
    under the echo."""

    WIDTH, HEIGHT = 30, 8

    def next_question(self):
        self.pane.keys("Enter")
        self.pane.wait_for(lambda: self.pane.screen()[-1] == "?", "the next question")

    def test_long_answer_wraps_and_scrolls(self):
        pane = self.pane
        pane.type("in.txt")
        self.next_question()
        # Four rows from the sixth of eight on: the screen scrolls by one.
        pane.type("b" * 100)
        pane.keys(*HOME)
        pane.type("T")
        rows = ["? T" + "b" * 27, "b" * 30, "b" * 30, "b" * 13]
        pane.wait_for(lambda: pane.screen()[-4:] == rows, "the wrapped echo at the bottom")
        for _ in range(4):
            self.next_question()
        pane.type("out.html")
        pane.keys("Enter", "k")
        pane.wait_for(lambda: pane.status() is not None, "the end of the program")
        self.assertEqual(pane.status(), 0)
        self.assertEqual(self.site.read("out.html"),
                         page(b"T" + b"b" * 100, body=b"<p>Hello world\r\n"))


if __name__ == "__main__":
    unittest.main()
