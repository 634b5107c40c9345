<?php

declare(strict_types=1);

/*
 * The PHP binding against the conversion cases and the program: every case
 * of tests/cases converted in one call and streamed in pieces, compared with
 * the case's bytes, and (with ZEM_PROGRAM naming the program) the page and
 * the fragment compared with the program's for the same article and
 * settings; then the failures a caller can meet. Plain PHP, no framework:
 *
 *     ZEM_LIBRARY=PREFIX/lib/libzem.so.1 ZEM_PROGRAM=PREFIX/bin/zem php php/tests/run.php
 */

require __DIR__ . '/../src/Zem.php';

const CASES_DIR = __DIR__ . '/../../tests/cases';

$failures = [];
$checks = 0;

function check(bool $holds, string $what): void
{
    global $failures, $checks;
    $checks++;
    if (!$holds) {
        $failures[] = $what;
    }
}

/** @param callable(): mixed $step */
function throws(callable $step, string $class, ?string $message = null): ?\Throwable
{
    try {
        $step();
    } catch (\Throwable $thrown) {
        if ($thrown instanceof $class && ($message === null || $thrown->getMessage() === $message)) {
            return $thrown;
        }
        return null;
    }
    return null;
}

// The case files' format (tests/cases/README.md): a line stands for its
// bytes and CR LF, unless it ends in a lone backslash; escapes \r \n \t \0
// \\ and \xHH.
function decode(string $text, string $where): array
{
    $out = '';
    $length = strlen($text);
    for ($at = 0; $at < $length;) {
        if ($text[$at] !== '\\') {
            $out .= $text[$at++];
            continue;
        }
        if ($at + 1 === $length) {
            return [$out, true];
        }
        $escape = $text[$at + 1];
        $simple = ['\\' => '\\', 'r' => "\r", 'n' => "\n", 't' => "\t", '0' => "\0"];
        if (isset($simple[$escape])) {
            $out .= $simple[$escape];
            $at += 2;
        } elseif ($escape === 'x' && preg_match('/\G[0-9a-fA-F]{2}/', $text, $m, 0, $at + 2)) {
            $out .= chr(hexdec($m[0]));
            $at += 4;
        } else {
            throw new \RuntimeException("$where: unknown escape");
        }
    }
    return [$out, false];
}

/** @return list<array<string, mixed>> the cases of one file */
function parseCases(string $data, string $file): array
{
    $lines = explode("\n", $data);
    if (end($lines) === '') {
        array_pop($lines);
    }
    $cases = [];
    $count = count($lines);
    // A section's lines up to one of the ends (the one met in $ended); the
    // text output's section ends its lines with LF.
    $block = function (int &$index, array $ends, string $lineEnd = "\r\n", ?string &$ended = null) use ($lines, $count, $file): string {
        $out = '';
        while (true) {
            if ($index === $count) {
                throw new \RuntimeException("$file: a section has no end");
            }
            $text = $lines[$index++];
            if (in_array($text, $ends, true)) {
                $ended = $text;
                return $out;
            }
            [$piece, $joined] = decode($text, "$file:$index");
            $out .= $joined ? $piece : $piece . $lineEnd;
        }
    };
    for ($index = 0; $index < $count;) {
        $text = $lines[$index++];
        if (!str_starts_with($text, '===')) {
            continue;
        }
        $case = ['name' => "$file:$index " . ltrim(substr($text, 3), ' '), 'title' => '',
            'author' => '', 'copyright' => '', 'emoticons' => false, 'page' => false, 'safe' => false,
            'assets' => '', 'link-rel' => null, 'link-target' => ''];
        while (($setting = $lines[$index++]) !== '--- article') {
            if ($setting === '') {
                continue;
            }
            [$key, $value] = explode(':', $setting, 2) + [1 => null];
            $value = $value !== null && str_starts_with($value, ' ') ? substr($value, 1) : $value;
            match (true) {
                in_array($key, ['title', 'author', 'copyright', 'assets', 'link-rel', 'link-target'], true) =>
                    $case[$key] = decode((string)$value, "$file:$index")[0],
                $key === 'emoticons' && in_array($value, ['on', 'off'], true) =>
                    $case['emoticons'] = $value === 'on',
                $key === 'output' && in_array($value, ['page', 'fragment'], true) =>
                    $case['page'] = $value === 'page',
                $key === 'mode' && in_array($value, ['safe', 'unsafe'], true) =>
                    $case['safe'] = $value === 'safe',
                // The cases of another dialect, of some tags only or with a
                // post link are the engine's own (their runner reads them).
                in_array($key, ['dialect', 'allow', 'post link'], true) =>
                    $case['classic'] = ($case['classic'] ?? true) && $key === 'dialect' && $value === 'classic',
                default => throw new \RuntimeException("$file:$index: unknown setting"),
            };
        }
        $case['article'] = $block($index, ['--- expected']);
        $case['expected'] = $block($index, ['...', '--- text'], "\r\n", $ended);
        $case['text'] = $ended === '--- text' ? $block($index, ['...'], "\n") : null;
        if ($case['classic'] ?? true) {
            $cases[] = $case;
        }
    }
    return $cases;
}

