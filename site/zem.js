// zem in the browser: the engine of the program and the library, compiled to
// WebAssembly (zem.wasm, beside this file), behind two calls.
//
//   import { load, convert } from "./zem.js";
//   await load();
//   const page = convert("[b]Hello[/b] :)", { title: "Greeting", emoticons: true });
//
// convert() gives the page as a string, convertBytes() as bytes (a
// Uint8Array); both take the article as a string (converted as UTF-8) or as
// bytes (any ArrayBufferView, or an ArrayBuffer), so that an article in any
// character set converts as the program converts it. Anything else is a
// TypeError. The options are those of the library: title, author, copyright
// (strings or bytes; absent or null: empty), emoticons (default false),
// fragment (only the article's markup, default false) and safe (the safe
// mode, default true; only false gives the program's own pages, the
// article's HTML passing through), and inputEscaped (default false: true
// takes an article stored HTML-escaped, as several forum engines store
// posts, and decodes &lt; &gt; &quot; &amp; &#39; &#039; once before the
// conversion), and noTitle (default false: true leaves the page's <title>
// and main heading lines out, whatever the title), and text (default false:
// true gives the article's words as plain text, lines ending with LF). A
// switch that is not true or false is a TypeError. The dialect: dialect (a built-in dialect's name,
// default "classic"), tags (a tags file's text, your own tags added to it; a
// refused line throws a DialectError with its line and reason) and allow
// (the tags allowed, "b,i,url" or an array of names; default all). With
// `repairs`, a function or an array, each repair the conversion makes is
// passed to it or pushed onto it as an object { kind, line, column, message }:
// its kind ("stray-closer", ...), its place (1-based line and column, in
// bytes of the article) and what it says. assets (the address of the site
// kit), linkRel and linkTarget (the attributes of links to other sites;
// linkRel absent or null is the mode's default, "" none) are texts too; rewrite is a function (kind, address) of "link", "mail" or
// "picture" and the address as a string, which gives the address to write (a
// string; the same keeps it, and so does undefined) or null to leave the tag
// as text. An exception it throws drops the address and comes out of the
// conversion.
//
// load() fetches zem.wasm from beside this file, or takes the module's bytes,
// a URL, a compiled WebAssembly.Module or a promise of one of them. A page
// opened from file:// can neither import this module nor fetch the .wasm file
// in Chromium; for such pages the build writes zem-wasm.js, a classic script
// made from this file with the module's bytes inside it, which defines the
// same calls on globalThis.zem (see make_js_forms.py). The npm package's
// forms for Node read the module from their own folder the same way.

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// The bits of zem_wasm_begin()'s flags (library/zem_wasm.cpp), with each
// switch's default.
const SWITCHES = [
  ["emoticons", 1, false],
  ["fragment", 2, false],
  ["safe", 4, true],
  ["inputEscaped", 8, false],
  ["noTitle", 16, false],
  ["text", 32, false],
];
const TEXTS = ["title", "author", "copyright", "assets", "linkRel", "linkTarget"];
// The flag that has the module report the repairs.
const REPAIRS_FLAG = 64;
// Flags that are not switches: a linkRel was given, a rewrite function too.
const LINK_REL_GIVEN = 128;
const REWRITE = 256;
// The kinds of zem_address_kind, and the answers of zem_rewrite_action.
const ADDRESS_KINDS = ["link", "mail", "picture"];
const KEEP = 0;
const REPLACE = 1;
const DROP = 2;

// A dialect that could not be made: no built-in dialect of that name, or a
// refused line of the tags (line: 1-based, 0 when the reason is about none).
export class DialectError extends Error {
  constructor(line, reason) {
    super(`zem: ${line === 0 ? "" : `line ${line}: `}${reason}`);
    this.name = "DialectError";
    this.line = line;
    this.reason = reason;
  }
}

// The article goes to the module in pieces of this size, so that the
// module's memory holds one piece and its page bytes, not the whole article.
const PIECE_BYTES = 1 << 20;
// A WebAssembly memory never shrinks: once a conversion (a very long line,
// say) has grown it past this, the instance is replaced by a fresh one, and
// the memory goes with the old instance.
const FRESH_INSTANCE_BYTES = 64 << 20;

// The module does no input or output; should a build ever import a WASI
// function, every one answers 0 (success) without doing anything.
const wasiStubs = new Proxy({}, { get: () => () => 0 });
// The conversion under way that has a rewrite function: its function and
// the first exception it threw. Conversions run to their end before
// convert() returns, so one at a time has it (a nested one puts it back).
let rewriting = null;

