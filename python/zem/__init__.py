"""zem: forum code converted into HTML pages, through libzem.

    import zem
    page = zem.convert("[b]Hello[/b] :)", title="Greetings", emoticons=True)

convert() takes the whole article and returns the page; Converter takes the
article in pieces and hands the page to a sink as it is produced. Articles
and settings are bytes, or str (encoded as UTF-8); pages are bytes, the very
bytes the zem program writes for the same article and settings. With
fragment=True the result is the article's markup only, without the page's
head and foot. The safe mode (safe=True, the default) is for other people's
text: their HTML is escaped, addresses and style values are checked and the
markup is balanced; safe=False passes the article's own HTML through, as the
program's job file does. Failures raise zem.Error.

The library is the libzem.so.1 that the wheel carries beside this module, or
else the system's.
"""

import ctypes
import ctypes.util
import os

__all__ = ["Converter", "Error", "convert", "version"]

_OUTPUT_PAGE = 0
_OUTPUT_FRAGMENT = 1
_MAJOR_VERSION = "1"


class _Options(ctypes.Structure):
    # zem_options of zem.h, field for field.
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("title", ctypes.c_char_p),
        ("title_length", ctypes.c_size_t),
        ("author", ctypes.c_char_p),
        ("author_length", ctypes.c_size_t),
        ("copyright", ctypes.c_char_p),
        ("copyright_length", ctypes.c_size_t),
        ("emoticons", ctypes.c_int),
        ("output", ctypes.c_int),
        ("safe", ctypes.c_int),
    ]


# POINTER(c_char) rather than c_char_p: the page's bytes may hold NULs.
_Sink = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_char),
                         ctypes.c_size_t)


def _load():
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), "libzem.so.1")
    path = beside if os.path.exists(beside) else ctypes.util.find_library("zem")
    if path is None:
        raise ImportError("zem: libzem.so.1 is neither beside the module nor installed")
    library = ctypes.CDLL(path)
    functions = {
        "zem_version": (ctypes.c_char_p, []),
        "zem_status_text": (ctypes.c_char_p, [ctypes.c_int]),
        "zem_options_init": (None, [ctypes.POINTER(_Options)]),
        "zem_converter_new": (ctypes.c_int, [ctypes.POINTER(_Options), _Sink, ctypes.c_void_p,
                                             ctypes.POINTER(ctypes.c_void_p)]),
        "zem_converter_feed": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]),
        "zem_converter_finish": (ctypes.c_int, [ctypes.c_void_p]),
        "zem_converter_free": (None, [ctypes.c_void_p]),
        "zem_convert": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(_Options),
                                       ctypes.POINTER(ctypes.POINTER(ctypes.c_char)),
                                       ctypes.POINTER(ctypes.c_size_t)]),
        "zem_free": (None, [ctypes.POINTER(ctypes.c_char)]),
    }
    for name, (result, arguments) in functions.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    # Another major version has another interface: better no module than a
    # wrong structure handed to it.
    found = library.zem_version().decode("ascii")
    if found.split(".")[0] != _MAJOR_VERSION:
        raise ImportError(f"zem: {path} is version {found}, this module wants {_MAJOR_VERSION}.x")
    return library, path


_library, _library_path = _load()


class Error(Exception):
    """A failed conversion; `status` is the library's status number."""

    def __init__(self, status):
        super().__init__(_library.zem_status_text(status).decode("ascii"))
        self.status = status


def version():
    """The version of the library in use, as "MAJOR.MINOR.PATCH"."""
    return _library.zem_version().decode("ascii")


def _bytes(value, what):
    if isinstance(value, str):
        return value.encode("utf-8")
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    raise TypeError(f"zem: {what} must be str or bytes, not {type(value).__name__}")


def _options(title, author, copyright, emoticons, fragment, safe):
    options = _Options()
    _library.zem_options_init(ctypes.byref(options))
    # The structure keeps the bytes objects alive; the library copies them.
    for field, value in (("title", title), ("author", author), ("copyright", copyright)):
        text = _bytes(value, field)
        setattr(options, field, text)
        setattr(options, field + "_length", len(text))
    options.emoticons = 1 if emoticons else 0
    options.output = _OUTPUT_FRAGMENT if fragment else _OUTPUT_PAGE
    options.safe = 1 if safe else 0
    return options


def convert(article, *, title=b"", author=b"", copyright=b"", emoticons=False, fragment=False,
            safe=True):
    """The page (or with fragment=True the markup) of the whole article, as bytes."""
    data = _bytes(article, "the article")
    options = _options(title, author, copyright, emoticons, fragment, safe)
    page = ctypes.POINTER(ctypes.c_char)()
    length = ctypes.c_size_t()
    status = _library.zem_convert(data, len(data), ctypes.byref(options), ctypes.byref(page),
                                  ctypes.byref(length))
    if status != 0:
        raise Error(status)
    try:
        return ctypes.string_at(page, length.value)
    finally:
        _library.zem_free(page)


class _Receiver:
    # What the library's sink calls, apart from the Converter so that the
    # callback does not keep its converter alive: the page's bytes go to the
    # caller's sink or into a list; an exception is kept to be raised from
    # feed() or finish(), since it cannot cross the library.
    def __init__(self, sink):
        self.sink = sink
        self.pieces = []
        self.failure = None

    def take(self, _context, bytes_, length):
        try:
            piece = ctypes.string_at(bytes_, length)
            if self.sink is None:
                self.pieces.append(piece)
            else:
                self.sink(piece)
            return 0
        except BaseException as failure:  # raised again in the caller
            self.failure = failure
            return 1


class Converter:
    """A streaming conversion: feed() the article in pieces of any size, then finish().

    With a sink (a callable taking bytes), the page goes to it as it is
    produced and finish() returns None; without one, finish() returns the
    whole page. An exception raised by the sink stops the conversion: feed()
    or finish() raises zem.Error with the sink's exception as its cause.
    """

    def __init__(self, *, title=b"", author=b"", copyright=b"", emoticons=False, fragment=False,
                 safe=True, sink=None):
        self._converter = ctypes.c_void_p()
        self._receiver = _Receiver(sink)
        self._callback = _Sink(self._receiver.take)
        options = _options(title, author, copyright, emoticons, fragment, safe)
        self._check(_library.zem_converter_new(ctypes.byref(options), self._callback, None,
                                               ctypes.byref(self._converter)))

    def feed(self, piece):
        """Converts the lines that this piece of the article completes."""
        data = _bytes(piece, "a piece of the article")
        self._check(_library.zem_converter_feed(self._converter, data, len(data)))

    def finish(self):
        """Converts the last line and writes the foot; returns the page when there is no sink."""
        self._check(_library.zem_converter_finish(self._converter))
        if self._receiver.sink is not None:
            return None
        page = b"".join(self._receiver.pieces)
        self._receiver.pieces = []
        return page

    def close(self):
        """Frees the library's converter; the object is of no further use."""
        if self._converter:
            _library.zem_converter_free(self._converter)
            self._converter = ctypes.c_void_p()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        # At interpreter exit the module's globals may be gone already.
        if _library is not None:
            self.close()

    def _check(self, status):
        failure, self._receiver.failure = self._receiver.failure, None
        if failure is not None and not isinstance(failure, Exception):
            raise failure  # KeyboardInterrupt and the like stay what they are
        if status != 0:
            raise Error(status) from failure
