"""A headless Chromium driven through the DevTools protocol on a pipe.

Chromium started with --remote-debugging-pipe reads protocol commands from
its file descriptor 3 and writes answers and events to descriptor 4, each
message a JSON text followed by a zero byte. That needs nothing but the
standard library: no WebDriver, no debugging port, no download.
"""

import base64
import json
import os
import select
import shutil
import signal
import subprocess
import tempfile

# Only keeps a browser that stopped answering from holding the test run
# until the test runner's own timeout; no result depends on it.
HUNG_BROWSER_SECONDS = 120

FLAGS = [
    "--headless",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--remote-debugging-pipe",
]


def find_chromium():
    """The Chromium program on PATH, or None."""
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class ProtocolError(Exception):
    pass


class Chromium:
    """One headless browser with a fresh profile, and one page in it."""

    def __init__(self, executable, log_path):
        self.profile = tempfile.mkdtemp(prefix="zem-chromium-")
        arguments = [executable, *FLAGS, "--user-data-dir=" + self.profile]
        if os.geteuid() == 0:
            # Chromium refuses to run its sandbox as root.
            arguments.append("--no-sandbox")
        commands_read, self._commands = os.pipe()
        self._answers, answers_write = os.pipe()

        def give_browser_its_pipes():
            # Moved through fresh numbers first, in case a pipe end already
            # sits on 3 or 4.
            commands = os.dup(commands_read)
            answers = os.dup(answers_write)
            os.dup2(commands, 3)
            os.dup2(answers, 4)

        self._log = open(log_path, "wb")
        self._process = subprocess.Popen(
            arguments, stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log,
            preexec_fn=give_browser_its_pipes, close_fds=False, start_new_session=True)
        os.close(commands_read)
        os.close(answers_write)
        self._buffer = b""
        self._events = []
        self._last_id = 0
        target = self.command("Target.createTarget", url="about:blank")["targetId"]
        self._session = self.command("Target.attachToTarget", targetId=target,
                                     flatten=True)["sessionId"]
        self.page("Page.enable")

    def close(self):
        try:
            self.command("Browser.close")
            self._process.wait(HUNG_BROWSER_SECONDS)
        except (OSError, ProtocolError, subprocess.TimeoutExpired):
            pass
        finally:
            if self._process.poll() is None:
                os.killpg(self._process.pid, signal.SIGKILL)
                self._process.wait()
            os.close(self._commands)
            os.close(self._answers)
            self._log.close()
            shutil.rmtree(self.profile, ignore_errors=True)

    def command(self, method, session=None, **params):
        """Sends one command and gives its result."""
        self._last_id += 1
        message = {"id": self._last_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self._commands, data):]
        while True:
            answer = self._receive()
            if answer.get("id") == self._last_id:
                if "error" in answer:
                    raise ProtocolError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            if "method" in answer:
                self._events.append(answer)

    def page(self, method, **params):
        """A command to the page."""
        return self.command(method, session=self._session, **params)

    def wait_for_event(self, method):
        """Waits for the page's next event of that name (or one already in)."""
        while True:
            for index, event in enumerate(self._events):
                if event["method"] == method and event.get("sessionId") == self._session:
                    return self._events.pop(index)
            self._events.append(self._receive())

    def open(self, url):
        """Loads `url` and waits until its load event has fired."""
        self._events = [event for event in self._events
                        if event["method"] != "Page.loadEventFired"]
        self.page("Page.navigate", url=url)
        self.wait_for_event("Page.loadEventFired")

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page (awaited when it
        is a promise)."""
        result = self.page("Runtime.evaluate", expression=expression, awaitPromise=True,
                           returnByValue=True)
        if "exceptionDetails" in result:
            raise ProtocolError(f"script failed: {result['exceptionDetails']}")
        return result["result"].get("value")

    def screenshot(self, path, height=None, scale=1):
        """Saves the page as a PNG file: all of it, beyond the window too, or
        its first `height` CSS pixels; `scale` shrinks or enlarges it."""
        size = self.page("Page.getLayoutMetrics")["cssContentSize"]
        clip = {"x": 0, "y": 0, "width": size["width"], "height": height or size["height"],
                "scale": scale}
        shot = self.page("Page.captureScreenshot", format="png", captureBeyondViewport=True,
                         clip=clip)
        with open(path, "wb") as handle:
            handle.write(base64.b64decode(shot["data"]))

    def _receive(self):
        while b"\0" not in self._buffer:
            ready, _, _ = select.select([self._answers], [], [], HUNG_BROWSER_SECONDS)
            if not ready:
                raise ProtocolError("the browser stopped answering")
            chunk = os.read(self._answers, 1 << 16)
            if not chunk:
                raise ProtocolError("the browser closed its pipe")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)
