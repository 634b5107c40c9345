"""The conversion cases of tests/cases (the format is described in
tests/cases/README.md), as the one reader of the format gives them: the
program zem_case_list (tests/cases/case_list.cpp, on the parser that the
library's case runner uses) lists every case as a line of JSON with its texts
in hexadecimal. CTest names the program in ZEM_CASE_LIST (and the emulator a
cross build needs in ZEM_EMULATOR)."""

import json
import os
import shlex
import subprocess
import tempfile

CASES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "cases")
CASE_LIST = os.environ.get("ZEM_CASE_LIST", "")
EMULATOR = shlex.split(os.environ.get("ZEM_EMULATOR", ""))


class CaseFileError(Exception):
    pass


class Case:
    def __init__(self, listed):
        text = {key: bytes.fromhex(value) for key, value in listed.items() if isinstance(value, str)}
        self.file, self.name = text["file"].decode("utf-8"), text["name"].decode("ascii")
        self.line = listed["line"]
        self.title, self.author, self.copyright = text["title"], text["author"], text["copyright"]
        self.emoticons, self.page, self.safe = listed["emoticons"], listed["page"], listed["safe"]
        self.article, self.expected = text["article"], text["expected"]
        # The text output of the same article and settings, where the case has it.
        self.text = text.get("text")
        self.dialect = text["dialect"].decode("ascii")
        self.allow = text["allow"].decode("ascii")
        self.post_link = text["post_link"]
        # The settings of the addresses, which the job file cannot carry.
        self.assets, self.link_target = text["assets"], text["link_target"]
        self.link_rel = text.get("link_rel")  # None: the mode's default
        self.job_file_carries = not self.assets and self.link_rel is None and not self.link_target

    @property
    def classic(self):
        """Whether the case reads the classic dialect with all of its tags, as
        every way of converting can."""
        return self.dialect == "classic" and not self.allow and not self.post_link

    def option_arguments(self):
        """The settings as the option mode's arguments."""
        arguments = [b"--title=" + self.title, b"--author=" + self.author,
                     b"--copyright=" + self.copyright, b"--assets=" + self.assets,
                     b"--link-target=" + self.link_target]
        if self.link_rel is not None:
            arguments.append(b"--link-rel=" + self.link_rel)
        if self.emoticons:
            arguments.append(b"--emoticons")
        if not self.page:
            arguments.append(b"--fragment")
        if not self.safe:
            arguments.append(b"--unsafe")
        return arguments

    def __repr__(self):
        return "%s:%d %r" % (self.file, self.line, self.name)


def read_all(directory=CASES_DIR, every_dialect=False):
    """The cases of every *.txt file under the directory, files in the order
    of their paths; only those of the classic dialect with all of its tags
    unless every_dialect (the job file and the dialogue read no other)."""
    if not CASE_LIST:
        raise RuntimeError("ZEM_CASE_LIST does not name the zem_case_list program: run the test"
                           " with ctest, or give it ZEM_CASE_LIST=$<TARGET_FILE:zem_case_list>"
                           " in its ENVIRONMENT in CMake")
    # Named relative to the folder it runs in, so that a Windows build under
    # its emulator reads the same path.
    result = subprocess.run([*EMULATOR, CASE_LIST, "."], cwd=directory, capture_output=True,
                            timeout=120)
    if result.returncode == 1:
        raise CaseFileError(result.stderr.decode("ascii", "replace").strip())
    if result.returncode != 0:
        raise RuntimeError("zem_case_list failed with status %d: %r"
                           % (result.returncode, result.stderr))
    cases = [Case(json.loads(line)) for line in result.stdout.decode("ascii").splitlines()]
    return [case for case in cases if every_dialect or case.classic]


def parse(data, file_name):
    """The cases of one file's bytes, in order; file_name names it in the
    messages."""
    with tempfile.TemporaryDirectory(prefix="zem-cases-") as directory:
        with open(os.path.join(directory, file_name), "wb") as handle:
            handle.write(data)
        return read_all(directory, every_dialect=True)
