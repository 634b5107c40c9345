"""The npm package as its users get it.

`npm pack` in the build's package folder; the tarball installed with
`npm install ./zem-forum-code-*.tgz` into an empty folder, offline (no
registry); then, in that folder, the package imported by its name:

- node's test runner (`node --test`) runs the *.test.mjs files of this
  folder: the real engine through the ES module and the CommonJS entry,
  each case file's pages against the program's (the job-file page for the
  unsafe cases, and every case's expected bytes, which the program's own
  case runs hold it to), an article of several pieces, the arguments and
  options of the wrong kind, the declarations against the exports; and, on a
  stand-in engine (zem_test_engine.wasm), what the host does after a trap, a
  failure and a memory that grew;
- headless Chromium opens a page without a bundler that imports the package
  through an import map, converts the same cases, and converts on the
  stand-in engine after a trap.

With --huge, only huge.test.mjs runs: an article of a gigabyte.

Skipped (status 77) without node and npm, or without the package (no
WebAssembly toolchain), unless ZEM_REQUIRE_WASM is set; the browser part
without Chromium.
"""

import base64
import glob
import http.server
import functools
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "e2e"))
sys.path.insert(0, os.path.join(HERE, os.pardir, "browser"))

import casefile  # noqa: E402
from chromium import Chromium, find_chromium  # noqa: E402

SKIPPED = 77
PACKAGE_DIR = os.environ.get("ZEM_NPM_DIR", "")
SITE = os.environ.get("ZEM_SITE_DIR", "")
TEST_ENGINE = os.environ.get("ZEM_TEST_ENGINE", "")
HUGE = "--huge" in sys.argv
NAME = "zem-forum-code"
PACKED_FILES = {"package.json", "README.md", "zem.js", "zem.node.js", "zem.cjs", "zem.d.ts",
                "zem.d.cts", "zem.wasm"}
# An article of several of the pieces the host feeds the module.
PIECES_ARTICLE_BYTES = 5 << 20


def run(command, cwd, env=None, timeout=600):
    result = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=timeout)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed ({result.returncode}):\n"
                             f"{result.stdout.decode(errors='replace')}"
                             f"{result.stderr.decode(errors='replace')}")
    return result.stdout.decode(errors="replace")


def b64(data):
    return base64.b64encode(data).decode("ascii")


def program_page(folder, article, title=b"", author=b"", copyright=b"", emoticons=False):
    """The page the program writes for the article, in job-file mode."""
    program = os.path.join(folder, "zem")
    if not os.path.exists(program):
        shutil.copy2(os.path.join(SITE, "zem"), program)
    with open(os.path.join(folder, "in.txt"), "wb") as handle:
        handle.write(article)
    lines = [b"in.txt", b"out.html", title, copyright, b"y" if emoticons else b"n", author]
    with open(os.path.join(folder, "job.txt"), "wb") as handle:
        handle.write(b"\r\n".join(lines) + b"\r\n")
    run([program, "job.txt"], folder, timeout=120)
    with open(os.path.join(folder, "out.html"), "rb") as handle:
        return handle.read()


