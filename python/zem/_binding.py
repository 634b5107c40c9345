"""ctypes over libzem.so.1: what the package's public names are made of."""

import ctypes
import ctypes.util
import os
import threading

# Statuses of zem.h. The library may know more than these (a newer one);
# an unknown status is still a failure, with the library's own text for it.
_OK = 0
_ERROR_ARGUMENT = 1
_ERROR_SINK = 3
_ERROR_FINISHED = 4
_ERROR_BUSY = 5
_ERROR_DIALECT = 6

_OUTPUT_PAGE = 0
_OUTPUT_FRAGMENT = 1
_OUTPUT_TEXT = 2
_MAJOR_VERSION = "1"


class _Options(ctypes.Structure):
    # zem_options of zem.h, field for field. struct_size is this structure's
    # own size, so that a newer library knows which fields it was given.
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
        ("input_escaped", ctypes.c_int),
        ("no_title", ctypes.c_int),
        ("dialect", ctypes.c_void_p),
        ("allow", ctypes.c_char_p),
        ("allow_length", ctypes.c_size_t),
        ("on_repair", ctypes.c_void_p),
        ("on_repair_context", ctypes.c_void_p),
        ("assets", ctypes.c_char_p),
        ("assets_length", ctypes.c_size_t),
        ("link_rel", ctypes.c_char_p),
        ("link_rel_length", ctypes.c_size_t),
        ("link_target", ctypes.c_char_p),
        ("link_target_length", ctypes.c_size_t),
        ("rewrite", ctypes.c_void_p),
        ("rewrite_context", ctypes.c_void_p),
    ]


# zem_rewrite of zem.h, and what it answers.
_Rewrite = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int,
                            ctypes.POINTER(ctypes.c_char), ctypes.c_size_t,
                            ctypes.POINTER(ctypes.POINTER(ctypes.c_char)),
                            ctypes.POINTER(ctypes.c_size_t))
_REWRITE_KEEP = 0
_REWRITE_REPLACE = 1
_REWRITE_DROP = 2
_ADDRESS_KINDS = {0: "link", 1: "mail", 2: "picture"}


# POINTER(c_char) rather than c_char_p: the page's bytes may hold NULs.
_Sink = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_char),
                         ctypes.c_size_t)

class _Repair(ctypes.Structure):
    # zem_repair of zem.h: the fields this binding reads (a newer library may
    # have more after them).
    _fields_ = [
        ("kind", ctypes.c_int),
        ("line", ctypes.c_ulonglong),
        ("column", ctypes.c_ulonglong),
        ("tag", ctypes.POINTER(ctypes.c_char)),
        ("tag_length", ctypes.c_size_t),
        ("by", ctypes.POINTER(ctypes.c_char)),
        ("by_length", ctypes.c_size_t),
    ]


_REPAIR_MESSAGE_SIZE = 1024  # ZEM_REPAIR_MESSAGE_SIZE
# zem_repair_callback: the context and the repair.
_RepairCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_Repair))


def _load():
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), "libzem.so.1")
    path = beside if os.path.exists(beside) else ctypes.util.find_library("zem")
    if path is None:
        raise ImportError("zem: libzem.so.1 is neither beside the module nor installed")
    library = ctypes.CDLL(path)
    functions = {
        "zem_version": (ctypes.c_char_p, []),
        "zem_status_text": (ctypes.c_char_p, [ctypes.c_int]),
        "zem_repair_kind_name": (ctypes.c_char_p, [ctypes.c_int]),
        "zem_repair_message": (ctypes.c_size_t, [ctypes.POINTER(_Repair), ctypes.c_char_p,
                                                 ctypes.c_size_t]),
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
    # Since 1.2.0; a library without them has no dialects but classic.
    optional = {
        "zem_dialect_new": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p,
                                           ctypes.c_size_t, ctypes.POINTER(ctypes.c_void_p),
                                           ctypes.POINTER(ctypes.c_size_t),
                                           ctypes.POINTER(ctypes.POINTER(ctypes.c_char))]),
        "zem_dialect_free": (None, [ctypes.c_void_p]),
    }
    for name, (result, arguments) in list(functions.items()) + list(optional.items()):
        function = getattr(library, name, None)
        if function is None and name in optional:
            continue
        if function is None:
            raise ImportError(f"zem: {path} has no function {name}")
        function.restype = result
        function.argtypes = arguments
    # Another major version has another interface: better no module than a
    # wrong structure handed to it.
    found = library.zem_version().decode("ascii")
    if found.split(".")[0] != _MAJOR_VERSION:
        raise ImportError(f"zem: {path} is version {found}, this module wants {_MAJOR_VERSION}.x")
    return library, path