/** @return list<array<string, mixed>> */
function allCases(): array
{
    $paths = [];
    $walk = new \RecursiveIteratorIterator(new \RecursiveDirectoryIterator(CASES_DIR, \FilesystemIterator::SKIP_DOTS));
    foreach ($walk as $path) {
        if (str_ends_with($path->getFilename(), '.txt')) {
            $paths[] = substr($path->getPathname(), strlen(CASES_DIR) + 1);
        }
    }
    sort($paths);
    $cases = [];
    foreach ($paths as $path) {
        array_push($cases, ...parseCases(file_get_contents(CASES_DIR . "/$path"), $path));
    }
    return $cases;
}

/** @return array<string, mixed> the named arguments of a case's conversion */
function settingsOf(array $case, bool $fragment): array
{
    return ['title' => $case['title'], 'author' => $case['author'], 'copyright' => $case['copyright'],
        'emoticons' => $case['emoticons'], 'fragment' => $fragment, 'safe' => $case['safe'],
        'assets' => $case['assets'], 'linkRel' => $case['link-rel'], 'linkTarget' => $case['link-target']];
}

function streamed(string $article, int $pieceSize, bool $withSink, array $settings): string
{
    $collected = '';
    $sink = $withSink ? function (string $bytes) use (&$collected): void { $collected .= $bytes; } : null;
    $converter = new Zem\Converter(...$settings, sink: $sink);
    foreach (str_split($article, $pieceSize) as $piece) {
        $converter->feed($piece);
    }
    $page = $converter->finish();
    $converter->close();
    return $withSink ? $collected : $page;
}

/** The page the program writes in the option mode, or null when it failed. */
function programPage(string $program, string $folder, string $article, array $settings): ?string
{
    file_put_contents("$folder/article.txt", $article);
    @unlink("$folder/page.html");
    $command = [$program, '-q', '-o', "$folder/page.html", '--title=' . $settings['title'],
        '--author=' . $settings['author'], '--copyright=' . $settings['copyright']];
    foreach (['emoticons' => '--emoticons', 'fragment' => '--fragment'] as $key => $option) {
        if ($settings[$key]) {
            $command[] = $option;
        }
    }
    if (!$settings['safe']) {
        $command[] = '--unsafe';
    }
    array_push($command, '--assets=' . $settings['assets'], '--link-target=' . $settings['linkTarget']);
    if ($settings['linkRel'] !== null) {
        $command[] = '--link-rel=' . $settings['linkRel'];
    }
    array_push($command, '--', "$folder/article.txt");
    $process = proc_open($command, [0 => ['file', '/dev/null', 'r']], $pipes);
    $status = proc_close($process);
    return $status === 0 ? file_get_contents("$folder/page.html") : null;
}

