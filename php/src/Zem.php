<?php

declare(strict_types=1);

/*
 * zem for PHP: forum code converted into HTML pages, through PHP's FFI over
 * libzem.so.1.
 *
 *     $page = Zem\convert("[b]Hello[/b] :)", title: "Greetings", emoticons: true);
 *
 * Articles, settings and pages are byte strings; a page is the very bytes
 * the zem program writes for the same article and settings. The safe mode
 * (the default) is for other people's text; only `safe: false` passes the
 * article's own HTML through. `inputEscaped: true` takes an article stored
 * HTML-escaped, as several forum engines store posts: &lt; &gt; &quot;
 * &amp; &#39; (and &#039;) are decoded once before the conversion. A
 * `dialect: new Zem\Dialect('classic', $tags)` reads the article with a
 * site's own tags (a tags file's text), `allow: 'b,i,url'` allows only those
 * tags. Failures throw Zem\Exception (Zem\DialectException for a dialect
 * that cannot be made).
 * `assets` is the address of the site kit; `linkRel` (null: the mode's
 * default, '' none) and `linkTarget` are the attributes of links to other
 * sites; `rewrite` is a callable (kind 'link', 'mail' or 'picture', address)
 * that gives the address to write, or null to leave the tag as text.
 *
 * The library is the one ZEM_LIBRARY names, or else libzem.so.1 wherever
 * the system's loader finds it.
 */

namespace Zem;

/** A failed conversion; getCode() is the library's status number. */
class Exception extends \RuntimeException
{
}

/**
 * A dialect that could not be made: no built-in dialect of that name, or a
 * refused line of the tags. getDefinitionLine() is the 1-based line of the
 * tags (0 when the reason is about no line), getReason() the reason in plain
 * words; getMessage() is "line N: reason".
 */
final class DialectException extends Exception
{
    public function __construct(private readonly int $definitionLine, private readonly string $reason)
    {
        parent::__construct($definitionLine === 0 ? $reason : "line $definitionLine: $reason",
            Library::ERROR_DIALECT);
    }

    public function getDefinitionLine(): int
    {
        return $this->definitionLine;
    }

    public function getReason(): string
    {
        return $this->reason;
    }
}

/** @internal The library and what every converter shares. */
final class Library
{
    public const OK = 0;
    public const ERROR_ARGUMENT = 1;
    public const ERROR_SINK = 3;
    public const ERROR_FINISHED = 4;
    public const ERROR_BUSY = 5;
    public const ERROR_DIALECT = 6;
    private const MAJOR_VERSION = '1';

    // zem.h, as FFI reads it. The sink's bytes are `const void*`: FFI would
    // turn a `const char*` argument into a string ending at its first NUL.
    private const DECLARATIONS = <<<'C'
        typedef struct zem_dialect zem_dialect;
        typedef struct zem_repair {
          int kind;
          unsigned long long line;
          unsigned long long column;
          const void* tag;
          size_t tag_length;
          const void* by;
          size_t by_length;
        } zem_repair;
        typedef void (*zem_repair_callback)(void* context, const zem_repair* repair);
        typedef struct zem_repair_holder { zem_repair_callback callback; } zem_repair_holder;
        typedef struct zem_options {
          size_t struct_size;
          const char* title;
          size_t title_length;
          const char* author;
          size_t author_length;
          const char* copyright;
          size_t copyright_length;
          int emoticons;
          int output;
          int safe;
          int input_escaped;
          int no_title;
          const zem_dialect* dialect;
          const char* allow;
          size_t allow_length;
          zem_repair_callback on_repair;
          void* on_repair_context;
          const char* assets;
          size_t assets_length;
          const char* link_rel;
          size_t link_rel_length;
          const char* link_target;
          size_t link_target_length;
          void* rewrite;
          void* rewrite_context;
        } zem_options;
        typedef int (*zem_sink)(void* context, const void* bytes, size_t length);
        typedef struct zem_sink_holder { zem_sink sink; } zem_sink_holder;
        typedef int (*zem_rewrite)(void* context, int kind, const void* address, size_t length,
                                   const char** replacement, size_t* replacement_length);
        typedef struct zem_rewrite_holder { zem_rewrite rewrite; } zem_rewrite_holder;
        typedef struct zem_converter zem_converter;
        const char* zem_version(void);
        const char* zem_status_text(int status);
        const char* zem_repair_kind_name(int kind);
        size_t zem_repair_message(const zem_repair* repair, char* buffer, size_t size);
        int zem_converter_new(const zem_options* options, zem_sink sink, void* context,
                              zem_converter** converter);
        int zem_converter_feed(zem_converter* converter, const char* bytes, size_t length);
        int zem_converter_finish(zem_converter* converter);
        void zem_converter_free(zem_converter* converter);
        int zem_convert(const char* article, size_t length, const zem_options* options,
                        char** page, size_t* page_length);
        void zem_free(char* page);
        int zem_dialect_new(const char* name, size_t name_length, const char* definitions,
                            size_t definitions_length, zem_dialect** dialect, size_t* error_line,
                            char** error_reason);
        void zem_dialect_free(zem_dialect* dialect);
        C;

