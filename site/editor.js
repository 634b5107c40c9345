// The zem editor: the article on one side, its page on the other, converted
// by zem.wasm as the writer types. A classic script (with zem-wasm.js before
// it) so that the editor also works when opened from file://, where Chromium
// loads no modules.
(() => {
  "use strict";

  const zem = globalThis.zem;
  const STORAGE_KEY = "zem-editor";
  // Long enough that a burst of keystrokes converts once, short enough that
  // the page follows the writing at once.
  const DEBOUNCE_MS = 60;

  // [label, text before the selection, text after it, what the button tells]
  const TAGS = [
    ["b", "[b]", "[/b]", "Bold"],
    ["i", "[i]", "[/i]", "Italic"],
    ["u", "[u]", "[/u]", "Underlined"],
    ["s", "[s]", "[/s]", "Struck out"],
    ["tt", "[tt]", "[/tt]", "Typewriter text"],
    ["sup", "[sup]", "[/sup]", "Raised text"],
    ["sub", "[sub]", "[/sub]", "Lowered text"],
    ["pre", "[pre]", "[/pre]", "Preformatted text"],
    ["hr", "[hr]", "", "A line across the page"],
    ["left", "[left]", "[/left]", "Aligned left"],
    ["center", "[center]", "[/center]", "Centred"],
    ["right", "[right]", "[/right]", "Aligned right"],
    ["code", "[code]\n", "\n[/code]", "A code block"],
    ["quote", "[quote]", "[/quote]", "A quotation"],
    ["quote=", "[quote=Name]", "[/quote]", "A quotation of someone"],
    ["url", "[url]", "[/url]", "A link that shows its address"],
    ["url=", "[url=https://]", "[/url]", "A link with a text"],
    ["email", "[email]", "[/email]", "A mail address"],
    ["img", "[img]", "[/img]", "A picture"],
    ["size=", "[size=1.5em]", "[/size]", "Text of a size"],
    ["font=", "[font=Georgia]", "[/font]", "Text in a typeface"],
    ["color=", "[color=#b03a2e]", "[/color]", "Text in a colour"],
    ["list", "[list]\n[li]", "[/li]\n[/list]", "A bulleted list"],
    ["list=", "[list=]\n[li]", "[/li]\n[/list]", "A numbered list"],
    ["li", "[li]", "[/li]", "A list item"],
    ["move", "[move]", "[/move]", "Text that travels"],
    ["table", "[table]\n[tr]\n[td]", "[/td]\n[/tr]\n[/table]", "A table"],
    ["tr", "[tr]\n[td]", "[/td]\n[/tr]", "A table row"],
    ["td", "[td]", "[/td]", "A table cell"],
  ];

  // [picture in emoticons/, what is typed]; the browser test checks each
  // against the engine's own table.
  const EMOTICONS = [
    ["smiley", ":)"], ["wink", ";)"], ["cheesy", ":D"], ["grin", ";D"],
    ["angry", ">:("], ["sad", ":("], ["shocked", ":o"], ["cool", "8)"],
    ["huh", "???"], ["rolleyes", "::)"], ["tongue", ":P"], ["embarassed", ":-["],
    ["lipsrsealed", ":-X"], ["undecided", ":-\\"], ["kiss", ":-*"], ["cry", ":'("],
  ];

  const WELCOME = [
    "Write your article here, in [b]forum code[/b], and see its page beside it :)",
    "",
    "An empty line starts a new paragraph. Pick a tag above to put it around what you have selected, or click an emoticon to insert it.",
    "",
    "[quote=zem]The page is made by the very engine of the zem program, so what you see is what it writes.[/quote]",
  ].join("\n");

  const $ = (id) => document.getElementById(id);
  const article = $("article");
  const frame = $("page");
  const status = $("status");
  const fields = ["title", "author", "copyright"].map($);
  const emoticons = $("emoticons");
  const safe = $("safe");
  const inputEscaped = $("inputEscaped");
  const dialect = $("dialect");
  const allow = $("allow");
  const ownTags = $("own-tags");

  // The folder of the editor, where the page's stylesheet and pictures are:
  // a srcdoc document resolves relative addresses against about:srcdoc.
  const siteBase = new URL(".", document.baseURI).href;
  const baseElement = `<base href="${siteBase.replace(/&/g, "&amp;").replace(/"/g, "&quot;")}">`;

  function settings() {
    return {
      title: fields[0].value,
      author: fields[1].value,
      copyright: fields[2].value,
      emoticons: emoticons.checked,
      safe: safe.checked,
      inputEscaped: inputEscaped.checked,
      dialect: dialect.value,
      tags: ownTags.value,
      allow: allow.value,
    };
  }

  function restore() {
    let saved = null;
    try {
      saved = JSON.parse(localStorage.getItem(STORAGE_KEY));
    } catch (error) {
      saved = null;  // storage unavailable or unreadable: start afresh
    }
    if (!saved || typeof saved !== "object") saved = { article: WELCOME, title: "My article" };
    article.value = typeof saved.article === "string" ? saved.article : "";
    for (const field of fields) {
      field.value = typeof saved[field.id] === "string" ? saved[field.id] : "";
    }
    if (typeof saved.emoticons === "boolean") emoticons.checked = saved.emoticons;
    if (typeof saved.safe === "boolean") safe.checked = saved.safe;
    if (typeof saved.inputEscaped === "boolean") inputEscaped.checked = saved.inputEscaped;
    if ([...dialect.options].some((option) => option.value === saved.dialect)) {
      dialect.value = saved.dialect;
    }
    if (typeof saved.allow === "string") allow.value = saved.allow;
    if (typeof saved.tags === "string") ownTags.value = saved.tags;
    // Tags that are there are shown.
    $("own-tags-box").open = ownTags.value !== "";
  }

  function store() {
    try {
      localStorage.setItem(STORAGE_KEY, JSON.stringify({ article: article.value, ...settings() }));
    } catch (error) {
      // Storage full or switched off: the editor still works, it just forgets.
    }
  }

  // The page in the preview: the base element goes first in the head, so
  // that the stylesheet and the icon after it already resolve against it.
  function previewDocument(page) {
    const head = page.indexOf("<head>");
    if (head < 0) return baseElement + page;
    const at = page.indexOf("\n", head) + 1 || head + "<head>".length;
    return page.slice(0, at) + baseElement + "\r\n" + page.slice(at);
  }

  // On a narrow screen the page is laid out at a phone's page width and
  // shrunk to the pane (editor.css).
  const PHONE_PAGE_WIDTH = 980;
  const narrow = matchMedia("(max-width: 800px)");
  function fitPreview() {
    const pane = frame.parentElement;
    const scale = narrow.matches ? pane.clientWidth / PHONE_PAGE_WIDTH : 1;
    pane.style.setProperty("--page-scale", String(scale));
  }
  addEventListener("resize", fitPreview);
  narrow.addEventListener("change", fitPreview);
  fitPreview();

  let scrollRatio = 0;
  frame.addEventListener("load", () => {
    const view = frame.contentDocument && frame.contentDocument.scrollingElement;
    if (view) view.scrollTop = scrollRatio * (view.scrollHeight - view.clientHeight);
  });

  let lastPage = "";
  let timer = 0;

  function update() {
    clearTimeout(timer);
    timer = 0;
    if (!zem.isLoaded()) return;
    const started = performance.now();
    let page;
    try {
      page = zem.convert(article.value, settings());
    } catch (error) {
      // A refused line of the tags says which: the preview keeps the last page.
      status.value = error instanceof zem.DialectError && error.line !== 0
        ? `Your own tags, line ${error.line}: ${error.reason}`
        : String(error.message || error);
      return;
    }
    const took = performance.now() - started;
    const view = frame.contentDocument && frame.contentDocument.scrollingElement;
    if (view && view.scrollHeight > view.clientHeight) {
      scrollRatio = view.scrollTop / (view.scrollHeight - view.clientHeight);
    }
    lastPage = page;
    frame.srcdoc = previewDocument(page);
    status.value = `${page.length.toLocaleString("en")} characters, converted in ${took.toFixed(1)} ms`;
    store();
  }

  function schedule() {
    clearTimeout(timer);
    timer = setTimeout(update, DEBOUNCE_MS);
  }

  // Puts `before` and `after` around the selection, which stays selected;
  // through the editing commands where there are, so that undo takes it back.
  function surround(before, after) {
    const start = article.selectionStart;
    const end = article.selectionEnd;
    const selected = article.value.slice(start, end);
    article.focus();
    const text = before + selected + after;
    if (!document.execCommand("insertText", false, text)) {
      article.setRangeText(text, start, end, "end");
      article.dispatchEvent(new Event("input", { bubbles: true }));
    }
    article.setSelectionRange(start + before.length, start + before.length + selected.length);
  }

  function button(label, title, onClick) {
    const element = document.createElement("button");
    element.type = "button";
    element.title = title;
    element.textContent = label;
    element.addEventListener("click", onClick);
    return element;
  }

  for (const [label, before, after, title] of TAGS) {
    const element = button(label, `${title}: ${before.trim()}${after ? "…" + after.trim() : ""}`,
      () => surround(before, after));
    element.dataset.before = before;
    element.dataset.after = after;
    $("tags").append(element);
  }
  for (const [name, typed] of EMOTICONS) {
    const element = button("", `${name}: ${typed}`, () => surround(typed, ""));
    const picture = document.createElement("img");
    picture.src = `emoticons/${name}.gif`;
    picture.alt = typed;
    element.append(picture);
    element.dataset.typed = typed;
    element.dataset.name = name;
    $("emoticon-list").append(element);
  }

  function fileName(extension) {
    const stem = fields[0].value.trim().toLowerCase().replace(/[^a-z0-9]+/g, "-")
      .replace(/^-+|-+$/g, "");
    return (stem || "article") + extension;
  }

  function download(bytes, type, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  $("save-page").addEventListener("click", () => {
    if (!zem.isLoaded()) return;
    let page;
    try {
      page = zem.convertBytes(new TextEncoder().encode(article.value), settings());
    } catch (error) {
      status.value = String(error.message || error);
      return;
    }
    download(page, "text/html", fileName(".html"));
  });
  $("save-article").addEventListener("click", () => {
    download(article.value, "text/plain;charset=utf-8", fileName(".txt"));
  });

  article.addEventListener("input", schedule);
  ownTags.addEventListener("input", schedule);
  $("settings").addEventListener("input", schedule);
  $("settings").addEventListener("change", schedule);

  restore();
  status.value = "Loading the converter…";
  const ready = zem.load().then(update, (error) => {
    status.value = `The converter did not load: ${error.message || error}`;
    throw error;
  });

  // For scripts that drive the editor (the browser tests): the load, the
  // conversion without waiting for the pause, and the page last shown.
  globalThis.zemEditor = Object.freeze({
    ready,
    update,
    lastPage: () => lastPage,
    emoticons: EMOTICONS,
  });
})();
