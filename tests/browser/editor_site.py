"""What the tests of zem.wasm, zem.js and the editor share: a copy of the
site folder, served over HTTP as well as opened from file://, the program's
own pages to compare with, and the way bytes cross into the browser.

The build makes the module where the WebAssembly toolchain is installed;
without it in the site folder the tests report themselves skipped, unless
ZEM_REQUIRE_WASM is set (as CI sets it), when its absence is a failure.
"""

import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading

from chromium import find_chromium

SKIPPED = 77
SITE = os.environ.get("ZEM_SITE_DIR", "")
ARTIFACTS = os.environ.get("ZEM_ARTIFACTS_DIR", "")

# Gives base64 texts as bytes and bytes as base64 texts, in the page: the
# articles cross the protocol as JSON, which holds no raw bytes.
BYTES_JS = """
const fromBase64 = text => Uint8Array.from(atob(text), c => c.charCodeAt(0));
const toBase64 = bytes => {
  let text = "";
  for (let at = 0; at < bytes.length; at += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
  }
  return btoa(text);
};
"""


def exit_unless_runnable(what):
    """Ends the test program with the skip status where it cannot run."""
    if not SITE:
        sys.exit("ZEM_SITE_DIR is not set")
    if find_chromium() is None:
        print(f"SKIPPED: no chromium on PATH (Debian package: chromium); {what} not checked")
        sys.exit(SKIPPED)
    if not os.path.exists(os.path.join(SITE, "zem.wasm")):
        message = (f"no zem.wasm in {SITE}: the build found no WebAssembly toolchain (Debian "
                   "packages clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 "
                   "libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32; configure again after "
                   "installing them)")
        if os.environ.get("ZEM_REQUIRE_WASM"):
            sys.exit("FAILED: " + message)
        print(f"SKIPPED: {message}; {what} not checked")
        sys.exit(SKIPPED)


class SiteCopy:
    """A copy of the site folder in a temporary folder, also served over HTTP
    on a port of the loopback interface."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="zem-editor-")
        self.site = os.path.join(self.folder, "site")
        shutil.copytree(SITE, self.site)
        handler = functools.partial(_QuietHandler, directory=self.site)
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        self.http = "http://127.0.0.1:%d/" % self._server.server_port
        self.file = "file://" + self.site + "/"
        self._jobs = 0

    def close(self):
        self._server.shutdown()
        self._server.server_close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def program_page(self, article, title=b"", author=b"", copyright=b"", emoticons=False):
        """The page the program writes for the article, in job-file mode."""
        self._jobs += 1
        names = (b"in%d.txt" % self._jobs, b"out%d.html" % self._jobs)
        with open(os.path.join(self.site, names[0].decode()), "wb") as handle:
            handle.write(article)
        lines = [*names, title, copyright, b"y" if emoticons else b"n", author]
        with open(os.path.join(self.site, "test-job.txt"), "wb") as handle:
            handle.write(b"\r\n".join(lines) + b"\r\n")
        result = subprocess.run([os.path.join(self.site, "zem"), "test-job.txt"], cwd=self.site,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        if result.returncode != 0:
            raise AssertionError(f"zem failed ({result.returncode}): {result.stdout!r}")
        output = os.path.join(self.site, names[1].decode())
        with open(output, "rb") as handle:
            page = handle.read()
        os.remove(output)
        os.remove(os.path.join(self.site, names[0].decode()))
        return page


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, format, *args):
        pass


def artifacts_dir(fallback):
    return ARTIFACTS or fallback