    private static ?\FFI $ffi = null;
    /** @var \FFI\CData|null the one C function every converter's sink is */
    private static ?\FFI\CData $sink = null;
    /** @var \FFI\CData|null the one C function every repair callback is */
    private static ?\FFI\CData $repairCallback = null;
    /** @var array<int, RepairReceiver> the repair receivers of the live conversions, by context */
    private static array $repairReceivers = [];
    /** @var \FFI\CData|null the one C function every rewrite hook is */
    private static ?\FFI\CData $rewrite = null;
    /** @var array<int, Receiver> the receivers of the live converters, by their context */
    private static array $receivers = [];
    private static int $nextContext = 1;

    public static function ffi(): \FFI
    {
        if (self::$ffi === null) {
            $path = getenv('ZEM_LIBRARY');
            $path = $path === false || $path === '' ? 'libzem.so.1' : $path;
            try {
                $ffi = \FFI::cdef(self::DECLARATIONS, $path);
            } catch (\FFI\Exception $failure) {
                throw new Exception("zem: cannot load $path (install libzem, or name it in ZEM_LIBRARY)",
                    0, $failure);
            }
            // Another major version has another interface: better no binding
            // than a wrong structure handed to it.
            $found = $ffi->zem_version();
            if (explode('.', $found)[0] !== self::MAJOR_VERSION) {
                throw new Exception("zem: the library is version $found, this binding wants "
                    . self::MAJOR_VERSION . '.x');
            }
            self::$ffi = $ffi;
        }
        return self::$ffi;
    }

    public static function fail(int $status, ?string $message = null, ?\Throwable $cause = null): Exception
    {
        return new Exception($message ?? self::ffi()->zem_status_text($status), $status, $cause);
    }

    /**
     * The options of a conversion, and what they point to (the buffers of
     * its texts, its dialect) until the library has taken them.
     *
     * @param Dialect|string|null $dialect a dialect, or a built-in one's name; null: classic
     * @param string|list<string>|null $allow the tags allowed, "b,i,url" or a list of names
     * @return array{\FFI\CData, list<mixed>}
     */
    public static function options(
        string $title,
        string $author,
        string $copyright,
        mixed $emoticons,
        mixed $fragment,
        mixed $safe,
        mixed $inputEscaped,
        mixed $noTitle,
        Dialect|string|null $dialect = null,
        string|array|null $allow = null,
        mixed $text = false,
        string $assets = '',
        ?string $linkRel = null,
        string $linkTarget = '',
        ?\FFI\CData $rewriteContext = null,
    ): array {
        $ffi = self::ffi();
        $options = $ffi->new('zem_options');
        // The structure's own size, so that a newer library knows which
        // fields it was given; every field set here, defaults included.
        $options->struct_size = \FFI::sizeof($options);
        $buffers = [];
        if (is_string($dialect)) {
            $dialect = new Dialect($dialect);
        }
        $options->dialect = $dialect === null ? null : $ffi->cast('const zem_dialect*', $dialect->handle());
        $buffers[] = $dialect;
        $texts = ['title' => $title, 'author' => $author, 'copyright' => $copyright,
            'allow' => self::allowed($allow), 'assets' => $assets, 'link_target' => $linkTarget];
        // A null rel is the mode's default; an empty one is no rel, and is
        // handed over as a pointer that is not null.
        if ($linkRel !== null) {
            $texts['link_rel'] = $linkRel;
        }
        foreach ($texts as $field => $setting) {
            $length = strlen($setting);
            $options->{$field . '_length'} = $length;
            if ($length === 0 && $field !== 'link_rel') {
                $options->{$field} = null;
                continue;
            }
            $buffer = $ffi->new('char[' . max($length, 1) . ']');
            \FFI::memcpy($buffer, $setting, $length);
            $options->{$field} = $ffi->cast('const char*', $buffer);
            $buffers[] = $buffer;
        }
        $options->emoticons = self::flag($emoticons, 'emoticons') ? 1 : 0;
        // ZEM_OUTPUT_PAGE 0, ZEM_OUTPUT_FRAGMENT 1, ZEM_OUTPUT_TEXT 2.
        $fragment = self::flag($fragment, 'fragment');
        $options->output = self::flag($text, 'text') ? 2 : ($fragment ? 1 : 0);
        $options->safe = self::flag($safe, 'safe') ? 1 : 0;
        $options->input_escaped = self::flag($inputEscaped, 'inputEscaped') ? 1 : 0;
        $options->no_title = self::flag($noTitle, 'noTitle') ? 1 : 0;
        if ($rewriteContext !== null) {
            $options->rewrite = $ffi->cast('void*', self::rewrite());
            $options->rewrite_context = $rewriteContext;
        }
        return [$options, $buffers];
    }

