"""Runs the real zem program in a temporary site folder.

Every test gets a fresh folder that holds a copy of the program (input and
output names resolve against the program's own directory), writes its files
there, runs zem with a job file or a scripted dialogue, and compares whole
pages and whole console output byte for byte.
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ZEM = os.environ.get("ZEM_PROGRAM", "")
# A command that runs the program (wine for a Windows build), or nothing.
EMULATOR = shlex.split(os.environ.get("ZEM_EMULATOR", ""))

HEAD = (
    b"<html>\r\n<head>\r\n"
    b'<link rel="stylesheet" href="zem.css" type="text/css" />\r\n'
    b'<link rel="shortcut icon" href="images/favicon.ico" type="image/x-icon" />\r\n'
)

WELCOME = b"Welcome to zem forum code converter.\r\n"
ATTEMPTING = b"Attempting to convert the specified file...\r\n"
CONVERTING = b"Very good then, converting now.\r\n"
FINISHED = b"Very well, I have finished successfully.\r\n"


# Under wine, a few runs in ten thousand of a suite that starts several
# programs at once ends with status 1 before the program writes a byte
# (nothing on either output; seen on job files and dialogues, never
# reproduced in a loop of the same runs). Every run of zem prints something
# or fails with a message unless it was told to be quiet, so such a result is
# the emulator's and the run is made again.
EMULATOR_ATTEMPTS = 3


def lost_to_the_emulator(result, arguments):
    quiet = any(argument in ("-q", "--quiet", b"-q", b"--quiet") for argument in arguments)
    return result.returncode == 1 and not result.stdout and not result.stderr and not quiet


def page(title=b"", author=b"", copyright=b"", body=b"<p>"):
    """The whole page for a body (everything between the head and the foot)."""
    text = HEAD + b"<title>" + title + b"</title>\r\n</head>\r\n\r\n<body>\r\n"
    text += b'<div class="main">\r\n\r\n<h1>' + title + b"</h1>\r\n"
    if author:
        text += b"<h5>by " + author + b"</h5>\r\n"
    text += b"\r\n" + body + b"</p>\r\n\r\n"
    if copyright:
        text += b'<p><span class="copyright">' + copyright + b"</span></p>\r\n"
    return text + b"</div>\r\n</body>\r\n\r\n</html>\r\n"


def untitled(page_bytes):
    """A page with an empty title without its title and main heading lines,
    and nothing else changed: the option mode's page of an article that has
    no name and no --title."""
    without = page_bytes.replace(b"<title></title>\r\n", b"", 1)
    return without.replace(b"<h1></h1>\r\n", b"", 1)


def open_failure(name):
    return b'Error attempting to open the specified file "' + name + b'", quitting.\r\n'


class Site:
    """A temporary folder holding a copy of zem."""

    def __init__(self):
        if not ZEM:
            raise unittest.SkipTest("ZEM_PROGRAM is not set")
        self.dir = tempfile.mkdtemp(prefix="zem-e2e-")
        self.program = os.path.join(self.dir, os.path.basename(ZEM))
        shutil.copy2(ZEM, self.program)
        self.known = set()

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as handle:
            handle.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as handle:
            return handle.read()

    def job(self, input_name=b"in.txt", output_name=b"out.html", title=b"", copyright=b"",
            emoticons=b"", author=b"", name="job.txt"):
        lines = [input_name, output_name, title, copyright, emoticons, author]
        return self.write(name, b"\r\n".join(lines) + b"\r\n")

    def run(self, *arguments, stdin=b"", cwd=None, timeout=60, preexec_fn=None):
        """Runs zem; gives (exit status, console bytes, error bytes)."""
        for attempt in range(EMULATOR_ATTEMPTS if EMULATOR else 1):
            result = subprocess.run([*EMULATOR, self.program, *arguments], input=stdin,
                                    capture_output=True, cwd=cwd or self.dir, timeout=timeout,
                                    preexec_fn=preexec_fn)
            if not lost_to_the_emulator(result, arguments):
                break
            print("the emulator ended the program with status %d before its first output "
                  "(attempt %d): %r" % (result.returncode, attempt + 1, arguments), file=sys.stderr)
        # Kept for a failing test's message: under an emulator the error may
        # be the emulator's own rather than zem's.
        self.last_errors = result.stderr
        return result.returncode, result.stdout, result.stderr

    def start(self, *arguments):
        """Starts zem with no console input; gives the running process, whose
        console output is a pipe."""
        return subprocess.Popen([*EMULATOR, self.program, *arguments], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir)

    def entries(self, folder=""):
        """The names in the site folder (or a folder in it), sorted."""
        return sorted(os.listdir(self.path(folder) if folder else self.dir))

    def pending_pages(self, folder=""):
        """The new pages being written aside, not yet renamed into place."""
        return [name for name in self.entries(folder) if name not in self.known]

    def remember_entries(self):
        """Marks the names in the site folder now as expected ones."""
        self.known = set(self.entries())

    def convert(self, article, **settings):
        """Converts `article` through a job file; gives (status, console, page)."""
        self.write("in.txt", article)
        self.job(**settings)
        status, console, _ = self.run("job.txt")
        page_bytes = self.read("out.html") if os.path.exists(self.path("out.html")) else None
        return status, console, page_bytes


class SiteTest(unittest.TestCase):
    """A test case with a fresh Site as self.site."""

    def setUp(self):
        self.site = Site()
        self.addCleanup(self.site.close)


# The dialogue's question lines, in the order they are asked.
QUESTION_LINES = [
    [b"Great, please enter the name of the file you wish to convert."],
    [b"Good, good.  Do you have a preferred title for your article?"],
    [b"Would you like an author tag to be inserted?  If so, enter the authors name."],
    [b"Right, now if you have a copyright or similar message to put at the bottom..."],
    [b"This is rather silly, but if you would like emotes like :) converted into",
     b"emoticon images, please enter the letter y."],
    [b"OK, now what shall I output to?"],
]


def dialogue_console():
    """What a scripted dialogue shows: the welcome, then each question's lines
    followed by one empty line (no prompt marker)."""
    text = WELCOME
    for lines in QUESTION_LINES:
        text += b"".join(line + b"\r\n" for line in lines) + b"\r\n"
    return text


def write_failure(name):
    return b'Error attempting to write the specified file "' + name + b'", quitting.\r\n'


def read_failure(name):
    return b'Error attempting to read the specified file "' + name + b'", quitting.\r\n'


def poll(what, describe, deadline=30.0):
    """Calls what() until it gives a true value, which it returns; fails
    after `deadline` seconds, naming what it waited for (describe())."""
    end = time.monotonic() + deadline
    while True:
        value = what()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + describe())
        time.sleep(0.02)
