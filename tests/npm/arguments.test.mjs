// What the installed package takes: the safe mode is off only for an
// explicit false, a switch is a boolean, the article and the texts are a
// string or bytes (the bytes of any view, whatever its element type), and
// anything else is a TypeError that leaves the engine as it was.
import assert from "node:assert/strict";
import { test } from "node:test";

import { convert, convertBytes, load } from "zem-forum-code";

await load();

const HTML = "<i>x</i>";
const fragment = (options) => convert(HTML, { fragment: true, ...options });
const SAFE = fragment({});
const UNSAFE = fragment({ safe: false });

test("the safe mode is the default and only false turns it off", () => {
  assert.match(SAFE, /^<p>&lt;i&gt;x&lt;\/i&gt;\r\n/);
  assert.match(UNSAFE, /^<p><i>x<\/i>\r\n/);
  assert.equal(fragment({ safe: true }), SAFE);
  assert.equal(fragment({ safe: undefined }), SAFE);
});

test("inputEscaped decodes a stored article once, in both modes", () => {
  const typed = "<i>x</i> &lt; [quote=\"Ann's\"]q[/quote] a&b :)";
  const stored = "&lt;i&gt;x&lt;/i&gt; &amp;lt; [quote=&quot;Ann&#39;s&quot;]q[/quote] a&amp;b :)";
  for (const safe of [true, false]) {
    assert.equal(convert(stored, { safe, emoticons: true, inputEscaped: true }),
      convert(typed, { safe, emoticons: true }), `safe: ${safe}`);
  }
  assert.equal(convert("&lt;i&gt;", { fragment: true, safe: false, inputEscaped: true }),
    convert("<i>", { fragment: true, safe: false }));
  assert.equal(convert("&lt;i&gt;", { fragment: true, safe: false }), "<p>&lt;i&gt;\r\n</p>\r\n");
});

test("noTitle leaves the title lines out and nothing else", () => {
  const titled = convert("x");
  const untitled = titled.replace("<title></title>\r\n", "").replace("<h1></h1>\r\n", "");
  assert.notEqual(untitled, titled);
  assert.equal(convert("x", { title: "T", noTitle: true }), untitled);
});

test("a switch that is not a boolean is a TypeError, never a default", () => {
  const values = [null, 0, 1, "", "false", "no", NaN, [], {}, new Boolean(false)];
  for (const name of ["safe", "emoticons", "fragment", "inputEscaped", "noTitle", "text"]) {
    for (const value of values) {
      assert.throws(() => convert(HTML, { [name]: value }),
        (error) => error instanceof TypeError && error.message.includes(name),
        `${name}: ${String(value)}`);
    }
  }
});

test("any ArrayBufferView is its bytes, an ArrayBuffer too", () => {
  const utf8 = new TextEncoder().encode("hi [b]\u00e9[/b]");
  const copy = () => new Uint8Array(utf8).buffer;
  const wanted = convert("hi [b]\u00e9[/b]", { fragment: true });
  const views = {
    Uint8Array: new Uint8Array(copy()),
    Uint16Array: new Uint16Array(copy(), 0, utf8.length / 2),
    Int32Array: new Int32Array(new Uint8Array([...utf8, 0, 0, 0, 0]).buffer, 0, 3),
    Float64Array: new Float64Array(copy(), 0, 1),
    DataView: new DataView(copy()),
    Buffer: Buffer.from(utf8),
    ArrayBuffer: copy(),
  };
  for (const [kind, view] of Object.entries(views)) {
    const length = view.byteLength;
    const part = new TextDecoder().decode(utf8.subarray(0, length));
    assert.equal(convert(view, { fragment: true }), convert(part, { fragment: true }), kind);
  }
  assert.equal(convert(views.DataView, { fragment: true }), wanted);
  // A view of part of a buffer is that part only.
  const framed = new Uint8Array([0x78, ...utf8, 0x79]);
  assert.equal(convert(framed.subarray(1, 1 + utf8.length), { fragment: true }), wanted);
  assert.deepEqual(convertBytes(new Uint16Array([0x6968]), { fragment: true }),
    new TextEncoder().encode("<p>hi\r\n</p>\r\n"));
});