    /** @param string|list<string>|null $allow */
    private static function allowed(string|array|null $allow): string
    {
        if ($allow === null || is_string($allow)) {
            return $allow ?? '';
        }
        foreach ($allow as $name) {
            if (!is_string($name)) {
                throw new \TypeError('zem: an allowed tag must be a string, not ' . get_debug_type($name));
            }
            if (str_contains($name, ',') || trim($name) === '') {
                throw self::fail(self::ERROR_ARGUMENT, "the allowed tag '$name' is no tag's name");
            }
        }
        return implode(',', $allow);
    }

    // Only true and false: null, 0 or "" turning the safe mode off would
    // fail open, and PHP's own conversion would do just that.
    private static function flag(mixed $value, string $name): bool
    {
        if (!is_bool($value)) {
            throw new \TypeError("zem: $name must be true or false, not " . get_debug_type($value));
        }
        return $value;
    }

    /** The one C sink, made once: FFI keeps every closure it turns into C code. */
    public static function sink(): \FFI\CData
    {
        if (self::$sink === null) {
            $holder = self::ffi()->new('zem_sink_holder', false);
            $holder->sink = static function ($context, $bytes, $length): int {
                $number = \FFI::new('uintptr_t');
                \FFI::memcpy(\FFI::addr($number), \FFI::addr($context), \FFI::sizeof($number));
                $receiver = self::$receivers[$number->cdata] ?? null;
                return $receiver !== null && $receiver->take(\FFI::string($bytes, $length)) ? 0 : 1;
            };
            self::$sink = $holder->sink;
        }
        return self::$sink;
    }

    /** The number that a context pointer carries. */
    private static function contextNumber(mixed $context): int
    {
        $number = \FFI::new('uintptr_t');
        \FFI::memcpy(\FFI::addr($number), \FFI::addr($context), \FFI::sizeof($number));
        return $number->cdata;
    }

    /**
     * Has the options report every repair to the callable: returns the
     * context number to unregister once the conversion has ended.
     */
    public static function reportRepairs(\FFI\CData $options, RepairReceiver $receiver): int
    {
        if (self::$repairCallback === null) {
            $holder = self::ffi()->new('zem_repair_holder', false);
            $holder->callback = static function ($context, $repair): void {
                $receiver = self::$repairReceivers[self::contextNumber($context)] ?? null;
                if ($receiver === null) {
                    return;
                }
                $ffi = self::ffi();
                $buffer = $ffi->new('char[1024]');  // ZEM_REPAIR_MESSAGE_SIZE
                $length = $ffi->zem_repair_message($repair, $buffer, 1024);
                $receiver->take($repair->kind, (int) $repair->line, (int) $repair->column,
                    \FFI::string($buffer, $length));
            };
            self::$repairCallback = $holder->callback;
        }
        $number = self::$nextContext++;
        self::$repairReceivers[$number] = $receiver;
        $ffi = self::ffi();
        $options->on_repair = self::$repairCallback;
        $options->on_repair_context = $ffi->cast('void*', $ffi->cast('uintptr_t', $number));
        return $number;
    }

    public static function unregisterRepairs(int $number): void
    {
        unset(self::$repairReceivers[$number]);
    }