// The module's rewrite hook: the address from the module's memory to the
// caller's function, a replacement into memory that the module frees.
function rewriteHook(kind, at, length, result) {
  const conversion = rewriting;
  if (conversion === null || conversion.failure !== null) return DROP;
  let chosen;
  try {
    const address = decoder.decode(new Uint8Array(engine.memory.buffer, at, length));
    chosen = conversion.rewrite(ADDRESS_KINDS[kind] ?? kind, address);
    if (chosen === undefined) return KEEP;
    if (chosen === null) return DROP;
    if (typeof chosen !== "string") {
      throw new TypeError(`zem: rewrite must give a string or null, not ${describe(chosen)}`);
    }
  } catch (error) {
    conversion.failure = error;
    return DROP;
  }
  const bytes = encoder.encode(chosen);
  const place = engine.zem_wasm_alloc(bytes.length);
  if (place === 0) return DROP;
  new Uint8Array(engine.memory.buffer).set(bytes, place);
  new Uint32Array(engine.memory.buffer, result, 2).set([place, bytes.length]);
  return REPLACE;
}

const imports = { wasi_snapshot_preview1: wasiStubs, zem: { rewrite: rewriteHook } };

// Where load() finds the module when given nothing.
const defaultSource = () => new URL("zem.wasm", import.meta.url);

let compiled = null; // the WebAssembly.Module, kept for a fresh instance
let engine = null; // the exports of the running instance
let loading = null; // the promise of the load in progress
// The dialect of the last conversion that named one, in the running
// instance: an editor converts with the same tags at every keystroke.
let lastDialect = null; // { engine, name, tags, handle }

async function compile(given) {
  const source = await given;
  if (source instanceof WebAssembly.Module) return source;
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) {
    return WebAssembly.compile(source);
  }
  const response = await fetch(source);
  if (!response.ok) throw new Error(`zem.wasm: ${response.status} ${response.statusText}`);
  // Through the bytes rather than compileStreaming, which a server that does
  // not know the type application/wasm would make fail.
  return WebAssembly.compile(await response.arrayBuffer());
}

// A fresh instance of the compiled module, made synchronously, so that the
// call after a trap or a large article finds it ready.
function start() {
  const instance = new WebAssembly.Instance(compiled, imports);
  instance.exports._initialize();
  engine = instance.exports;
}

function restart() {
  engine = null;
  try {
    start();
  } catch (error) {
    // No instance could be made (no memory, say): load() tries again.
    loading = null;
  }
}