library, library_path = _load()


class Error(Exception):
    """A failed conversion; `status` is the library's status number."""

    __module__ = "zem"

    def __init__(self, status, message=None):
        if message is None:
            message = library.zem_status_text(status).decode("ascii", "replace")
        super().__init__(message)
        self.status = status

    def __reduce__(self):
        return Error, (self.status, str(self))


class DialectError(Error):
    """A dialect that could not be made: no built-in dialect of that name, or a
    refused line of the tags. `line` is the 1-based line (0 when the reason is
    about no line), `reason` the reason in plain words."""

    __module__ = "zem"

    def __init__(self, line, reason):
        super().__init__(_ERROR_DIALECT, f"line {line}: {reason}" if line else reason)
        self.line = line
        self.reason = reason

    def __reduce__(self):
        return DialectError, (self.line, self.reason)


class Dialect:
    """The tags and emoticons an article is read in: a built-in dialect by
    name ("classic", the program's job file's, or "forum"), with the tags of
    a tags file's text (str or bytes) added or overriding its own. A dialect
    never changes: any number of conversions on any threads may share one.
    Raises DialectError when there is no such dialect or a line is refused."""

    __module__ = "zem"

    def __init__(self, name="classic", tags=b""):
        if not isinstance(name, str):
            raise TypeError(f"zem: the dialect's name must be str, not {type(name).__name__}")
        name_bytes = _text_bytes(name, "the dialect's name")
        text = _text_bytes(tags, "the tags")
        self._dialect = ctypes.c_void_p()
        self.name = name
        if getattr(library, "zem_dialect_new", None) is None:
            raise Error(_ERROR_ARGUMENT, f"the library {library_path} has no dialects")
        line = ctypes.c_size_t()
        reason = ctypes.POINTER(ctypes.c_char)()
        made = ctypes.c_void_p()
        status = library.zem_dialect_new(name_bytes, len(name_bytes), text, len(text),
                                         ctypes.byref(made), ctypes.byref(line),
                                         ctypes.byref(reason))
        if status == _ERROR_DIALECT:
            try:
                said = ctypes.string_at(reason).decode("utf-8", "replace") if reason else ""
            finally:
                library.zem_free(reason)
            raise DialectError(line.value, said)
        if status != _OK:
            raise Error(status)
        self._dialect = made

    def __repr__(self):
        return f"zem.Dialect({self.name!r})"

    def __del__(self):
        # Converters made with it keep their own reference in the library.
        if getattr(self, "_dialect", None) and library is not None:
            library.zem_dialect_free(self._dialect)
            self._dialect = None


def version():
    """The version of the library in use, as "MAJOR.MINOR.PATCH"."""
    return library.zem_version().decode("ascii")


version.__module__ = "zem"


def _text_bytes(value, what, errors="strict"):
    # Text must have a UTF-8 form: a lone surrogate has none. Settings are
    # often names (a title from a file name) and pass "surrogateescape", so
    # that the bytes os.fsdecode() turned into surrogates come back as they were.
    if isinstance(value, str):
        try:
            return value.encode("utf-8", errors)
        except UnicodeEncodeError as failure:
            raise Error(_ERROR_ARGUMENT, f"{what} is not valid text: {failure.reason} at "
                                         f"index {failure.start}") from failure
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    raise TypeError(f"zem: {what} must be str or bytes, not {type(value).__name__}")


def _flag(value, what):
    # Only True and False: None, 0 or "" turning the safe mode off would
    # fail open.
    if value is True or value is False:
        return 1 if value else 0
    raise TypeError(f"zem: {what} must be True or False, not {type(value).__name__}")


class Repair(tuple):
    """One repair of a conversion: its kind ("stray-closer", ...), its place
    (1-based line and column, in bytes of the article) and what it says, for
    example "[b] is not closed: closed at the end of its paragraph"."""

    __module__ = "zem"
    __slots__ = ()
    _fields = ("kind", "line", "column", "message")

    def __new__(cls, kind, line, column, message):
        return super().__new__(cls, (kind, line, column, message))

    kind = property(lambda self: self[0])
    line = property(lambda self: self[1])
    column = property(lambda self: self[2])
    message = property(lambda self: self[3])

    def __repr__(self):
        return "zem.Repair(kind={!r}, line={!r}, column={!r}, message={!r})".format(*self)


