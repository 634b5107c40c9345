// zem in the browser: the engine of the program and the library, compiled to
// WebAssembly (zem.wasm, beside this file), behind two calls.
//
//   import { load, convert } from "./zem.js";
//   await load();
//   const page = convert("[b]Hello[/b] :)", { title: "Greeting", emoticons: true });
//
// convert() takes the article as a string and gives the page as a string,
// UTF-8 at the edges; convertBytes() takes and gives bytes, so that an
// article in any character set converts as the program converts it. The
// options are those of the library: title, author, copyright (strings or
// bytes), emoticons (default false), fragment (only the article's markup,
// default false) and safe (the safe mode, default true; false gives the
// program's own pages, the article's HTML passing through).
//
// load() fetches zem.wasm from beside this file, or takes the module's bytes,
// a URL or a compiled WebAssembly.Module. A page opened from file:// can
// neither import this module nor fetch the .wasm file in Chromium; for such
// pages the build writes zem-wasm.js, a classic script made from this file
// with the module's bytes inside it, which defines the same calls on
// globalThis.zem (see make_wasm_script.py).

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// The bits of zem_wasm_convert()'s flags (library/zem_wasm.cpp).
const FLAG_EMOTICONS = 1;
const FLAG_FRAGMENT = 2;
const FLAG_SAFE = 4;

// The module does no input or output; should a build ever import a WASI
// function, every one answers 0 (success) without doing anything.
const wasiStubs = new Proxy({}, { get: () => () => 0 });
const imports = { wasi_snapshot_preview1: wasiStubs };

// Where load() finds the module when given nothing.
const defaultSource = () => new URL("zem.wasm", import.meta.url);

let compiled = null; // the WebAssembly.Module, kept for a fresh instance
let engine = null; // the exports of the running instance
let loading = null; // the promise of the load in progress

async function compile(source) {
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

async function start() {
  const instance = await WebAssembly.instantiate(compiled, imports);
  instance.exports._initialize();
  engine = instance.exports;
}

// Makes the engine ready; resolves when convert() can be called. Calling it
// again gives the same promise.
export function load(source = defaultSource()) {
  if (!loading) {
    loading = (async () => {
      compiled = await compile(source);
      await start();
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

function bytesOf(value) {
  if (value === undefined || value === null) return new Uint8Array(0);
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  return encoder.encode(String(value));
}

function flagsOf(options) {
  let flags = 0;
  if (options.emoticons) flags |= FLAG_EMOTICONS;
  if (options.fragment) flags |= FLAG_FRAGMENT;
  if (options.safe === undefined || options.safe) flags |= FLAG_SAFE;
  return flags;
}

// Converts the article's bytes; gives the page's bytes (a Uint8Array of its
// own). Throws when load() has not finished or the conversion failed.
export function convertBytes(article, options = {}) {
  if (engine === null) throw new Error("zem: load() has not finished");
  const texts = [bytesOf(article), bytesOf(options.title), bytesOf(options.author),
    bytesOf(options.copyright)];
  // One block for the four texts and the two words of the result.
  const textsSize = texts.reduce((sum, text) => sum + text.length, 0);
  const resultAt = (textsSize + 3) & ~3;
  const block = engine.zem_wasm_alloc(resultAt + 8);
  if (block === 0) throw new Error("zem: out of memory");
  try {
    const memory = new Uint8Array(engine.memory.buffer);
    const places = [];
    let at = block;
    for (const text of texts) {
      memory.set(text, at);
      places.push(at, text.length);
      at += text.length;
    }
    const status = engine.zem_wasm_convert(...places, flagsOf(options), block + resultAt);
    // The conversion may have grown the memory, which detaches old views.
    const words = new Uint32Array(engine.memory.buffer, block + resultAt, 2);
    const [page, length] = words;
    if (status !== 0) throw new Error(`zem: ${statusText(status)}`);
    const copy = new Uint8Array(engine.memory.buffer, page, length).slice();
    engine.zem_wasm_free(page);
    return copy;
  } catch (error) {
    if (error instanceof WebAssembly.RuntimeError) {
      // A trap leaves the instance's memory as it was at that moment:
      // a fresh instance takes over for the next call.
      engine = null;
      loading = start();
      loading.catch(() => {
        loading = null;
      });
    }
    throw error;
  } finally {
    if (engine !== null) engine.zem_wasm_free(block);
  }
}

// Converts the article (a string, encoded as UTF-8); gives the page as a
// string (decoded from UTF-8, a byte that is not UTF-8 read as U+FFFD).
export function convert(text, options = {}) {
  return decoder.decode(convertBytes(encoder.encode(text), options));
}

function statusText(status) {
  const memory = new Uint8Array(engine.memory.buffer);
  const start = engine.zem_wasm_status_text(status);
  const end = memory.indexOf(0, start);
  return decoder.decode(memory.subarray(start, end));
}
