// The host's handling of its instance, on a stand-in engine with zem.wasm's
// exports (tests/npm/test_engine.cpp): its page is the article followed by
// ":N", N the conversions its instance has begun, so each page tells whether
// the host kept the instance or started a fresh one. "trap" makes it trap,
// "grow N" grows its memory by N MiB, "fail" fails the conversion.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { before, test } from "node:test";

import { convert, convertBytes, isLoaded, load } from "zem-forum-code";

before(() => load(readFileSync(process.env.ZEM_TEST_ENGINE)));

// The instance's count of conversions, from a page of a fresh article.
const count = () => Number(convert("n").slice(2));

test("after a trap the next call converts, on a fresh instance", () => {
  convert("a");
  assert.ok(count() >= 2);
  assert.throws(() => convert("trap"), WebAssembly.RuntimeError);
  assert.equal(isLoaded(), true);
  assert.equal(convert("after"), "after:1");
  assert.throws(() => convertBytes(new TextEncoder().encode("trap again")),
    WebAssembly.RuntimeError);
  assert.equal(convert("b"), "b:1");
  assert.equal(convert("c"), "c:2");
});

test("a failed conversion is an Error with the status, and the instance goes on", () => {
  const before = count();
  assert.throws(() => convert("fail"), { message: "zem: out of memory" });
  assert.equal(count(), before + 2);
});

test("a memory grown past 64 MiB is given up with its instance; a smaller one is kept", () => {
  const before = count();
  assert.equal(convert("grow 16"), `grow 16:${before + 1}`);
  assert.equal(count(), before + 2);
  assert.equal(convert("grow 70"), `grow 70:${before + 3}`);
  assert.equal(convert("d"), "d:1");
});

test("an article of several pieces comes back whole and in order", () => {
  const article = new Uint8Array((3 << 20) + 5);
  for (let at = 0; at < article.length; ++at) article[at] = 97 + ((at * 7 + (at >> 13)) % 26);
  const page = convertBytes(article);
  assert.equal(page.length, article.length + 2);
  assert.deepEqual(page.subarray(0, article.length), article);
});
