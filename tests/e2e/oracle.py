"""A plain, slow model of zem's conversion, written apart from the program.

It reads the stored bytes of a job file and of an article the way zem's text
channels do, then converts the article one scan position at a time: emoticon
step, bound test, tag rows in chain order, default copy. Nothing here is
optimised; every rule is applied where and when the conversion reaches it, so
that the program's fast paths can be checked against it byte for byte.
"""

# Block kinds on the block stack.
BASE, CODE, QUOTE = 0, 1, 2
# Alignment and list kinds.
LEFT, RIGHT, CENTER, NO_ALIGN = 0, 1, 2, 4
NO_LIST, BULLETED, NUMBERED = 0, 1, 2

STACK_SLOTS = 100
CTRL_Z = 26


LOWER_CASE = bytes(byte + 32 if 65 <= byte <= 90 else byte for byte in range(256))


def lower(text):
    """Lower-cases A to Z only; every other byte stays."""
    return text.translate(LOWER_CASE)


class InputChannel:
    """An input file read as text: CR LF reads as LF, a Ctrl-Z ends the data."""

    def __init__(self, stored):
        self.stored = stored
        self.size_at_open = len(stored)
        self.read_position = 0
        self.end_met = False
        self._note_data_end()

    def _note_data_end(self):
        # Once the bytes before a Ctrl-Z are consumed, the whole file counts as consumed.
        if self.read_position < self.size_at_open and self.stored[self.read_position] == CTRL_Z:
            self.read_position = self.size_at_open

    def _next_byte(self):
        """The next delivered byte, or None at the end of the data."""
        if self.read_position >= self.size_at_open:
            return None
        byte = self.stored[self.read_position]
        if (byte == 13 and self.read_position + 1 < self.size_at_open
                and self.stored[self.read_position + 1] == 10):
            self.read_position += 2
            byte = 10
        else:
            self.read_position += 1
        self._note_data_end()
        return byte

    def read_line(self):
        taken = bytearray()
        while True:
            byte = self._next_byte()
            if byte is None:
                self.end_met = True
                if taken and taken[-1] == 13:
                    del taken[-1]
                return bytes(taken)
            if byte == 10:
                if taken and taken[-1] == 13:
                    del taken[-1]
                return bytes(taken)
            taken.append(byte)

    def is_at_end(self):
        return self.end_met or self.read_position >= self.size_at_open


def job_settings(job_bytes):
    """The six settings of a job file, in its line order."""
    channel = InputChannel(job_bytes)
    names = ["input", "output", "title", "copyright", "emoticons", "author"]
    return {name: channel.read_line() for name in names}


def article_lines(stored):
    """The lines the converter's loop sees: end test, then read."""
    channel = InputChannel(stored)
    lines = []
    while not channel.is_at_end():
        lines.append(channel.read_line())
    return lines


class BlockKindStack:
    def __init__(self):
        self.slots = [0] * STACK_SLOTS
        self.top = STACK_SLOTS  # empty

    def push(self, kind):
        if self.top == 0:
            return
        self.top -= 1
        self.slots[self.top] = kind

    def pop(self):
        if self.top == STACK_SLOTS:
            return BASE
        kind = self.slots[self.top]
        self.top += 1
        return kind

    def peek(self):
        return BASE if self.top == STACK_SLOTS else self.slots[self.top]


CODE_OPENING_1 = (b'<br /><b>Code:</b><br /><table style="color: cyan;  border-style:  solid;  '
                  b'border-width:  1px;  border-color:  #808080;"><tr><td scrollbars="true">')
CODE_OPENING_2 = b'<div style="overflow:auto; width:600px; height: 100px;"><pre>'
assert len(CODE_OPENING_1) == 147 and len(CODE_OPENING_2) == 61


class State:
    def __init__(self, emoticons_wanted):
        self.out = bytearray()
        self.line_count = 0
        self.line = b""
        self.pos = 0
        self.comment_span_open = False
        self.align = NO_ALIGN
        self.list_kind = NO_LIST
        self.emoticons_wanted = emoticons_wanted
        self.collected = bytearray()
        self.stack = BlockKindStack()

    def write(self, text, line_end=False):
        self.out += text
        if line_end:
            self.out += b"\r\n"

    def window(self, width):
        return self.line[self.pos - 1:self.pos - 1 + width]


# ---- Tag rule chain: each row is (match text, action on the state) ----

def fixed(*texts, effect=None):
    """A row that writes fixed texts; each text is (bytes, line end)."""
    def action(state):
        for text, line_end in texts:
            state.write(text, line_end)
        if effect:
            effect(state)
    return action