    /** The one C rewrite hook, made once as the sink is. */
    public static function rewrite(): \FFI\CData
    {
        if (self::$rewrite === null) {
            $holder = self::ffi()->new('zem_rewrite_holder', false);
            $holder->rewrite = static function ($context, $kind, $address, $length, $replacement, $replacementLength): int {
                $number = \FFI::new('uintptr_t');
                \FFI::memcpy(\FFI::addr($number), \FFI::addr($context), \FFI::sizeof($number));
                $rewriter = self::$receivers[$number->cdata] ?? null;
                return $rewriter instanceof Rewriter
                    ? $rewriter->call($kind, \FFI::string($address, $length), $replacement, $replacementLength)
                    : 2;
            };
            self::$rewrite = $holder->rewrite;
        }
        return self::$rewrite;
    }

    /** @return array{int, \FFI\CData} a context number for the receiver, and the pointer that carries it */
    public static function register(Receiver|Rewriter $receiver): array
    {
        $number = self::$nextContext++;
        self::$receivers[$number] = $receiver;
        $ffi = self::ffi();
        return [$number, $ffi->cast('void*', $ffi->cast('uintptr_t', $number))];
    }

    public static function unregister(int $number): void
    {
        unset(self::$receivers[$number]);
    }
}

/**
 * The tags and emoticons an article is read in: a built-in dialect by name
 * ("classic", the program's job file's, or "forum"), with the tags of a tags
 * file's text added or overriding its own. A dialect never changes; any
 * number of conversions may share one, and each converter keeps its own
 * reference in the library. Throws Zem\DialectException when there is no
 * such dialect or a line is refused.
 */
final class Dialect
{
    private \FFI\CData $dialect;

    public function __construct(public readonly string $name = 'classic', string $tags = '')
    {
        $ffi = Library::ffi();
        $made = $ffi->new('zem_dialect*');
        $line = $ffi->new('size_t');
        $reason = $ffi->new('char*');
        $status = $ffi->zem_dialect_new($name, strlen($name), $tags, strlen($tags), \FFI::addr($made),
            \FFI::addr($line), \FFI::addr($reason));
        if ($status === Library::ERROR_DIALECT) {
            $said = \FFI::isNull($reason) ? '' : \FFI::string($reason);
            $ffi->zem_free($reason);
            throw new DialectException($line->cdata, $said);
        }
        if ($status !== Library::OK) {
            throw Library::fail($status);
        }
        $this->dialect = $made;
    }

    /** @internal the library's dialect */
    public function handle(): \FFI\CData
    {
        return $this->dialect;
    }

    public function __destruct()
    {
        if (isset($this->dialect)) {
            Library::ffi()->zem_dialect_free($this->dialect);
        }
    }
}

/**
 * @internal What the library's sink reaches, apart from the Converter so
 * that the registry does not keep the converter alive: the page's bytes go
 * to the caller's sink or into a list; an exception is kept to be thrown
 * from the call that was running, since it cannot cross the library.
 */
final class Receiver
{
    /** @var list<string> */
    public array $pieces = [];
    public ?\Throwable $failure = null;

    /** @param (callable(string): mixed)|null $sink */
    public function __construct(public readonly mixed $sink)
    {
    }

    public function take(string $bytes): bool
    {
        try {
            if ($this->sink === null) {
                $this->pieces[] = $bytes;
            } else {
                ($this->sink)($bytes);
            }
            return true;
        } catch (\Throwable $failure) {
            $this->failure = $failure;
            return false;
        }
    }
}

/**
 * One repair of a conversion: its kind ("stray-closer", ...), its place
 * (1-based line and column, in bytes of the article) and what it says, for
 * example "[b] is not closed: closed at the end of its paragraph".
 */
final class Repair
{
    public function __construct(
        public readonly string $kind,
        public readonly int $line,
        public readonly int $column,
        public readonly string $message,
    ) {
    }
}

/**
 * @internal What the library's repair callback reaches: each repair goes to
 * the caller's callable; an exception is kept to be thrown after the call
 * into the library.
 */
final class RepairReceiver
{
    public ?\Throwable $failure = null;

    /** @param callable(Repair): mixed $callable */
    public function __construct(private readonly mixed $callable)
    {
    }

    public function take(int $kind, int $line, int $column, string $message): void
    {
        if ($this->failure !== null) {
            return;
        }
        try {
            ($this->callable)(new Repair(Library::ffi()->zem_repair_kind_name($kind), $line, $column, $message));
        } catch (\Throwable $failure) {
            $this->failure = $failure;
        }
    }

    /** Throws what the callable threw, if it did. */
    public function rethrow(): void
    {
        $failure = $this->failure;
        $this->failure = null;
        if ($failure !== null) {
            throw Library::fail(Library::ERROR_SINK, 'the repairs callable threw', $failure);
        }
    }
}