$program = getenv('ZEM_PROGRAM') ?: null;
$cases = allCases();
check(count($cases) > 100, 'the case files hold their cases');
$folder = sys_get_temp_dir() . '/zem-php-' . getmypid();
mkdir($folder);
$compared = 0;
foreach ($cases as $case) {
    $name = $case['name'];
    $got = Zem\convert($case['article'], ...settingsOf($case, !$case['page']));
    check($got === $case['expected'], "$name: the case's bytes");
    if ($case['text'] !== null) {
        $text = ['text' => true] + settingsOf($case, false);
        check(Zem\convert($case['article'], ...$text) === $case['text'], "$name: the case's text");
        check(streamed($case['article'], 7, true, $text) === $case['text'], "$name: the text streamed");
    }
    foreach ([1, 7, 4096] as $pieceSize) {
        foreach ([false, true] as $withSink) {
            check(streamed($case['article'], $pieceSize, $withSink, settingsOf($case, !$case['page'])) === $got,
                "$name: streamed in pieces of $pieceSize" . ($withSink ? ' into a sink' : ''));
        }
    }
    if ($program === null || str_contains($case['title'] . $case['author'] . $case['copyright'], "\0")) {
        continue;  // an argument cannot hold a NUL
    }
    foreach ([false, true] as $fragment) {
        $settings = settingsOf($case, $fragment);
        check(programPage($program, $folder, $case['article'], $settings) === Zem\convert($case['article'], ...$settings),
            "$name: the program's " . ($fragment ? 'fragment' : 'page'));
        $compared++;
    }
}
@unlink("$folder/article.txt");
@unlink("$folder/page.html");
rmdir($folder);

// Settings: only true and false are switches; null, 0 or "" turning the safe
// mode off would fail open.
$unsafe = Zem\convert('<b>x</b>', safe: false);
check(str_contains($unsafe, '<b>x</b>') && str_contains(Zem\convert('<b>x</b>'), '&lt;b&gt;'),
    'safe by default, the HTML through with safe: false');
foreach (['safe', 'emoticons', 'fragment', 'inputEscaped', 'noTitle', 'text'] as $setting) {
    foreach ([null, 0, 1, '', 'no', []] as $value) {
        $shown = $setting . ': ' . var_export($value, true);
        check(throws(fn() => Zem\convert('x', ...[$setting => $value]), \TypeError::class) !== null,
            "convert() with $shown is a TypeError");
        check(throws(fn() => new Zem\Converter(...[$setting => $value]), \TypeError::class) !== null,
            "Converter with $shown is a TypeError");
    }
}

// An article stored HTML-escaped gives the page of the text typed, safe or
// not, whole or streamed a byte at a time; a typed entity stays text.
$typed = "<i>x</i> &lt; [quote=\"Ann's\"]q[/quote] a&b\r\n:)";
$stored = htmlspecialchars($typed, ENT_QUOTES | ENT_HTML401);
foreach ([true, false] as $safe) {
    $expected = Zem\convert($typed, safe: $safe, emoticons: true);
    check(Zem\convert($stored, safe: $safe, emoticons: true, inputEscaped: true) === $expected,
        'inputEscaped: the typed text\'s page' . ($safe ? '' : ' (unsafe)'));
    $converter = new Zem\Converter(safe: $safe, emoticons: true, inputEscaped: true);
    foreach (str_split($stored) as $byte) {
        $converter->feed($byte);
    }
    check($converter->finish() === $expected, 'inputEscaped a byte at a time' . ($safe ? '' : ' (unsafe)'));
}
check(Zem\convert($stored, safe: false) !== Zem\convert($typed, safe: false), 'without inputEscaped nothing is decoded');

// A page without a title loses its two title lines, whatever the title.
$titled = Zem\convert('x');
$untitled = str_replace(["<title></title>\r\n", "<h1></h1>\r\n"], '', $titled);
check($untitled !== $titled && Zem\convert('x', title: 'T', noTitle: true) === $untitled, 'noTitle');