def align_opening(own, html):
    def action(state):
        if state.align != own and state.align in (LEFT, RIGHT, CENTER):
            state.write(b"</div>", True)
        state.align = own
        state.write(html)
    return action


def align_closing(state):
    state.write(b"</div>", True)
    state.align = NO_ALIGN


def set_list(kind):
    def effect(state):
        state.list_kind = kind
    return effect


def list_closing(state):
    state.write(b"</ul>" if state.list_kind == BULLETED else b"</ol>", True)
    state.list_kind = NO_LIST


def code_opening(state):
    state.stack.push(CODE)
    state.write(CODE_OPENING_1, True)
    state.write(CODE_OPENING_2)


def code_closing(state):
    state.stack.pop()
    state.write(b"</pre></div>", True)
    state.write(b"</td></tr></table><br />", True)


def quote_opening(state):
    state.stack.push(QUOTE)
    state.write(b"<blockquote>", True)


def quote_closing(state):
    state.stack.pop()
    state.write(b"</blockquote><br />", True)


# ---- Collecting handlers ----

def quote_name(argument):
    start = 0
    while start < len(argument) and argument[start] == 34:
        start += 1
    end = len(argument)
    while end > start and argument[end - 1] in (34, 0):
        end -= 1
    return argument[start:end]


def collecting(before, terminator, after, push=None):
    """after(argument) gives the list of (text, line end) written after collecting."""
    def action(state):
        if push is not None:
            state.stack.push(push)
        if before:
            state.write(before)
        while True:
            if state.pos > len(state.line):
                break
            if terminator == b"]":
                if state.line[state.pos - 1] == 93:
                    state.pos += 1
                    break
            elif lower(state.window(len(terminator))) == terminator:
                state.pos += len(terminator)
                break
            state.collected.append(state.line[state.pos - 1])
            state.pos += 1
        argument = bytes(state.collected)
        for text, line_end in after(argument):
            state.write(text, line_end)
        state.collected = bytearray()
    return action


def link_after(argument):
    return [(argument + b'">' + argument + b"</a>;", True)]


def style(prefix):
    return collecting(b'<font style="' + prefix + b":  ", b"]",
                      lambda argument: [(argument + b';">', False)])


def plain(html):
    return fixed((html, False))


def closer(html):
    return fixed((html, True))


TAG_RULE_CHAIN = [
    (b"[b]", plain(b"<b>")),
    (b"[i]", plain(b"<i>")),
    (b"[u]", plain(b"<u>")),
    (b"[s]", plain(b"<s>")),
    (b"[/b]", plain(b"</b>")),
    (b"[/i]", plain(b"</i>")),
    (b"[/u]", plain(b"</u>")),
    (b"[/s]", plain(b"</s>")),
    (b"[tt]", plain(b"<tt>")),
    (b"[hr]", plain(b"<hr />")),
    (b"[/tt]", plain(b"</tt>")),
    (b"[sup]", plain(b"<sup>")),
    (b"[/sup]", plain(b"</sup>")),
    (b"[sub]", plain(b"<sub>")),
    (b"[/sub]", plain(b"</sub>")),
    (b"[pre]", plain(b"<pre>")),
    (b"[/pre]", plain(b"</pre>")),
    (b"[left]", align_opening(LEFT, b'<div class="left">')),
    (b"[right]", align_opening(RIGHT, b'<div class="right">')),
    (b"[center]", align_opening(CENTER, b'<div class="center">')),
    (b"[/left]", align_closing),
    (b"[/right]", align_closing),
    (b"[/center]", align_closing),
    (b"[code]", code_opening),
    (b"[/code]", code_closing),
    (b"[quote]", quote_opening),
    (b"[quote=", collecting(b"", b"]", lambda argument: [
        (b"<br /><b>" + quote_name(argument) + b" said:</b><br />", True),
        (b"<blockquote>", True)], push=QUOTE)),
    (b"[/quote]", quote_closing),
    (b"[url]", collecting(b'<a href="', b"[/url]", link_after)),
    (b"[email]", collecting(b'<a href="mailto:', b"[/email]", link_after)),
    (b"[img]", collecting(b'<img src="', b"[/img]",
                          lambda argument: [(argument + b'" /><br />', False)])),
    (b"[url=", collecting(b'<a href="', b"]", lambda argument: [(argument + b'">', False)])),
    (b"[/url]", closer(b"</a>")),
    (b"[size=", style(b"font-size")),
    (b"[font=", style(b"font-family")),
    (b"[color=", style(b"color")),
    (b"[/font]", closer(b"</font>")),
    (b"[/size]", closer(b"</font>")),
    (b"[/color]", closer(b"</font>")),
    (b"[list]", fixed((b"<ul>", True), effect=set_list(BULLETED))),
    (b"[list=]", fixed((b"<ol>", True), effect=set_list(NUMBERED))),
    (b"[/list]", list_closing),
    (b"[li]", plain(b"<li>")),
    (b"[/li]", closer(b"")),
    (b"[move]", closer(b"<marquee>")),
    (b"[/move]", closer(b"</marquee>")),
    (b"[table]", closer(b"<table>")),
    (b"[/table]", closer(b"</table>")),
    (b"[tr]", closer(b"<tr>")),
    (b"[/tr]", closer(b"</tr>")),
    (b"[td]", closer(b"<td>")),
    (b"[/td]", closer(b"</td>")),
]
assert len(TAG_RULE_CHAIN) == 52


