"""The interactive dialogue on a real terminal: zem runs in a tmux pane, the
test types with send-keys and reads the screen with capture-pane.

A small shell script runs zem in the pane: it records the terminal mode
(stty -g) before and after, and zem's exit status, in files of the site.
"""

import os
import shutil
import signal
import subprocess
import time
import unittest

from zemtest import QUESTION_LINES, WELCOME, Site, SiteTest, page, poll

TMUX = shutil.which("tmux")
DEADLINE = 30.0  # the most a screen or a file may take to show what a test waits for

WRAPPER = """\
export LANG={lang} LC_ALL={lang}
stty -g > before
trap 'echo INT >> interrupted' INT
sh -c 'echo $$ > pid; exec ./{program}'
echo $? > status
stty -g > after
"""


@unittest.skipUnless(TMUX, "tmux is not installed")
class Terminal(SiteTest):
    WIDTH = 80
    HEIGHT = 40

    def start(self, lang="C", arguments="", raw=True):
        """Starts zem in a fresh pane; with `raw`, returns once its editor runs."""
        self.site.write("run.sh", WRAPPER.format(
            lang=lang, program=os.path.basename(self.site.program) + arguments).encode())
        self.socket = self.site.path("tmux.sock")
        env = {key: value for key, value in os.environ.items() if not key.startswith("TMUX")}
        subprocess.run([TMUX, "-S", self.socket, "-f", "/dev/null", "new-session", "-d",
                        "-x", str(self.WIDTH), "-y", str(self.HEIGHT), "-c", self.site.dir,
                        "bash run.sh"], check=True, env=env, timeout=DEADLINE)
        self.addCleanup(subprocess.run, [TMUX, "-S", self.socket, "kill-server"],
                        stderr=subprocess.DEVNULL, timeout=DEADLINE)
        self.before = self.wait_file("before")
        self.tty = self.tmux("display-message", "-p", "#{pane_tty}").strip()
        if raw:
            self.wait_raw()

    def wait_raw(self):
        # Keys typed before zem takes the terminal would go to the line
        # discipline: wait until zem has switched it to raw mode.
        poll(lambda: self.mode() != self.before, lambda: "raw mode")

    def tmux(self, *arguments):
        return subprocess.run([TMUX, "-S", self.socket, *arguments], check=True,
                              capture_output=True, timeout=DEADLINE).stdout.decode()

    def mode(self):
        return subprocess.run(["stty", "-g", "-F", self.tty], capture_output=True,
                              timeout=DEADLINE).stdout.decode().strip()

    def keys(self, *names):
        self.tmux("send-keys", *names)

    def type(self, text):
        self.tmux("send-keys", "-l", text)

    def screen(self, joined=False):
        lines = self.tmux("capture-pane", "-p", *(["-J"] if joined else [])).split("\n")
        lines = [line.rstrip() for line in lines]
        while lines and not lines[-1]:
            lines.pop()
        return lines

    def wait_screen(self, line, joined=False):
        return poll(lambda: line in self.screen(joined) and self.screen(joined),
                    lambda: repr(line) + " on the screen:\n" + "\n".join(self.screen(joined)))

    def wait_file(self, name):
        path = self.site.path(name)
        poll(lambda: os.path.exists(path) and os.path.getsize(path) > 0,
             lambda: "the file " + name)
        with open(path) as handle:
            return handle.read().strip()

    def wait_end(self):
        """The exit status, once zem has ended; the terminal mode must be restored."""
        status = int(self.wait_file("status"))
        self.assertEqual(self.wait_file("after"), self.before)
        return status

    def answer(self, *keys):
        """Types one answer: strings are typed literally, lists are key names."""
        for key in keys:
            if isinstance(key, list):
                self.keys(*key)
            else:
                self.type(key)
        self.keys("Enter")


def expected_screen(answers, tail):
    lines = [WELCOME.decode().rstrip()]
    for question, answer in zip(QUESTION_LINES, answers):
        lines += [line.decode() for line in question] + [("? " + answer).rstrip(), ""]
    return lines + tail