/**
 * @internal The library's rewrite hook over a PHP callable: rewrite(kind,
 * address), kind 'link', 'mail' or 'picture', gives the address to write (the
 * same keeps it) or null (the tag stays text). A hook that throws drops the
 * address; its exception is thrown once the library's call has returned.
 */
final class Rewriter
{
    private const KINDS = [0 => 'link', 1 => 'mail', 2 => 'picture'];
    public ?\Throwable $failure = null;
    private ?\FFI\CData $held = null;

    /** @param callable(string, string): ?string $rewrite */
    public function __construct(public readonly mixed $rewrite)
    {
    }

    public function call(int $kind, string $address, \FFI\CData $replacement, \FFI\CData $replacementLength): int
    {
        try {
            $chosen = ($this->rewrite)(self::KINDS[$kind] ?? (string) $kind, $address);
            if ($chosen === null) {
                return 2;
            }
            if (!is_string($chosen)) {
                throw new \TypeError('zem: rewrite must give a string or null, not ' . get_debug_type($chosen));
            }
            $length = strlen($chosen);
            // Owned by PHP, alive until the next address: the library copies it at once.
            $this->held = Library::ffi()->new('char[' . max($length, 1) . ']');
            \FFI::memcpy($this->held, $chosen, $length);
            $replacement[0] = Library::ffi()->cast('const char*', $this->held);
            $replacementLength[0] = $length;
            return 1;
        } catch (\Throwable $failure) {
            $this->failure ??= $failure;
            return 2;
        }
    }

    public function rethrow(): void
    {
        $failure = $this->failure;
        $this->failure = null;
        if ($failure !== null) {
            throw $failure;
        }
    }
}

/**
 * A streaming conversion: feed() the article in pieces of any size, then
 * finish(). With a sink (a callable taking a string), the page goes to it as
 * it is produced and finish() returns null; without one, finish() returns the
 * whole page. A sink that throws stops the conversion: the call that was
 * running throws Zem\Exception with the sink's exception as its previous.
 * The sink cannot call its own converter ("the converter is busy"). With
 * `repairs`, a callable taking a Zem\Repair, each repair is passed to it as
 * the conversion makes it; what it throws comes out of the call that ran.
 */
final class Converter
{
    private ?\FFI\CData $converter = null;
    private Receiver $receiver;
    private int $context;
    private bool $inside = false;
    private ?RepairReceiver $repairs = null;
    private int $repairsContext = 0;
    private ?Rewriter $rewriter = null;
    private int $rewriteNumber = 0;

    /** @param (callable(string): mixed)|null $sink */
    public function __construct(
        string $title = '',
        string $author = '',
        string $copyright = '',
        mixed $emoticons = false,
        mixed $fragment = false,
        mixed $safe = true,
        ?callable $sink = null,
        mixed $inputEscaped = false,
        mixed $noTitle = false,
        Dialect|string|null $dialect = null,
        string|array|null $allow = null,
        mixed $text = false,
        ?callable $repairs = null,
        string $assets = '',
        ?string $linkRel = null,
        string $linkTarget = '',
        ?callable $rewrite = null,
    ) {
        $rewriteContext = null;
        if ($rewrite !== null) {
            $this->rewriter = new Rewriter($rewrite);
            [$this->rewriteNumber, $rewriteContext] = Library::register($this->rewriter);
        }
        [$options, $buffers] = Library::options($title, $author, $copyright, $emoticons, $fragment, $safe,
            $inputEscaped, $noTitle, $dialect, $allow, $text, $assets, $linkRel,
            $linkTarget, $rewriteContext);
        $ffi = Library::ffi();
        if ($repairs !== null) {
            $this->repairs = new RepairReceiver($repairs);
            $this->repairsContext = Library::reportRepairs($options, $this->repairs);
        }
        $this->receiver = new Receiver($sink);
        [$this->context, $context] = Library::register($this->receiver);
        $made = $ffi->new('zem_converter*');
        $this->inside = true;
        try {
            $status = $ffi->zem_converter_new(\FFI::addr($options), Library::sink(), $context, \FFI::addr($made));
        } finally {
            $this->inside = false;
        }
        unset($buffers);
        // A long title makes the head leave at once: a sink that fails there
        // fails the making.
        if ($status === Library::OK && $this->receiver->failure !== null) {
            $status = Library::ERROR_SINK;
        }
        if ($status !== Library::OK) {
            if (!\FFI::isNull($made)) {
                $ffi->zem_converter_free($made);
            }
            Library::unregister($this->context);
            Library::unregisterRepairs($this->repairsContext);
            Library::unregister($this->rewriteNumber);
            $this->fail($status);
        }
        $this->converter = $made;
    }