// A sink that fails stops the conversion; the converter then says it is
// finished.
$calls = 0;
$converter = new Zem\Converter(sink: function (string $bytes) use (&$calls): void {
    $calls++;
    throw new \RuntimeException('disk full');
});
$thrown = throws(function () use ($converter): void {
    $converter->feed(str_repeat("[b]line[/b]\n", 40000));
    $converter->finish();
}, Zem\Exception::class, 'the sink refused the page');
check($thrown !== null && $thrown->getCode() === 3 && $thrown->getPrevious()?->getMessage() === 'disk full',
    "a failing sink's exception is the previous of Zem\\Exception");
check(throws(fn() => $converter->finish(), Zem\Exception::class) !== null, 'a failed converter takes nothing more');
check($calls === 1, 'the sink is not called again after it failed');

// A title this long makes the head leave at once, while the converter is
// made: the failure comes out of the constructor.
$thrown = throws(fn() => new Zem\Converter(title: str_repeat('t', 70000),
    sink: function (string $bytes): void { throw new \RuntimeException('no space'); }),
    Zem\Exception::class, 'the sink refused the page');
check($thrown?->getPrevious()?->getMessage() === 'no space', 'a sink failing while the converter is made');

// And the converter that failed there is freed: each holds a page buffer of
// 256 KiB, so 500 left behind would add more than 100 MB.
if (is_readable('/proc/self/statm')) {
    $resident = fn(): int => (int)explode(' ', file_get_contents('/proc/self/statm'))[1] * 4096;
    $failMaking = function (int $times): void {
        for ($round = 0; $round < $times; $round++) {
            throws(fn() => new Zem\Converter(title: str_repeat('t', 70000),
                sink: function (string $bytes): void { throw new \RuntimeException('no space'); }),
                Zem\Exception::class);
        }
    };
    $failMaking(50);
    $before = $resident();
    $failMaking(500);
    check($resident() - $before < 16 << 20, 'converters that failed while made are freed');
}

// The sink cannot call its own converter.
foreach (['feed' => fn($c) => $c->feed('more'), 'finish' => fn($c) => $c->finish(),
    'close' => fn($c) => $c->close()] as $call => $step) {
    $converter = null;
    $converter = new Zem\Converter(sink: function (string $bytes) use (&$converter, $step): void {
        $step($converter);
    });
    $thrown = throws(fn() => $converter->feed(str_repeat("line\n", 100000)), Zem\Exception::class);
    check($thrown?->getPrevious()?->getMessage() === 'the converter is busy', "$call from the sink is busy");
    $converter->close();
}

// Closed is closed.
$converter = new Zem\Converter();
$converter->feed('x');
$converter->close();
$converter->close();
check(throws(fn() => $converter->feed('x'), Zem\Exception::class, 'the converter is closed') !== null,
    'feed() after close()');
check(throws(fn() => $converter->finish(), Zem\Exception::class, 'the converter is closed') !== null,
    'finish() after close()');

// Converters made and dropped by the thousand keep memory flat: one C sink
// serves them all.
$before = memory_get_usage();
for ($round = 0; $round < 5000; $round++) {
    $converter = new Zem\Converter(sink: fn(string $bytes) => null);
    $converter->feed('x');
    $converter->finish();
}
check(memory_get_usage() - $before < 64 * 1024, 'memory after 5000 converters');