test("an article or a text of any other kind is a TypeError", () => {
  const others = [undefined, null, 0, 42, true, {}, [104, 105], { length: 2 }, Symbol("s"),
    () => "x", new String("text"), new Date(0)];
  for (const value of others) {
    for (const call of [convert, convertBytes]) {
      assert.throws(() => call(value), TypeError, `article ${String(value)}`);
    }
    if (value === undefined || value === null) continue;  // no text
    for (const name of ["title", "author", "copyright"]) {
      assert.throws(() => convert("x", { [name]: value }), TypeError, `${name} ${String(value)}`);
    }
  }
  for (const options of [null, 0, "safe", true]) {
    assert.throws(() => convert("x", options), TypeError, `options ${String(options)}`);
  }
  // Absent and null texts are empty ones.
  assert.equal(convert("x", { title: null, author: undefined }), convert("x"));
});

test("after a TypeError the engine converts as before", () => {
  assert.throws(() => convert(null), TypeError);
  assert.throws(() => convert("x", { safe: 0 }), TypeError);
  assert.equal(fragment({}), SAFE);
});

test("the rewrite function keeps, replaces and drops, and what it gives is checked again", () => {
  const post = "[url]http://old.invalid/1[/url] [img]p.png[/img] [email]a@b.invalid[/email] [url]k[/url]\n";
  for (const safe of [true, false]) {
    const seen = [];
    const out = convert(post, {
      fragment: true, safe, linkRel: "",
      rewrite: (kind, address) => {
        seen.push(`${kind} ${address}`);
        if (kind === "mail") return null;
        if (kind === "picture") return `https://proxy.invalid/?u=${address}`;
        return address === "k" ? undefined : "/thread/1";
      },
    });
    assert.deepEqual(seen, ["link http://old.invalid/1", "picture p.png", "mail a@b.invalid", "link k"]);
    assert.equal(out, '<p><a href="/thread/1">http://old.invalid/1</a>;\r\n' +
      ' <img src="https://proxy.invalid/?u=p.png" /><br /> [email]a@b.invalid[/email]' +
      ' <a href="k">k</a>;\r\n\r\n</p>\r\n');
    for (const refused of ["javascript:alert(1)", " JaVaScRiPt:x", "data:text/html,x", "\u0001"]) {
      assert.equal(convert("[img]p.png[/img]", { fragment: true, safe, rewrite: () => refused }),
        "<p>[img]p.png[/img]\r\n</p>\r\n", refused);
    }
  }
});

test("the rewrite function's exception comes out, and a wrong rewrite is a TypeError", () => {
  assert.throws(() => convert("[url]a[/url]", { rewrite: () => { throw new RangeError("own"); } }),
    RangeError);
  assert.throws(() => convert("[url]a[/url]", { rewrite: () => 42 }),
    (error) => error instanceof TypeError && error.message.includes("rewrite"));
  for (const value of [1, "f", {}, true]) {
    assert.throws(() => convert("a", { rewrite: value }), TypeError, String(value));
  }
  // The engine is as it was: the next conversion is whole.
  assert.equal(convert("[url]a[/url]", { fragment: true, safe: false }),
    '<p><a href="a">a</a>;\r\n\r\n</p>\r\n');
});

test("the kit's address and the attributes of links to other sites", () => {
  const page = convert(":) [url=https://e.invalid/]e[/url] [url=/own]o[/url]", {
    emoticons: true, assets: "https://cdn.invalid/zem", linkTarget: "_blank" });
  assert.ok(page.includes('<link rel="stylesheet" href="https://cdn.invalid/zem/zem.css"'));
  assert.ok(page.includes('<img src="https://cdn.invalid/zem/emoticons/smiley.gif" alt=":)" />'));
  assert.ok(page.includes('<a href="https://e.invalid/" rel="nofollow ugc noopener" target="_blank">e'));
  assert.ok(page.includes('<a href="/own">o'));
  assert.ok(convert("[url]https://e.invalid/[/url]", { linkRel: "" }).includes('<a href="https://e.invalid/">'));
  assert.ok(convert("[url]https://e.invalid/[/url]", { linkRel: null })
    .includes('<a href="https://e.invalid/" rel="nofollow ugc">'));
});
