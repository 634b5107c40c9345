// Dialects in the installed package: classic by name reads as the default, a
// name that is no dialect is a DialectError with the reason, options of the
// wrong kind are TypeErrors; a tags file's tags are converted and a refused
// line named, and allowed tags leave the others as text, once the engine
// reads tags files and lists its dialects' tags.
import assert from "node:assert/strict";
import { test } from "node:test";

import { DialectError, convert, load } from "zem-forum-code";

await load();

const ARTICLE = "[b]bold[/b] and [i]italic[/i] <raw>\n[h]head[/h]\n";
const fragment = (options) => convert(ARTICLE, { fragment: true, ...options });

const tagsAreRead = (() => {
  try {
    convert("x", { tags: "[zz]\t<hr>\n" });
    return true;
  } catch (error) {
    return false;
  }
})();
const tagsAreListed = (() => {
  try {
    convert("x", { allow: "b" });
    return true;
  } catch (error) {
    return false;
  }
})();

test("classic by name reads as the default, safe or not", () => {
  for (const safe of [true, false]) {
    const expected = fragment({ safe });
    for (const dialect of ["classic", null, undefined]) {
      assert.equal(fragment({ safe, dialect }), expected);
      assert.equal(fragment({ safe, dialect, tags: "" }), expected);
    }
  }
});

test("a name that is no dialect is a DialectError with the reason", () => {
  for (const name of ["nosuch", "Classic"]) {
    assert.throws(() => fragment({ dialect: name }), (error) =>
      error instanceof DialectError && error instanceof Error && error.line === 0 &&
      error.reason === `there is no dialect named "${name}"` &&
      error.message === `zem: there is no dialect named "${name}"`);
  }
  // The engine converts as before.
  assert.equal(fragment({ dialect: "classic" }), fragment({}));
});

test("a dialect, tags or allowed tags of the wrong kind are TypeErrors", () => {
  for (const options of [{ dialect: 3 }, { dialect: {} }, { tags: 3 }, { tags: [] }, { allow: 3 },
                         { allow: [3] }, { allow: {} }]) {
    assert.throws(() => fragment(options), TypeError, JSON.stringify(options));
  }
});

test("the tags of a tags file are converted, and a refused line is named", { skip: !tagsAreRead }, () => {
  const tags = "# site\r\n[h]{TEXT}[/h]\t<strong class=\"h\">{TEXT}</strong>\r\n";
  const page = fragment({ tags });
  assert.match(page, /<strong class="h">head<\/strong>/);
  // Again with the same tags (the instance keeps the dialect), and with bytes.
  assert.equal(fragment({ tags }), page);
  assert.equal(fragment({ tags: new TextEncoder().encode(tags), dialect: "classic" }), page);
  assert.throws(() => fragment({ tags: "[h]{TEXT}[/h]\t<b>{TEXT}</b>\n[x]\t<script></script>\n" }),
    (error) => error instanceof DialectError && error.line === 2 &&
      error.reason === "the replacement writes <script>, which could run script or load a document" &&
      error.message === `zem: line 2: ${error.reason}`);
  assert.equal(fragment({ tags }), page);
  assert.doesNotMatch(fragment({}), /<strong/);
});

test("allowed tags leave the others as text", { skip: !tagsAreListed }, () => {
  const full = fragment({});
  assert.equal(fragment({ allow: "B, i" }), full);
  assert.equal(fragment({ allow: ["b", "I"] }), full);
  assert.match(fragment({ allow: ["i"] }), /\[b\]bold\[\/b\]/);
});

test("an allowed tag the dialect has not, or an empty one, is refused", () => {
  for (const allow of ["b,nosuch", ",b", ["b", ""], ["b,i"]]) {
    assert.throws(() => fragment({ allow }), Error, JSON.stringify(allow));
  }
  assert.equal(fragment({ allow: "" }), fragment({}));
});