class _RepairReceiver:
    # What the library's repair callback calls: each repair goes to the
    # caller's callable or list; an exception is kept to be raised after the
    # call into the library, since it cannot cross the library.
    def __init__(self, repairs):
        if isinstance(repairs, list):
            self.take_one = repairs.append
        elif callable(repairs):
            self.take_one = repairs
        else:
            raise TypeError("zem: repairs must be a list or callable, not "
                            f"{type(repairs).__name__}")
        self.failure = None
        self.callback = _RepairCallback(self.take)

    def take(self, _context, repair):
        if self.failure is not None:
            return
        try:
            given = repair.contents
            name = library.zem_repair_kind_name(given.kind).decode("ascii")
            buffer = ctypes.create_string_buffer(_REPAIR_MESSAGE_SIZE)
            length = library.zem_repair_message(repair, buffer, _REPAIR_MESSAGE_SIZE)
            text = buffer.raw[:length].decode("ascii", "replace")
            self.take_one(Repair(name, given.line, given.column, text))
        except BaseException as failure:  # raised again in the caller
            self.failure = failure

    def install(self, options):
        options.on_repair = ctypes.cast(self.callback, ctypes.c_void_p)


def _allowed(allow):
    # A comma-separated text, or the names one by one.
    if allow is None:
        return b""
    if isinstance(allow, (str, bytes, bytearray, memoryview)):
        return _text_bytes(allow, "the allowed tags")
    if isinstance(allow, (list, tuple, set, frozenset)):
        names = [_text_bytes(name, "an allowed tag") for name in allow]
        for name in names:
            if b"," in name or not name.strip():
                raise Error(_ERROR_ARGUMENT, f"the allowed tag {name!r} is no tag's name")
        return b",".join(sorted(names) if isinstance(allow, (set, frozenset)) else names)
    raise TypeError(f"zem: the allowed tags must be str, bytes or a list of names, not "
                    f"{type(allow).__name__}")


class _Rewriter:
    # The library's rewrite hook over a Python callable: rewrite(kind,
    # address) with kind "link", "mail" or "picture" and the address as str
    # (its bytes decoded as UTF-8, surrogate escapes for others) or as bytes
    # for a bytes article; it returns the address to write (the same keeps
    # it) or None (the tag stays text). An exception drops the address and is
    # raised again once the library's call has returned.
    def __init__(self, rewrite, as_text):
        if not callable(rewrite):
            raise TypeError(f"zem: rewrite must be callable, not {type(rewrite).__name__}")
        self.rewrite = rewrite
        self.as_text = as_text
        self.held = None  # the replacement, alive until the library copied it
        self.failure = None
        self.callback = _Rewrite(self.call)

    def call(self, _context, kind, address, length, replacement, replacement_length):
        try:
            given = ctypes.string_at(address, length)
            if self.as_text:
                given = given.decode("utf-8", "surrogateescape")
            chosen = self.rewrite(_ADDRESS_KINDS.get(kind, kind), given)
            if chosen is None:
                return _REWRITE_DROP
            data = _text_bytes(chosen, "the rewritten address", "surrogateescape")
            self.held = ctypes.create_string_buffer(data, len(data) + 1)
            replacement[0] = ctypes.cast(self.held, ctypes.POINTER(ctypes.c_char))
            replacement_length[0] = len(data)
            return _REWRITE_REPLACE
        except BaseException as failure:  # raised again in the caller
            if self.failure is None:
                self.failure = failure
            return _REWRITE_DROP

    def raise_failure(self):
        failure, self.failure = self.failure, None
        if failure is not None:
            raise failure