class EditedAnswers(Terminal):
    def test_editing_keys_reach_the_page(self):
        self.site.write("in.txt", b"x")
        self.start()
        self.answer("xin.tx", ["Home", "DC", "End"], "t")
        self.answer("Tilte", ["Left", "Left", "Left", "DC", "Right"], "l", ["End"], "!!",
                    ["BSpace", "Home"], "A ")
        self.answer("junk", ["Escape"], "Ann", ["Tab"], "B")
        self.answer('"Free, to share", dropped')
        self.answer(["Tab"], "n")
        self.answer("ou.html", ["Home", "Right", "Right"], "t")
        shown = ["in.txt", "A Title!", "Ann     B", '"Free, to share", dropped', "        n",
                 "out.html"]
        tail = ["Very good then, converting now.", "Very well, I have finished successfully."]
        self.wait_screen(tail[-1])
        self.assertEqual(self.screen(), expected_screen(shown, tail))
        self.assertFalse(os.path.exists(self.site.path("status")), "the wait must go on")
        self.keys("q")
        self.assertEqual(self.wait_end(), 0)
        self.assertEqual(self.site.read("out.html"),
                         page(b"A Title!", b"Ann     B", b"Free, to share", b"<p>x\r\n"))

    def test_long_answers_wrap_and_are_stored_whole(self):
        self.site.write("in.txt", b"x")
        # Lengths that end mid-row and exactly at the end of a row, with the
        # two bytes of the marker.
        title = "".join(chr(ord("a") + index % 26) for index in range(200))
        author = "".join(chr(ord("A") + index % 26) for index in range(158))
        self.start()
        self.answer("in.txt")
        self.type(title[1:])
        self.wait_screen("? " + title[1:], joined=True)
        self.answer(["Home"], title[0], ["End"])
        self.answer(author[:-2] + author[-1], ["Left"], author[-2], ["End"])
        self.answer("")
        self.answer("")
        self.answer("out.html")
        self.wait_screen("Very well, I have finished successfully.")
        screen = self.screen(joined=True)
        self.assertEqual(screen, expected_screen(
            ["in.txt", title, author, "", "", "out.html"],
            ["Very good then, converting now.", "Very well, I have finished successfully."]))
        self.keys("Enter")
        self.assertEqual(self.wait_end(), 0)
        self.assertEqual(self.site.read("out.html"),
                         page(title.encode(), author.encode(), b"", b"<p>x\r\n"))

    def test_utf8_characters_are_edited_whole(self):
        self.site.write("in.txt", b"x")
        self.start(lang="C.UTF-8")
        self.answer("in.txt")
        self.answer("\u017c\u00f3\u0142w", ["Left", "BSpace"])
        self.wait_screen("? \u017c\u00f3w")
        for answer in ["", "", "", "out.html"]:
            self.answer(answer)
        self.wait_screen("Very well, I have finished successfully.")
        self.keys("Enter")
        self.assertEqual(self.wait_end(), 0)
        self.assertEqual(self.site.read("out.html"),
                         page("\u017c\u00f3w".encode(), body=b"<p>x\r\n"))


class EndingTheProgram(Terminal):
    """However zem ends, the terminal is left in the mode it was found in."""

    def test_interrupted_or_killed(self):
        for how in ["C-c", signal.SIGTERM, signal.SIGHUP]:
            for when in ["editor", "final wait"]:
                with self.subTest(how=str(how), when=when):
                    self.site = Site()
                    self.addCleanup(self.site.close)
                    self.site.write("in.txt", b"x")
                    self.site.job()
                    self.start()
                    if when == "final wait":
                        for answer in ["in.txt", "", "", "", "", "out.html"]:
                            self.answer(answer)
                        self.wait_screen("Very well, I have finished successfully.")
                    else:
                        self.type("abc")
                        self.wait_screen("? abc")
                    if how == "C-c":
                        self.keys("C-c")
                        expected = 128 + signal.SIGINT
                    else:
                        os.kill(int(self.wait_file("pid")), how)
                        expected = 128 + how
                    self.assertEqual(self.wait_end(), expected)

    def test_wait_ends_on_a_key_in_job_file_mode(self):
        self.site.write("in.txt", b"x")
        self.site.job()
        # Job-file mode takes the terminal for the final wait only.
        self.start(arguments=" job.txt", raw=False)
        self.wait_screen("Very well, I have finished successfully.")
        self.wait_raw()
        self.assertFalse(os.path.exists(self.site.path("status")), "the wait must go on")
        self.keys("Left")
        self.assertEqual(self.wait_end(), 0)
        self.assertEqual(self.site.read("out.html"), page(body=b"<p>x\r\n"))

    def open_writer(self, name):
        """The FIFO's writing end once zem reads it, else None."""
        try:
            descriptor = os.open(self.site.path(name), os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            return None
        os.set_blocking(descriptor, True)
        return descriptor

    def test_key_pressed_during_the_conversion_ends_the_wait(self):
        # The input is a FIFO, so the conversion waits until the test has
        # pressed a key; the wait after it then ends without another key.
        os.mkfifo(self.site.path("in.fifo"))
        self.site.job(input_name=b"in.fifo")
        self.start(arguments=" job.txt", raw=False)
        feeder = poll(lambda: self.open_writer("in.fifo"), lambda: "zem to open the FIFO")
        try:
            self.wait_screen("Very good then, converting now.")
            self.type("q")  # held for the wait, and not echoed over the messages
            time.sleep(0.3)
            self.assertNotIn("q", "\n".join(self.screen()))
        finally:
            os.write(feeder, b"x")
            os.close(feeder)
        self.assertEqual(self.wait_end(), 0)
        self.assertEqual(self.site.read("out.html"), page(body=b"<p>x\r\n"))


if __name__ == "__main__":
    if not TMUX:
        print("skipped: tmux is not installed")
        raise SystemExit(77)  # CTest's SKIP_RETURN_CODE for this test
    unittest.main()