// Makes the engine ready; resolves when convert() can be called. Calling it
// again gives the same promise.
export function load(source) {
  if (!loading) {
    loading = (async () => {
      compiled = await compile(source === undefined ? defaultSource() : source);
      start();
    })();
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}

// Whether load() has finished.
export function isLoaded() {
  return engine !== null;
}

function describe(value) {
  if (value === null) return "null";
  if (typeof value === "object" || typeof value === "function") {
    return value.constructor && value.constructor.name ? `a ${value.constructor.name}` : "an object";
  }
  return `${typeof value} ${String(value)}`;
}

function bytesOf(value, what) {
  if (typeof value === "string") return encoder.encode(value);
  if (ArrayBuffer.isView(value)) {
    return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  throw new TypeError(`zem: ${what} must be a string or bytes, not ${describe(value)}`);
}

// The settings as the module takes them: three texts and the flags. Read
// before the engine is touched, so that a bad option changes nothing.
function settingsOf(options) {
  if (options === undefined) options = {};
  if (typeof options !== "object" || options === null) {
    throw new TypeError(`zem: the options must be an object, not ${describe(options)}`);
  }
  const texts = TEXTS.map((name) => {
    const value = options[name];
    return value === undefined || value === null ? new Uint8Array(0) : bytesOf(value, name);
  });
  let flags = 0;
  for (const [name, bit, byDefault] of SWITCHES) {
    const value = options[name];
    if (value !== undefined && typeof value !== "boolean") {
      throw new TypeError(`zem: ${name} must be true or false, not ${describe(value)}`);
    }
    if (value === undefined ? byDefault : value) flags |= bit;
  }
  let onRepair = null;
  const repairs = options.repairs;
  if (Array.isArray(repairs)) {
    onRepair = (repair) => repairs.push(repair);
  } else if (typeof repairs === "function") {
    onRepair = repairs;
  } else if (repairs !== undefined && repairs !== null) {
    throw new TypeError(`zem: repairs must be a function or an array, not ${describe(repairs)}`);
  }
  if (onRepair !== null) flags |= REPAIRS_FLAG;
  if (options.linkRel !== undefined && options.linkRel !== null) flags |= LINK_REL_GIVEN;
  const rewrite = options.rewrite;
  if (rewrite !== undefined && rewrite !== null) {
    if (typeof rewrite !== "function") {
      throw new TypeError(`zem: rewrite must be a function, not ${describe(rewrite)}`);
    }
    flags |= REWRITE;
  }
  return { texts, flags, rewrite, onRepair, ...dialectOf(options) };
}

// The dialect's name and tags (null for classic without tags) and the
// allowed tags as one comma-separated text.
function dialectOf(options) {
  const { dialect, tags, allow } = options;
  if (dialect !== undefined && dialect !== null && typeof dialect !== "string") {
    throw new TypeError(`zem: dialect must be a dialect's name, not ${describe(dialect)}`);
  }
  const tagBytes = tags === undefined || tags === null ? new Uint8Array(0) : bytesOf(tags, "tags");
  const name = dialect === undefined || dialect === null ? "" : dialect;
  let allowText = "";
  if (Array.isArray(allow)) {
    for (const each of allow) {
      if (typeof each !== "string") {
        throw new TypeError(`zem: an allowed tag must be a string, not ${describe(each)}`);
      }
      if (each.includes(",") || each.trim() === "") {
        throw new Error(`zem: the allowed tag "${each}" is no tag's name`);
      }
    }
    allowText = allow.join(",");
  } else if (typeof allow === "string") {
    allowText = allow;
  } else if (allow !== undefined && allow !== null) {
    throw new TypeError(`zem: allow must be a string or an array of names, not ${describe(allow)}`);
  }
  return {
    dialect: name === "" && tagBytes.length === 0 ? null : { name: encoder.encode(name), tags: tagBytes },
    allow: encoder.encode(allowText),
  };
}

function sameBytes(one, other) {
  return one.length === other.length && one.every((byte, at) => byte === other[at]);
}

// The running instance's dialect of that name and tags, made once.
function dialectHandle({ name, tags }) {
  if (lastDialect !== null && lastDialect.engine === engine && sameBytes(lastDialect.name, name) &&
      sameBytes(lastDialect.tags, tags)) {
    return lastDialect.handle;
  }
  if (lastDialect !== null && lastDialect.engine === engine) {
    engine.zem_wasm_dialect_free(lastDialect.handle);
  }
  lastDialect = null;
  const block = engine.zem_wasm_alloc(((name.length + tags.length + 3) & ~3) + 8);
  if (block === 0) throw new Error("zem: out of memory");
  try {
    const resultAt = block + ((name.length + tags.length + 3) & ~3);
    const memory = new Uint8Array(engine.memory.buffer);
    memory.set(name, block);
    memory.set(tags, block + name.length);
    const status = engine.zem_wasm_dialect_new(block, name.length, block + name.length, tags.length,
                                               resultAt);
    const [first, reasonAt] = new Uint32Array(engine.memory.buffer, resultAt, 2);
    if (status === 6) {
      const bytes = new Uint8Array(engine.memory.buffer);
      const reason = reasonAt === 0 ? "" : decoder.decode(bytes.subarray(reasonAt, bytes.indexOf(0, reasonAt)));
      engine.zem_wasm_free(reasonAt);
      throw new DialectError(first, reason);
    }
    if (status !== 0) throw new Error(`zem: ${statusText(status)}`);
    lastDialect = { engine, name, tags, handle: first };
    return first;
  } finally {
    engine.zem_wasm_free(block);
  }
}

// The repairs of one call, as the module writes them: one a line,
// "KIND\tLINE\tCOLUMN\tMESSAGE".
function parseRepairs(bytes, onRepair) {
  for (const line of decoder.decode(bytes).split("\n")) {
    if (line === "") continue;
    const [kind, at, column, ...message] = line.split("\t");
    onRepair({ kind, line: Number(at), column: Number(column), message: message.join("\t") });
  }
}

function statusText(status) {
  const memory = new Uint8Array(engine.memory.buffer);
  const start = engine.zem_wasm_status_text(status);
  const end = memory.indexOf(0, start);
  return decoder.decode(memory.subarray(start, end));
}

// One conversion on the running instance: the settings into the module, the
// article in pieces, each call's page bytes copied out, the page put
// together at its final size.
function run(article, { texts, flags, rewrite, dialect, allow, onRepair }) {
  const outer = rewriting;
  const conversion = rewrite ? { rewrite, failure: null } : null;
  rewriting = conversion;
  try {
    const page = runWith(article, texts, flags, dialect, allow, onRepair);
    if (conversion !== null && conversion.failure !== null) throw conversion.failure;
    return page;
  } finally {
    rewriting = outer;
  }
}

function runWith(article, settingTexts, flags, dialect, allow, onRepair) {
  const handle = dialect === null ? 0 : dialectHandle(dialect);
  const texts = [...settingTexts, allow];
  const textsSize = texts.reduce((sum, text) => sum + text.length, 0);
  const pieceSize = Math.min(article.length, PIECE_BYTES);
  // One block: the texts and the allowed tags, then the piece of the
  // article, then the four words of the results.
  const pieceAt = textsSize;
  const resultAt = (pieceAt + pieceSize + 3) & ~3;
  let block = engine.zem_wasm_alloc(resultAt + 16);
  if (block === 0) throw new Error("zem: out of memory");
  let job = 0;
  const pieces = [];
  let pageSize = 0;
  // After each call: memory may have grown, which detaches older views.
  const results = () => new Uint32Array(engine.memory.buffer, block + resultAt, 4);
  // The repairs are handed on after the call, once the module is idle: a
  // function that throws stops the conversion there.
  const repairs = [];
  const check = (status) => {
    if (status !== 0) throw new Error(`zem: ${statusText(status)}`);
  };
  const takePage = () => {
    const [at, length, repairsAt, repairsLength] = results();
    if (onRepair !== null && repairsLength !== 0) {
      repairs.push(new Uint8Array(engine.memory.buffer, repairsAt, repairsLength).slice());
    }
    if (length === 0) return;
    pieces.push(new Uint8Array(engine.memory.buffer, at, length).slice());
    pageSize += length;
  };
  try {
    let at = block;
    const places = [];
    for (const text of texts) {
      new Uint8Array(engine.memory.buffer).set(text, at);
      places.push(at, text.length);
      at += text.length;
    }
    // The title, author and copyright, the flags and the dialect, the
    // allowed tags, then the kit's address, the rel and the target.
    const addressPlaces = places.splice(6, 6);
    const allowPlace = places.splice(6, 2);
    check(engine.zem_wasm_begin(...places, flags, handle, ...allowPlace, ...addressPlaces,
                                block + resultAt));
    job = results()[0];
    let done = 0;
    do {
      const piece = article.subarray(done, done + pieceSize);
      new Uint8Array(engine.memory.buffer).set(piece, block + pieceAt);
      check(engine.zem_wasm_feed(job, block + pieceAt, piece.length, block + resultAt));
      takePage();
      while (repairs.length !== 0) parseRepairs(repairs.shift(), onRepair);
      done += piece.length;
    } while (done < article.length);
    check(engine.zem_wasm_finish(job, block + resultAt));
    takePage();
    while (repairs.length !== 0) parseRepairs(repairs.shift(), onRepair);
  } catch (error) {
    // After a trap the instance is given up whole, its memory with it.
    if (error instanceof WebAssembly.RuntimeError) block = 0;
    throw error;
  } finally {
    if (block !== 0) {
      engine.zem_wasm_end(job);
      engine.zem_wasm_free(block);
    }
  }
  if (pieces.length === 1) return pieces[0];
  const page = new Uint8Array(pageSize);
  let at = 0;
  for (const piece of pieces) {
    page.set(piece, at);
    at += piece.length;
  }
  return page;
}

// Converts the article (a string or bytes); gives the page's bytes (a
// Uint8Array of its own). Throws a TypeError for an article or an option of
// the wrong kind, an Error when load() has not finished or the conversion
// failed.
export function convertBytes(article, options) {
  const bytes = bytesOf(article, "the article");
  const settings = settingsOf(options);
  if (engine === null) throw new Error("zem: load() has not finished");
  try {
    return run(bytes, settings);
  } catch (error) {
    // A trap leaves the instance's memory as it was at that moment: a fresh
    // instance takes over for the next call.
    if (error instanceof WebAssembly.RuntimeError) restart();
    throw error;
  } finally {
    if (engine !== null && engine.memory.buffer.byteLength > FRESH_INSTANCE_BYTES) restart();
  }
}

// Converts the article (a string, converted as UTF-8, or bytes); gives the
// page as a string (decoded from UTF-8, a byte that is not UTF-8 read as
// U+FFFD).
export function convert(article, options) {
  return decoder.decode(convertBytes(article, options));
}