def try_tag_rules(state):
    # The lower-cased window of each width, taken once per position.
    widest = lower(state.window(9))
    for match, action in TAG_RULE_CHAIN:
        if widest[:len(match)] == match:
            state.pos += len(match)
            action(state)
            return True
    return False


# ---- Emoticons: (match text, folded, picture name) ----

EMOTICON_TABLE = [
    (b":)", True, b"smiley"),
    (b";)", True, b"wink"),
    (b":D", False, b"cheesy"),
    (b";D", False, b"grin"),
    (b">:(", True, b"angry"),
    (b":(", True, b"sad"),
    (b":o", False, b"shocked"),
    (b"8)", True, b"cool"),
    (b"???", True, b"huh"),
    (b"::)", True, b"rolleyes"),
    (b":P", False, b"tongue"),
    (b":-[", True, b"embarassed"),
    (b":-X", False, b"lipsrsealed"),
    (b":-\\", True, b"undecided"),
    (b":-*", True, b"kiss"),
    (b":'(", True, b"cry"),
]
assert len(EMOTICON_TABLE) == 16


def try_emoticons(state):
    widest = state.window(3)
    widest_lowered = lower(widest)
    for match, folded, picture in EMOTICON_TABLE:
        window = (widest_lowered if folded else widest)[:len(match)]
        if window == match:
            state.write(b'<img src="emoticons/' + picture + b'.gif" rel="' + match + b'" />')
            state.pos += len(match)
            return


# ---- Line frame ----

def convert_line(state):
    if state.stack.peek() == CODE:
        if state.line:
            state.comment_span_open = False
            for byte in state.line:
                if byte in (9, 32):
                    continue
                if byte == 39:
                    state.write(b'<span class="comment">')
                    state.comment_span_open = True
                break
    else:
        if len(state.line) == 0 and state.line_count > 0:
            state.write(b"</p>", True)
            state.write(b"", True)
            state.write(b"<p>")
        elif state.line_count == 0:
            state.write(b"<p>")

    state.pos = 1
    while state.pos <= len(state.line):
        if state.emoticons_wanted and state.stack.peek() != CODE:
            try_emoticons(state)
        if state.pos > len(state.line):
            break
        if try_tag_rules(state):
            continue
        state.write(state.line[state.pos - 1:state.pos])
        state.pos += 1

    if state.comment_span_open:
        state.write(b"</span>")
        state.comment_span_open = False
    state.write(b"", True)
    state.line_count += 1


def convert(article, title=b"", author=b"", copyright=b"", emoticons=b""):
    """The page zem writes for the stored article bytes and the given settings."""
    wanted = len(emoticons) > 0 and lower(emoticons[:1]) == b"y"
    state = State(wanted)
    state.stack.push(BASE)
    write = state.write
    write(b"<html>", True)
    write(b"<head>", True)
    write(b'<link rel="stylesheet" href="zem.css" type="text/css" />', True)
    write(b'<link rel="shortcut icon" href="images/favicon.ico" type="image/x-icon" />', True)
    write(b"<title>" + title + b"</title>", True)
    write(b"</head>", True)
    write(b"", True)
    write(b"<body>", True)
    write(b'<div class="main">', True)
    write(b"", True)
    write(b"<h1>" + title + b"</h1>", True)
    if author:
        write(b"<h5>by " + author + b"</h5>", True)
    write(b"", True)

    for line in article_lines(article):
        state.line = line
        convert_line(state)

    write(b"</p>", True)
    write(b"", True)
    if copyright:
        write(b'<p><span class="copyright">')
        write(copyright)
        write(b"</span></p>", True)
    write(b"</div>", True)
    write(b"</body>", True)
    write(b"", True)
    write(b"</html>", True)
    return bytes(state.out)


def convert_job(job_bytes, article):
    """The page for a job file's bytes and the article it names."""
    settings = job_settings(job_bytes)
    return convert(article, title=settings["title"], author=settings["author"],
                   copyright=settings["copyright"], emoticons=settings["emoticons"])