def _options(title, author, copyright, emoticons, fragment, safe, input_escaped=False,
             no_title=False, dialect=None, allow=None, text=False, assets=b"", link_rel=None,
             link_target=b"", rewriter=None):
    options = _Options()
    options.struct_size = ctypes.sizeof(_Options)
    # The structure keeps the bytes objects alive; the library copies them.
    for field, value in (("title", title), ("author", author), ("copyright", copyright)):
        encoded = _text_bytes(value, f"the {field}", "surrogateescape")
        setattr(options, field, encoded)
        setattr(options, field + "_length", len(encoded))
    options.emoticons = _flag(emoticons, "emoticons")
    fragment = _flag(fragment, "fragment")
    if _flag(text, "text"):
        options.output = _OUTPUT_TEXT
    else:
        options.output = _OUTPUT_FRAGMENT if fragment else _OUTPUT_PAGE
    options.safe = _flag(safe, "safe")
    options.input_escaped = _flag(input_escaped, "input_escaped")
    options.no_title = _flag(no_title, "no_title")
    if isinstance(dialect, str):
        dialect = Dialect(dialect)
    if dialect is not None and not isinstance(dialect, Dialect):
        raise TypeError(f"zem: the dialect must be a zem.Dialect or a name, not "
                        f"{type(dialect).__name__}")
    # The options hold the Dialect while the library takes its own reference.
    options._dialect_kept = dialect
    options.dialect = dialect._dialect if dialect is not None else None
    options._allow_kept = _allowed(allow)
    options.allow = options._allow_kept
    options.allow_length = len(options._allow_kept)
    for field, value in (("assets", assets), ("link_target", link_target)):
        text = _text_bytes(value, f"the {field}", "surrogateescape")
        setattr(options, field, text)
        setattr(options, field + "_length", len(text))
    # None is the mode's default (a null pointer); b"" is no rel.
    if link_rel is not None:
        text = _text_bytes(link_rel, "the link_rel", "surrogateescape")
        options.link_rel = text
        options.link_rel_length = len(text)
    if rewriter is not None:
        options.rewrite = ctypes.cast(rewriter.callback, ctypes.c_void_p)
    return options


def convert(article, *, title=b"", author=b"", copyright=b"", emoticons=False, fragment=False,
            safe=True, input_escaped=False, no_title=False, dialect=None, allow=None,
            text=False, repairs=None, assets=b"", link_rel=None, link_target=b"", rewrite=None):
    """The page (or with fragment=True the markup, with text=True the words
    as plain text) of the whole article: str for a str article (decoded as
    UTF-8), bytes for bytes. `dialect` is a
    zem.Dialect or a built-in dialect's name (default: classic); `allow` the
    tags allowed, "b,i,url" or a list of names (default: all). With `repairs`,
    a list or a callable, each repair the conversion makes is appended to it
    or passed to it as a zem.Repair; an exception the callable raises comes
    out of convert().

    assets: where the kit lives (the stylesheet, icon and emoticons); link_rel:
    the rel of links to other sites (None: "nofollow ugc" in the safe mode,
    none otherwise; "" none); link_target: their target; rewrite: a callable
    rewrite(kind, address) that gives the address to write, or None to leave
    the tag as text."""
    data = _text_bytes(article, "the article")
    rewriter = None if rewrite is None else _Rewriter(rewrite, isinstance(article, str))
    options = _options(title, author, copyright, emoticons, fragment, safe, input_escaped,
                       no_title, dialect, allow, text, assets, link_rel, link_target,
                       rewriter)
    receiver = None
    if repairs is not None:
        receiver = _RepairReceiver(repairs)
        receiver.install(options)
    page = ctypes.POINTER(ctypes.c_char)()
    length = ctypes.c_size_t()
    status = library.zem_convert(data, len(data), ctypes.byref(options), ctypes.byref(page),
                                 ctypes.byref(length))
    if rewriter is not None and rewriter.failure is not None:
        library.zem_free(page)
        rewriter.raise_failure()
    failure = receiver.failure if receiver is not None else None
    if status == _OK and failure is not None:
        library.zem_free(page)
        if not isinstance(failure, Exception):
            raise failure
        raise Error(_ERROR_SINK, "the repairs callable raised an exception") from failure
    if status != _OK:
        raise Error(status)
    try:
        result = ctypes.string_at(page, length.value)
    finally:
        library.zem_free(page)
    # Bytes that are not UTF-8 can only come from a setting given as bytes;
    # they stay what they were, as surrogate escapes.
    return result.decode("utf-8", "surrogateescape") if isinstance(article, str) else result


convert.__module__ = "zem"