// The rewrite hook keeps, replaces and drops addresses, and what it gives is
// checked again: a javascript: address leaves the tag as text, in both modes.
$post = "[url]http://old.invalid/t/1[/url] [url]http://e.invalid/[/url] [email]a@b.invalid[/email] [img]p.png[/img]\n";
foreach ([true, false] as $safe) {
    $seen = [];
    $out = Zem\convert($post, fragment: true, safe: $safe, linkRel: '',
        rewrite: function (string $kind, string $address) use (&$seen): ?string {
            $seen[] = "$kind $address";
            return match ($kind) {
                'mail' => null,
                'picture' => 'https://proxy.invalid/?u=' . $address,
                default => str_replace('http://old.invalid/t/', '/thread/', $address),
            };
        });
    check($seen === ['link http://old.invalid/t/1', 'link http://e.invalid/', 'mail a@b.invalid', 'picture p.png'],
        'the hook sees every address: ' . implode(', ', $seen));
    check($out === "<p><a href=\"/thread/1\">http://old.invalid/t/1</a>;\r\n <a href=\"http://e.invalid/\">"
        . "http://e.invalid/</a>;\r\n [email]a@b.invalid[/email] <img src=\"https://proxy.invalid/?u=p.png\" />"
        . "<br />\r\n</p>\r\n", 'the hook keeps, replaces and drops: ' . $out);
    $out = Zem\convert("[url]http://e.invalid/[/url]\n", fragment: true, safe: $safe,
        rewrite: fn(string $kind, string $address) => 'javascript:alert(1)');
    check($out === "<p>[url]http://e.invalid/[/url]\r\n</p>\r\n", 'a javascript: replacement is refused: ' . $out);
}
$converter = new Zem\Converter(fragment: true, rewrite: fn(string $kind, string $address) => throw new \LogicException('no'));
check(throws(fn() => $converter->feed("[img]a[/img]\n"), \LogicException::class, 'no') !== null,
    "the hook's exception comes out of the feed");
check($converter->finish() === "<p>[img]a[/img]\r\n</p>\r\n", 'and the conversion goes on without the address');
$page = Zem\convert(':) [url]https://e.invalid/[/url]', emoticons: true, assets: 'https://cdn.invalid/zem',
    linkTarget: '_blank');
check(str_contains($page, 'href="https://cdn.invalid/zem/zem.css"')
    && str_contains($page, '<img src="https://cdn.invalid/zem/emoticons/smiley.gif" alt=":)" />')
    && str_contains($page, '<a href="https://e.invalid/" rel="nofollow ugc noopener" target="_blank">'),
    'the kit address and the links to other sites: ' . $page);

// A library that cannot be loaded is named in the failure.
$probe = proc_open([PHP_BINARY, '-r', 'require $argv[1]; try { Zem\version(); } catch (Zem\Exception $e) '
    . '{ echo $e->getMessage(); }', __DIR__ . '/../src/Zem.php'], [1 => ['pipe', 'w']], $pipes,
    null, ['ZEM_LIBRARY' => '/nonexistent/libzem.so.1']);
$said = stream_get_contents($pipes[1]);
proc_close($probe);
check($said === 'zem: cannot load /nonexistent/libzem.so.1 (install libzem, or name it in ZEM_LIBRARY)',
    "a library that cannot be loaded: $said");