    /** Converts the lines that this piece of the article completes. */
    public function feed(string $piece): void
    {
        $this->enter();
        try {
            $this->check(Library::ffi()->zem_converter_feed($this->converter, $piece, strlen($piece)));
        } finally {
            $this->inside = false;
        }
    }

    /** Converts the last line and writes the foot; returns the page when there is no sink. */
    public function finish(): ?string
    {
        $this->enter();
        try {
            $this->check(Library::ffi()->zem_converter_finish($this->converter));
        } finally {
            $this->inside = false;
        }
        if ($this->receiver->sink !== null) {
            return null;
        }
        $page = implode('', $this->receiver->pieces);
        $this->receiver->pieces = [];
        return $page;
    }

    /** Frees the library's converter; every later call throws Zem\Exception. */
    public function close(): void
    {
        if ($this->inside) {
            throw Library::fail(Library::ERROR_BUSY, 'the converter is busy');
        }
        if ($this->converter !== null) {
            Library::ffi()->zem_converter_free($this->converter);
            $this->converter = null;
            Library::unregister($this->context);
            Library::unregisterRepairs($this->repairsContext);
            Library::unregister($this->rewriteNumber);
        }
    }

    public function __destruct()
    {
        if ($this->converter !== null && !$this->inside) {
            $this->close();
        }
    }

    private function enter(): void
    {
        if ($this->inside) {
            throw Library::fail(Library::ERROR_BUSY, 'the converter is busy');
        }
        if ($this->converter === null) {
            throw Library::fail(Library::ERROR_FINISHED, 'the converter is closed');
        }
        $this->inside = true;
    }

    private function check(int $status): void
    {
        $this->rewriter?->rethrow();
        if ($status !== Library::OK) {
            $this->fail($status);
        }
        $this->repairs?->rethrow();
    }

    private function fail(int $status): never
    {
        $failure = $this->receiver->failure;
        $this->receiver->failure = null;
        throw Library::fail($status, null, $failure);
    }
}

/**
 * The page (or with `fragment: true` the markup, with `text: true` the
 * article's words as plain text, lines ending with LF) of the whole article;
 * with `repairs`, a callable taking a Zem\Repair, each repair is passed to it.
 */
function convert(
    string $article,
    string $title = '',
    string $author = '',
    string $copyright = '',
    mixed $emoticons = false,
    mixed $fragment = false,
    mixed $safe = true,
    mixed $inputEscaped = false,
    mixed $noTitle = false,
    Dialect|string|null $dialect = null,
    string|array|null $allow = null,
    mixed $text = false,
    ?callable $repairs = null,
    string $assets = '',
    ?string $linkRel = null,
    string $linkTarget = '',
    ?callable $rewrite = null,
): string {
    $rewriter = $rewrite === null ? null : new Rewriter($rewrite);
    [$number, $rewriteContext] = $rewriter === null ? [0, null] : Library::register($rewriter);
    [$options, $buffers] = Library::options($title, $author, $copyright, $emoticons, $fragment, $safe,
        $inputEscaped, $noTitle, $dialect, $allow, $text, $assets, $linkRel,
        $linkTarget, $rewriteContext);
    $ffi = Library::ffi();
    $receiver = $repairs === null ? null : new RepairReceiver($repairs);
    $context = $receiver === null ? 0 : Library::reportRepairs($options, $receiver);
    $page = $ffi->new('char*');
    $length = $ffi->new('size_t');
    try {
        $status = $ffi->zem_convert($article, strlen($article), \FFI::addr($options), \FFI::addr($page), \FFI::addr($length));
    } finally {
        Library::unregisterRepairs($context);
        Library::unregister($number);
    }
    unset($buffers);
    if ($rewriter !== null && $rewriter->failure !== null) {
        $ffi->zem_free($page);
        $rewriter->rethrow();
    }
    if ($status !== Library::OK) {
        throw Library::fail($status);
    }
    try {
        $receiver?->rethrow();
        return \FFI::string($page, $length->cdata);
    } finally {
        $ffi->zem_free($page);
    }
}

/** The version of the library in use, as "MAJOR.MINOR.PATCH". */
function version(): string
{
    return Library::ffi()->zem_version();
}
