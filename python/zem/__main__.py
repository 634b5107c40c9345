"""python -m zem: one article converted into its page, as a filter.

The options are the zem program's main ones, and the page is the program's:
    python -m zem --title=Notes --emoticons -o notes.html notes.txt
    python -m zem --fragment < post.txt > post.html
"""

import argparse
import os
import signal
import sys
import tempfile

import zem

PIECE_SIZE = 1 << 16


def _parser():
    parser = argparse.ArgumentParser(
        prog="python -m zem",
        description="Converts an article written in forum code into a standalone HTML page. "
                    "Safe by default: the article's text is escaped, links and styles are "
                    "checked, tags are balanced.")
    parser.add_argument("article", nargs="?", default="-", metavar="ARTICLE",
                        help="the article's file, or - for the standard input (the default)")
    parser.add_argument("-o", "--output", default="-", metavar="PAGE",
                        help="the page's file, or - for the standard output (the default)")
    parser.add_argument("--title", metavar="TEXT",
                        help="the title (default: the article's file name without its folder "
                             "and last extension; empty for the standard input)")
    parser.add_argument("--author", default="", metavar="TEXT",
                        help="the author line (default: none)")
    parser.add_argument("--copyright", default="", metavar="TEXT",
                        help="the copyright line at the foot (default: none)")
    parser.add_argument("--emoticons", action="store_true",
                        help="emoticons such as :) become pictures")
    parser.add_argument("--fragment", action="store_true",
                        help="the article's markup only, without the page's head and foot")
    parser.add_argument("--unsafe", action="store_true",
                        help="let the article's own HTML through, as the job file does")
    parser.add_argument("--text", action="store_true",
                        help="the article's words as plain text, without markup")
    parser.add_argument("--input-escaped", action="store_true",
                        help="the article was stored HTML-escaped: &lt; &gt; &quot; &amp; &#39; "
                             "(and &#039;) are decoded once before the conversion")
    parser.add_argument("--dialect", default="classic", metavar="NAME",
                        help="the tags the article is written in: classic (the default) or forum")
    parser.add_argument("--allow", metavar="LIST",
                        help="only these tags, such as b,i,url,quote; the others stay text")
    parser.add_argument("--tags", metavar="FILE",
                        help="your own tags, one a line: the usage pattern, a tab, the HTML; "
                             "they add to the dialect's tags")
    parser.add_argument("--version", action="version", version=f"zem {zem.__version__}")
    return parser


def _title(arguments):
    if arguments.title is not None:
        return arguments.title
    if arguments.article == "-":
        return ""
    return os.path.splitext(os.path.basename(arguments.article))[0]


def _convert(source, converter):
    while True:
        piece = source.read(PIECE_SIZE)
        if not piece:
            break
        converter.feed(piece)
    converter.finish()


def _dialect(arguments, usage):
    """The dialect of --dialect with the tags of --tags, or None for classic
    alone. An unknown dialect, a file that cannot be read, or a refused line
    is a usage error (the file's naming FILE:LINE)."""
    if arguments.tags is None and arguments.dialect == "classic":
        return None
    try:
        zem.Dialect(arguments.dialect)
    except zem.DialectError as failure:
        usage(f"--dialect={arguments.dialect}: {failure.reason}")
    if arguments.tags is None:
        return zem.Dialect(arguments.dialect)
    try:
        with open(arguments.tags, "rb") as handle:
            tags = handle.read()
    except OSError as failure:
        usage(f"{arguments.tags}: cannot read: {failure.strerror}")
    try:
        return zem.Dialect(arguments.dialect, tags)
    except zem.DialectError as failure:
        where = f"{arguments.tags}:{failure.line}" if failure.line else arguments.tags
        usage(f"{where}: {failure.reason}")


def _allowed(arguments, dialect, usage):
    """The names of --allow, each one the dialect has; a usage error names
    the first it lacks."""
    if arguments.allow is None:
        return None
    names = arguments.allow.split(",")
    if "" in names:
        usage(f"--allow '{arguments.allow}': a tag's name cannot be empty")
    for name in names:
        try:
            zem.convert(b"", fragment=True, dialect=dialect, allow=name)
        except zem.Error:
            usage(f"--allow: the dialect {arguments.dialect} has no tag '{name}'")
    return names


def _run(arguments, fail, usage):
    dialect = _dialect(arguments, usage)
    settings = dict(title=_title(arguments), author=arguments.author,
                    copyright=arguments.copyright, emoticons=arguments.emoticons,
                    fragment=arguments.fragment, safe=not arguments.unsafe,
                    input_escaped=arguments.input_escaped,
                    # The standard input has no name: as the program's, its
                    # page has no title lines unless --title gives one.
                    no_title=arguments.title is None and arguments.article == "-",
                    dialect=dialect, allow=_allowed(arguments, dialect, usage),
                    text=arguments.text)
    reading = arguments.article != "-"
    writing = arguments.output != "-"
    if reading and writing and os.path.exists(arguments.output) and os.path.exists(
            arguments.article) and os.path.samefile(arguments.article, arguments.output):
        return fail(f"{arguments.output}: the page would replace its own article")
    try:
        source = open(arguments.article, "rb") if reading else sys.stdin.buffer
    except OSError as failure:
        return fail(f"{arguments.article}: {failure.strerror}")
    with source:
        if not writing:
            converter = zem.Converter(sink=sys.stdout.buffer.write, **settings)
            with converter:
                _convert(source, converter)
            sys.stdout.buffer.flush()
            return 0
        # The page is written beside its place and renamed there once whole:
        # a failure leaves the earlier file as it was.
        folder = os.path.dirname(os.path.abspath(arguments.output))
        try:
            handle, temporary = tempfile.mkstemp(prefix=".zem-", suffix=".tmp", dir=folder)
        except OSError as failure:
            return fail(f"{arguments.output}: {failure.strerror}")
        try:
            with os.fdopen(handle, "wb") as page, zem.Converter(sink=page.write,
                                                                **settings) as converter:
                _convert(source, converter)
            os.chmod(temporary, 0o666 & ~_umask())
            try:
                os.replace(temporary, arguments.output)
            except OSError as failure:
                return fail(f"{arguments.output}: {failure.strerror}")
        finally:
            if os.path.lexists(temporary):
                os.unlink(temporary)
    return 0


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def main(argv=None):
    parser = _parser()
    arguments = parser.parse_args(argv)

    def fail(message):
        print(f"{parser.prog}: {message}", file=sys.stderr)
        return 1

    try:
        return _run(arguments, fail, parser.error)
    except zem.Error as failure:
        cause = failure.__cause__
        if isinstance(cause, OSError):
            return fail(f"{arguments.output}: {cause.strerror}")
        return fail(str(failure))
    except OSError as failure:
        return fail(f"{failure.filename or arguments.article}: {failure.strerror}")


if __name__ == "__main__":
    # As console tools do: a reader that went away ends the run quietly.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())
