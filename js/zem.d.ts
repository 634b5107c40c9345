// The types of zem-forum-code: zem's engine as WebAssembly (zem.wasm),
// converting forum code into the zem program's pages.

/** An article or a text setting: a string (converted as UTF-8) or bytes. */
export type Text = string | ArrayBufferView | ArrayBuffer;

/** The settings of a conversion; every one may be left out. */
export interface Options {
  /** The page's title and main heading (default: empty). */
  title?: Text | null;
  /** The "by" line; none when empty (the default). */
  author?: Text | null;
  /** The copyright paragraph at the foot; none when empty (the default). */
  copyright?: Text | null;
  /** Emoticon groups such as :) become pictures (default false). */
  emoticons?: boolean;
  /** Only the article's markup, without the page's head and foot (default false). */
  fragment?: boolean;
  /**
   * The safe mode (default true), for other people's text: the article's
   * HTML is shown as text, addresses and style values are checked, the
   * markup is balanced. Only false turns it off: the article's own HTML then
   * passes through, as in the zem program's job file.
   */
  safe?: boolean;
  /**
   * The article was stored HTML-escaped, as several forum engines store
   * posts (default false): &lt; &gt; &quot; &amp; &#39; and &#039; are
   * decoded once before the conversion; every other & stays as it is.
   */
  inputEscaped?: boolean;
  /** No <title> line and no main heading, whatever the title (default false). */
  noTitle?: boolean;
  /**
   * The article's words as plain text instead of HTML (default false): no
   * markup, paragraphs apart by an empty line, list items as "- item",
   * quotes as "NAME wrote:" and lines that begin with "> ", links as
   * "text (address)", character references decoded, lines ending with LF.
   */
  text?: boolean;
  /** A built-in dialect's name: "classic" (the default, the zem program's tags) or "forum". */
  dialect?: string | null;
  /**
   * A tags file's text: your own tags, one a line (the usage pattern, a tab,
   * the HTML replacement), added to the dialect's or replacing those of the
   * same name and form. A refused line throws a DialectError.
   */
  tags?: Text | null;
  /** The tags allowed, "b,i,url" or their names, in any letter case (default: all). */
  allow?: string | readonly string[] | null;
  /**
   * Where the repairs of the conversion go (default: nowhere): a function
   * called with each, or an array each is pushed onto, in order.
   */
  repairs?: ((repair: Repair) => void) | Repair[] | null;
  /** The address of the site kit: the stylesheet, icon and emoticons (default: beside the page). */
  assets?: Text | null;
  /**
   * The rel of links to other sites (absent or null: "nofollow ugc" in the
   * safe mode, none otherwise; "": none).
   */
  linkRel?: Text | null;
  /** The target of links to other sites (default: none; "_blank" adds noopener to the rel). */
  linkTarget?: Text | null;
  /**
   * Sees every link and picture address that passed the checks: gives the
   * address to write (the same one, or undefined, keeps it; another replaces
   * it and is checked again) or null, which leaves the tag as text.
   */
  rewrite?: ((kind: "link" | "mail" | "picture", address: string) => string | null | undefined) | null;
}

/** One repair the conversion made to the article so that its markup stands. */
export interface Repair {
  /** Its kind, such as "stray-closer" or "closed-at-paragraph-end". */
  kind: string;
  /** Its place: 1-based line and column, in bytes of the article. */
  line: number;
  column: number;
  /** What it says, such as "[b] is not closed: closed at the end of its paragraph". */
  message: string;
}

/** A dialect that could not be made: no built-in one of that name, or a refused line of the tags. */
export class DialectError extends Error {
  /** The 1-based line of the tags; 0 when the reason is about no line. */
  readonly line: number;
  /** Why, in plain words. */
  readonly reason: string;
}

/** Where load() finds the module, or a promise of it. */
export type ModuleSource = WebAssembly.Module | ArrayBuffer | ArrayBufferView | URL | string;

/**
 * Makes the engine ready. Without an argument it finds zem.wasm by itself:
 * beside the module (fetched from `new URL("zem.wasm", import.meta.url)`) in
 * browsers and bundlers, from the package's folder in Node. Calling it again
 * gives the same promise.
 */
export function load(source?: ModuleSource | PromiseLike<ModuleSource>): Promise<void>;

/** Whether load() has finished. */
export function isLoaded(): boolean;

/**
 * Converts the article; gives the page as a string (decoded from UTF-8).
 * Throws a TypeError for an article or an option of the wrong kind, an Error
 * when load() has not finished or the conversion failed.
 */
export function convert(article: Text, options?: Options): string;

/** Converts the article; gives the page's bytes, as the zem program writes them. */
export function convertBytes(article: Text, options?: Options): Uint8Array;
