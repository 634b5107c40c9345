"""zem: forum code converted into HTML pages, through libzem.

    import zem
    page = zem.convert("[b]Hello[/b] :)", title="Greetings", emoticons=True)

convert() takes the whole article and returns the page: str for a str
article, bytes for bytes. Converter takes the article in pieces and hands
the page's bytes to a sink as it is produced. Settings are str (encoded as
UTF-8) or bytes; pages are the very bytes the zem program writes for the
same article and settings. With fragment=True the result is the article's
markup only, without the page's head and foot; with text=True the article's
words as plain text (lines ending with LF), for mails, feeds and search
indexes. The safe mode (safe=True, the
default) is for other people's text: their HTML is escaped, addresses and
style values are checked and the markup is balanced; only safe=False passes
the article's own HTML through, as the program's job file does. With
input_escaped=True the article was stored HTML-escaped, as several forum
engines store posts: &lt; &gt; &quot; &amp; &#39; (and &#039;) are decoded
once before the conversion. dialect=zem.Dialect("classic", tags) reads the
article with a site's own tags added (a tags file's text), allow="b,i,url"
allows only those tags. Failures raise zem.Error (zem.DialectError for a
dialect that cannot be made). With repairs=[] (or a callable), each repair
the conversion makes (a tag closed that the article left open, a tag left as
text, bytes that are not UTF-8 replaced) is reported as a zem.Repair with its
line and column.

`python -m zem` converts an article from the command line (`--help`).

The library is the libzem.so.1 that the wheel carries beside this module, or
else the system's.
"""

from zem._binding import Converter, Dialect, DialectError, Error, Repair, convert, version

try:
    from zem._version import __version__
except ImportError:  # the source folder, not an installed package
    __version__ = version()

__all__ = ["Converter", "Dialect", "DialectError", "Error", "Repair", "convert", "version",
           "__version__"]
