"""A headless Chromium for the safe mode's browser tests: nothing leaves the
machine (the articles' addresses are not fetched), and before any page's own
markup runs, a watch replaces alert, confirm, prompt and print with
recorders (window.__zemSeen) and records every policy violation that only
the policy stopped."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "browser"))

from chromium import Chromium, find_chromium  # noqa: E402,F401

WATCH = """(() => {
  const seen = [];
  Object.defineProperty(window, '__zemSeen', {value: seen});
  for (const name of ['alert', 'confirm', 'prompt', 'print']) {
    Object.defineProperty(window, name, {
      value: (...args) => { seen.push(name + '(' + args.join(',') + ')'); },
      writable: false, configurable: false});
  }
  // A picture the policy refuses (an allowed mailto: address as a picture)
  // is no script; a script, an object or a frame that reached the browser
  // and was stopped only by the policy is a payload that got through.
  document.addEventListener('securitypolicyviolation', event => {
    if (/^(script|object|frame|child|default)/.test(event.effectiveDirective)) {
      seen.push('policy: ' + event.effectiveDirective + ' ' + event.blockedURI);
    }
  }, true);
})();"""


def watched_browser(log_path):
    """A fresh browser with its page watched and the network blocked."""
    browser = Chromium(find_chromium(), log_path)
    browser.page("Network.enable")
    browser.page("Network.setBlockedURLs", urls=["http:*", "https:*", "ftp:*", "ws:*", "wss:*"])
    browser.page("Page.addScriptToEvaluateOnNewDocument", source=WATCH)
    return browser