class _Receiver:
    # What the library's sink calls, apart from the Converter so that the
    # callback does not keep its converter alive: the page's bytes go to the
    # caller's sink or into a list; an exception is kept to be raised from
    # the constructor, feed() or finish(), since it cannot cross the library.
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
    whole page as bytes. An exception raised by the sink stops the
    conversion: the call that was running raises zem.Error with the sink's
    exception as its cause.

    One converter may be shared by threads: each call waits for the one
    running to end. Its own sink cannot call it (that raises zem.Error, "the
    converter is busy").
    """

    __module__ = "zem"

    def __init__(self, *, title=b"", author=b"", copyright=b"", emoticons=False, fragment=False,
                 safe=True, input_escaped=False, no_title=False, dialect=None, allow=None,
                 text=False, sink=None, repairs=None, assets=b"", link_rel=None, link_target=b"",
                 rewrite=None, text_addresses=True):
        if sink is not None and not callable(sink):
            raise TypeError(f"zem: the sink must be callable, not {type(sink).__name__}")
        # The pieces may be str or bytes; the hook sees addresses as str
        # unless text_addresses=False.
        self._rewriter = None if rewrite is None else _Rewriter(rewrite, text_addresses)
        options = _options(title, author, copyright, emoticons, fragment, safe, input_escaped,
                           no_title, dialect, allow, text, assets, link_rel,
                           link_target, self._rewriter)
        self._repairs = None
        if repairs is not None:
            self._repairs = _RepairReceiver(repairs)
            self._repairs.install(options)
        self._lock = threading.Lock()
        self._inside = None  # the thread running a call of the library
        self._converter = ctypes.c_void_p()
        self._receiver = _Receiver(sink)
        self._callback = _Sink(self._receiver.take)
        made = ctypes.c_void_p()
        self._inside = threading.get_ident()
        try:
            status = library.zem_converter_new(ctypes.byref(options), self._callback, None,
                                               ctypes.byref(made))
        finally:
            self._inside = None
        # A long title makes the head leave at once: a sink that fails there
        # fails the making.
        if status == _OK and self._receiver.failure is not None:
            status = _ERROR_SINK
        if status != _OK:
            library.zem_converter_free(made)
            self._raise(status)
        self._converter = made

    def feed(self, piece):
        """Converts the lines that this piece of the article completes."""
        data = _text_bytes(piece, "a piece of the article")
        self._enter()
        try:
            self._check(library.zem_converter_feed(self._converter, data, len(data)))
        finally:
            self._leave()

    def finish(self):
        """Converts the last line and writes the foot; returns the page when there is no sink."""
        self._enter()
        try:
            self._check(library.zem_converter_finish(self._converter))
            if self._receiver.sink is not None:
                return None
            page = b"".join(self._receiver.pieces)
            self._receiver.pieces = []
            return page
        finally:
            self._leave()

    def close(self):
        """Frees the library's converter; every later call raises zem.Error."""
        self._enter(closing=True)
        try:
            if self._converter:
                library.zem_converter_free(self._converter)
                self._converter = ctypes.c_void_p()
        finally:
            self._leave()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        # A constructor that failed leaves no converter; at interpreter exit
        # the module's globals may be gone already.
        if getattr(self, "_converter", None) and library is not None:
            library.zem_converter_free(self._converter)
            self._converter = None

    # Every call into the library holds the lock. The thread that holds it
    # already is inside the sink: waiting would never end.
    def _enter(self, closing=False):
        thread = threading.get_ident()
        if self._inside == thread:
            raise Error(_ERROR_BUSY, "the converter is busy")
        self._lock.acquire()
        if not self._converter and not closing:
            self._lock.release()
            raise Error(_ERROR_FINISHED, "the converter is closed")
        self._inside = thread

    def _leave(self):
        self._inside = None
        self._lock.release()

    def _check(self, status):
        if self._rewriter is not None:
            self._rewriter.raise_failure()
        if status == _OK and self._repairs is not None and self._repairs.failure is not None:
            failure, self._repairs.failure = self._repairs.failure, None
            if not isinstance(failure, Exception):
                raise failure
            raise Error(_ERROR_SINK, "the repairs callable raised an exception") from failure
        if status != _OK:
            self._raise(status)

    def _raise(self, status):
        failure, self._receiver.failure = self._receiver.failure, None
        if failure is not None and not isinstance(failure, Exception):
            raise failure  # KeyboardInterrupt and the like stay what they are
        raise Error(status) from failure