// Dialects: classic by name reads as the default; a name that is no dialect
// is refused with the reason; a converter keeps its dialect when the object
// is gone. What needs the engine to read tags files and list its dialects'
// tags is checked once it does.
$article = "[b]bold[/b] and [i]italic[/i] <raw>\n[h]head[/h]\n";
foreach ([true, false] as $safe) {
    $expected = Zem\convert($article, safe: $safe);
    foreach (['classic', new Zem\Dialect(), new Zem\Dialect('classic', '')] as $dialect) {
        check(Zem\convert($article, safe: $safe, dialect: $dialect) === $expected, 'classic reads as the default');
        check(streamed($article, 5, true, ['safe' => $safe, 'dialect' => $dialect]) === $expected,
            'classic streamed reads as the default');
    }
}
foreach (['nosuch', 'Classic'] as $name) {
    $thrown = throws(fn() => new Zem\Dialect($name), Zem\DialectException::class,
        "there is no dialect named \"$name\"");
    check($thrown !== null && $thrown->getDefinitionLine() === 0 && $thrown->getCode() === 6
        && $thrown->getReason() === "there is no dialect named \"$name\"", "the dialect $name is refused");
    check(throws(fn() => Zem\convert('x', dialect: $name), Zem\Exception::class) !== null,
        "convert() with the dialect $name");
}
check(throws(fn() => Zem\convert('x', dialect: 3), \TypeError::class) !== null, 'a dialect of the wrong type');
check(throws(fn() => Zem\convert('x', allow: [3]), \TypeError::class) !== null, 'an allowed name of the wrong type');
$dialect = new Zem\Dialect('classic');
$converter = new Zem\Converter(dialect: $dialect);
unset($dialect);
$converter->feed($article);
check($converter->finish() === Zem\convert($article), 'a converter keeps its dialect');
$tagsRead = throws(fn() => new Zem\Dialect('classic', "[zz]\t<hr>\n"), Zem\DialectException::class) === null;
if ($tagsRead) {
    $site = new Zem\Dialect('classic', "# site\r\n[h]{TEXT}[/h]\t<strong class=\"h\">{TEXT}</strong>\r\n");
    check(str_contains(Zem\convert($article, fragment: true, dialect: $site), '<strong class="h">head</strong>'),
        'the tags of a tags file are converted');
    $thrown = throws(fn() => new Zem\Dialect('classic', "[h]{TEXT}[/h]\t<b>{TEXT}</b>\n[x]\t<script></script>\n"),
        Zem\DialectException::class,
        'line 2: the replacement writes <script>, which could run script or load a document');
    check($thrown?->getDefinitionLine() === 2, 'a refused line is named');
}
$tagsListed = throws(fn() => Zem\convert('x', allow: 'b'), Zem\Exception::class) === null;
if ($tagsListed) {
    $full = Zem\convert($article, fragment: true);
    check(Zem\convert($article, fragment: true, allow: 'B, i') === $full, 'every tag allowed');
    check(Zem\convert($article, fragment: true, allow: ['b', 'I']) === $full, 'every tag allowed as a list');
    check(str_contains(Zem\convert($article, fragment: true, allow: ['i']), '[b]bold[/b]'),
        'a tag not allowed stays text');
}
foreach (['b,nosuch', ',b'] as $allow) {
    check(throws(fn() => Zem\convert($article, allow: $allow), Zem\Exception::class) !== null,
        "allow: '$allow' is refused");
}
check(throws(fn() => Zem\convert($article, allow: ['b,i']), Zem\Exception::class) !== null,
    'an allowed name with a comma is refused');
// Repairs reach a callable as Zem\Repair, from convert() and a Converter;
// what the callable throws comes out of the call that ran.
$repairs = [];
$page = Zem\convert("x[/b]\n[i]y", repairs: function (Zem\Repair $repair) use (&$repairs) {
    $repairs[] = "$repair->kind $repair->line:$repair->column $repair->message";
});
check($page === Zem\convert("x[/b]\n[i]y"), 'a page with its repairs reported is the same page');
check($repairs === ['stray-closer 1:2 [/b] closes nothing: left as text',
    'closed-at-article-end 2:1 [i] is not closed: closed at the end of the article'],
    'the repairs of convert(): ' . implode(' | ', $repairs));
$streamed = [];
$converter = new Zem\Converter(repairs: function (Zem\Repair $repair) use (&$streamed) {
    $streamed[] = $repair->kind;
});
$converter->feed("[quote][b]q");
$converter->feed("[/quote]\n");
$converter->finish();
check($streamed === ['closed-others-first'], 'the repairs of a Converter: ' . implode(' ', $streamed));
$thrown = throws(fn() => Zem\convert('[/b]', repairs: fn() => throw new \LogicException('no')),
    Zem\Exception::class);
check($thrown !== null && $thrown->getPrevious() instanceof \LogicException,
    'an exception of the repairs callable comes out of convert()');
$none = [];
Zem\convert('[b]well formed[/b]', repairs: function ($repair) use (&$none) { $none[] = $repair; });
check($none === [], 'a post without a repair reports nothing');

if ($program !== null) {
    $shown = [];
    exec(escapeshellarg($program) . ' --version', $shown);
    check(($shown[0] ?? '') === 'zem ' . Zem\version(), "the library's version is the program's");
}

foreach ($failures as $failure) {
    fwrite(STDERR, "FAILED: $failure\n");
}
printf("php binding: %d cases, %d pages compared with the program's, %d checks, %d failed\n",
    count($cases), $compared, $checks, count($failures));
exit($failures === [] ? 0 : 1);