def jobs(folder):
    """Every case as a job for the package: the article, the options and the
    pages it must give in them."""
    result = []
    for case in casefile.read_all():
        texts = dict(title=case.title, author=case.author, copyright=case.copyright)
        options = {name: b64(value) for name, value in texts.items()}
        options.update(emoticons=case.emoticons, fragment=not case.page, safe=case.safe,
                       assets=b64(case.assets), linkTarget=b64(case.link_target))
        if case.link_rel is not None:
            options["linkRel"] = b64(case.link_rel)
        result.append({"name": f"{case.file}:{case.line} {case.name}", "article": b64(case.article),
                       "options": options, "page": b64(case.expected)})
        if case.text is not None:
            result.append({"name": f"{case.file}:{case.line} {case.name} (text)",
                           "article": b64(case.article), "options": dict(options, text=True),
                           "page": b64(case.text)})
        if not case.safe and case.job_file_carries:
            # The whole page too, as the program writes it.
            page = program_page(folder, case.article, emoticons=case.emoticons, **texts)
            result.append({"name": f"{case.file}:{case.line} {case.name} (program's page)",
                           "article": b64(case.article),
                           "options": dict(options, fragment=False), "page": b64(page)})
    with open(os.path.join(SITE, "article.txt"), "rb") as handle:
        example = handle.read()
    article = example * (PIECES_ARTICLE_BYTES // len(example) + 1)
    texts = dict(title=b"Pieces", author=b"Ann", copyright=b"(c)")
    page = program_page(folder, article, emoticons=True, **texts)
    result.append({"name": "an article of several pieces", "article": b64(article),
                   "options": dict({n: b64(v) for n, v in texts.items()}, emoticons=True,
                                   safe=False),
                   "page": b64(page)})
    return result


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass


class NpmPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="zem-npm-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, ignore_errors=True)
        # npm's cache and configuration of this run only.
        cls.env = dict(os.environ, npm_config_cache=os.path.join(cls.folder, "cache"),
                       npm_config_userconfig=os.path.join(cls.folder, "npmrc"),
                       npm_config_update_notifier="false", npm_config_fund="false",
                       npm_config_audit="false")
        packed = os.path.join(cls.folder, "packed")
        os.mkdir(packed)
        run(["npm", "pack", "--pack-destination", packed], PACKAGE_DIR, cls.env)
        cls.tarballs = glob.glob(os.path.join(packed, NAME + "-*.tgz"))
        cls.app = os.path.join(cls.folder, "app")
        os.mkdir(cls.app)
        run(["npm", "install", "--offline", "--ignore-scripts", *cls.tarballs], cls.app, cls.env)
        cls.installed = os.path.join(cls.app, "node_modules", NAME)
        if not HUGE:
            work = os.path.join(cls.folder, "program")
            os.mkdir(work)
            with open(os.path.join(cls.app, "cases.json"), "w", encoding="ascii") as handle:
                json.dump(jobs(work), handle)

    def test_the_tarball_holds_the_package_files(self):
        self.assertEqual(len(self.tarballs), 1, self.tarballs)
        with tarfile.open(self.tarballs[0]) as tarball:
            names = {name.removeprefix("package/") for name in tarball.getnames()}
        self.assertEqual(names, PACKED_FILES)

    def node_tests(self, files, environment):
        for name in files:
            shutil.copy(os.path.join(HERE, name), self.app)
        result = subprocess.run(["node", "--test", *files], cwd=self.app,
                                env=dict(self.env, **environment), stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=900)
        output = result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")
        print(output, flush=True)
        self.assertEqual(result.returncode, 0, "node --test failed")

    @unittest.skipIf(HUGE, "--huge: only the article of a gigabyte")
    def test_node_runs_the_package(self):
        self.node_tests(["conversion.test.mjs", "arguments.test.mjs", "instances.test.mjs",
                         "dialects.test.mjs"],
                        {"ZEM_CASES": os.path.join(self.app, "cases.json"),
                         "ZEM_TEST_ENGINE": TEST_ENGINE,
                         "ZEM_DECLARATIONS": os.path.join(self.installed, "zem.d.ts")})

    @unittest.skipUnless(HUGE, "without --huge")
    def test_node_converts_an_article_of_a_gigabyte(self):
        self.node_tests(["huge.test.mjs"], {})

    @unittest.skipIf(HUGE, "--huge: only the article of a gigabyte")
    @unittest.skipIf(find_chromium() is None, "no chromium on PATH (Debian package: chromium)")
    def test_chromium_runs_the_package_without_a_bundler(self):
        shutil.copy(os.path.join(HERE, "page.html"), self.app)
        shutil.copy(TEST_ENGINE, os.path.join(self.app, "test_engine.wasm"))
        handler = functools.partial(_QuietHandler, directory=self.app)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        browser = Chromium(find_chromium(), os.path.join(self.folder, "chromium.log"))
        self.addCleanup(browser.close)
        browser.open("http://127.0.0.1:%d/page.html" % server.server_port)
        result = browser.evaluate("runCases()")
        self.assertGreater(result["checked"], 100)
        self.assertEqual(result["differences"], [])
        # The fresh instance after a trap is made at once, in the page too.
        self.assertEqual(browser.evaluate("afterTrap()"),
                         ["a:1", "b:2", "RuntimeError", "c:1", "d:2"])


def exit_unless_runnable():
    missing = [tool for tool in ("node", "npm") if shutil.which(tool) is None]
    if not PACKAGE_DIR or not SITE:
        sys.exit("ZEM_NPM_DIR and ZEM_SITE_DIR must be set")
    if not missing and os.path.exists(os.path.join(PACKAGE_DIR, "zem.wasm")):
        return
    message = (f"no {' and no '.join(missing)} on PATH (Debian packages nodejs, npm)" if missing
               else f"no package in {PACKAGE_DIR}: the build found no WebAssembly toolchain")
    if os.environ.get("ZEM_REQUIRE_WASM"):
        sys.exit("FAILED: " + message)
    print(f"SKIPPED: {message}; the npm package not checked")
    sys.exit(SKIPPED)


if __name__ == "__main__":
    exit_unless_runnable()
    if HUGE:
        sys.argv.remove("--huge")
    unittest.main()
