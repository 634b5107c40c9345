// The installed package's real engine, imported by the package's name as an
// ES module and through require(): every case's page, byte for byte, in
// both; load() finding zem.wasm by itself; the declarations naming exactly
// the exports.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { test } from "node:test";

import * as zem from "zem-forum-code";

const require = createRequire(import.meta.url);
const commonjs = require("zem-forum-code");

const bytes = (text) => Buffer.from(text, "base64");
const jobs = JSON.parse(readFileSync(process.env.ZEM_CASES, "ascii")).map((job) => ({
  name: job.name,
  article: bytes(job.article),
  options: Object.fromEntries(Object.entries(job.options).map(([name, value]) =>
    [name, typeof value === "string" ? bytes(value) : value])),
  page: bytes(job.page),
}));

// Where two pages differ first, for a message that shows it.
function difference(page, wanted) {
  let at = 0;
  while (at < page.length && page[at] === wanted[at]) ++at;
  const show = (data) => JSON.stringify(Buffer.from(data.subarray(at, at + 60)).toString("latin1"));
  return `at byte ${at}: expected ${show(wanted)}, got ${show(page)}`;
}

for (const [form, module] of [["ES module", zem], ["CommonJS", commonjs]]) {
  test(`${form}: load() finds zem.wasm by itself, and every case gives its page`, async () => {
    assert.equal(module.isLoaded(), false);
    assert.throws(() => module.convert("x"), /load\(\) has not finished/);
    await module.load();
    assert.equal(module.isLoaded(), true);
    assert.ok(jobs.length > 100, `only ${jobs.length} cases`);
    const failures = [];
    for (const job of jobs) {
      const page = module.convertBytes(job.article, job.options);
      if (Buffer.compare(page, job.page) !== 0) {
        failures.push(`${job.name}: ${difference(page, job.page)}`);
      }
    }
    assert.deepEqual(failures, []);
  });
}

test("the string form is the byte form with UTF-8 at the edges", async () => {
  await zem.load();
  const article = "caf\u00e9 [b]\u2764[/b] :) <\u00fc>";
  const options = { title: "T\u00eftle", emoticons: true };
  const page = zem.convert(article, options);
  assert.equal(page, new TextDecoder().decode(zem.convertBytes(Buffer.from(article), options)));
  assert.match(page, /<h1>T\u00eftle<\/h1>/);
  assert.match(page, /&lt;\u00fc&gt;/);
});

test("the declarations name exactly the functions and classes each entry exports", () => {
  const declared = [...readFileSync(process.env.ZEM_DECLARATIONS, "utf8")
    .matchAll(/^export (?:function|class) (\w+)/gm)].map((match) => match[1]).sort();
  assert.deepEqual(Object.keys(zem).sort(), declared);
  assert.deepEqual(Object.keys(commonjs).sort(), declared);
});

test("repairs reach a function or an array, in order, with their places; none for a clean post", async () => {
  await zem.load();
  const article = "[b]clean[/b] caf\u00e9";
  const listed = [];
  const page = zem.convertBytes(Buffer.from("x[/b]\n[i]y"), { repairs: listed });
  assert.deepEqual(page, zem.convertBytes(Buffer.from("x[/b]\n[i]y")));
  assert.deepEqual(listed, [
    { kind: "stray-closer", line: 1, column: 2, message: "[/b] closes nothing: left as text" },
    { kind: "closed-at-article-end", line: 2, column: 1,
      message: "[i] is not closed: closed at the end of the article" },
  ]);
  const bad = [];
  zem.convertBytes(Buffer.from([0x61, 0xff]), { repairs: (repair) => bad.push(repair.kind) });
  assert.deepEqual(bad, ["not-utf8"]);
  const none = [];
  zem.convert(article, { repairs: none });
  assert.deepEqual(none, []);
  assert.throws(() => zem.convert("x", { repairs: 3 }), TypeError);
  assert.throws(() => zem.convert("[/b]", { repairs: () => { throw new RangeError("no"); } }),
    RangeError);
  // The engine is usable after a function that threw.
  assert.equal(zem.convert("[b]x[/b]", { fragment: true }), "<p><b>x</b>\r\n</p>\r\n");
});
