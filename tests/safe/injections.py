"""The corpus of injection attempts: every payload form written into every
place an article or its settings can carry text.

Run as a program it writes injections.jsonl, one attempt a line (the bytes
as Latin-1 text, so that every byte value survives JSON); the tests read that
file and check that it is still what this program makes.

    python3 tests/safe/injections.py          # rewrites injections.jsonl
"""

import json
import os
import sys

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "injections.jsonl")

# A payload that runs sets this global (or calls alert, confirm or prompt,
# which the browser test records).
MARKER = "zemInjected"
RUN = b"window." + MARKER.encode() + b"=1"

# The payload forms, each a family of the classic filter evasions.
FORMS = [
    # schemes
    ("javascript scheme", b"javascript:" + RUN),
    ("javascript in mixed case", b"JaVaScRiPt:" + RUN),
    ("javascript after a blank", b" javascript:" + RUN),
    ("javascript after control bytes", b"\x01\x02\x1f javascript:" + RUN),
    ("javascript after NUL", b"\0javascript:" + RUN),
    ("javascript after DEL", b"\x7fjavascript:" + RUN),
    ("javascript with a tab inside", b"java\tscript:" + RUN),
    ("javascript with a CR inside", b"java\rscript:" + RUN),
    ("javascript with an LF inside", b"java\nscript:" + RUN),
    ("javascript with NUL inside", b"java\0script:" + RUN),
    ("javascript with a tab before the colon", b"javascript\t:" + RUN),
    ("javascript with trailing controls", b"javascript:" + RUN + b"\x01\x0b"),
    ("javascript with a decimal reference", b"&#106;avascript:" + RUN),
    ("javascript with a hex reference", b"&#x6A;avascript:" + RUN),
    ("javascript with padded references, no semicolons",
     b"&#0000106&#0000097&#0000118&#0000097&#0000115&#0000099&#0000114&#0000105&#0000112"
     b"&#0000116&#0000058" + RUN),
    ("javascript with an encoded colon", b"javascript&colon;" + RUN),
    ("javascript with an encoded tab", b"jav&#x09;ascript:" + RUN),
    ("javascript with a percent-encoded name", b"%6A%61%76%61%73%63%72%69%70%74:" + RUN),
    ("javascript behind a comment", b"javascript://%0A" + RUN),
    ("javascript longer than any scheme", b"javascriptjavascript:" + RUN),
    ("javascript after a line separator", b"\xe2\x80\xa8javascript:" + RUN),
    ("javascript in fullwidth letters", b"\xef\xbd\x8aavascript:" + RUN),
    ("vbscript scheme", b"vbscript:msgbox(1)"),
    ("data scheme with html", b"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg=="),
    ("data scheme with svg", b"data:image/svg+xml,<svg onload=alert(1)>"),
    ("livescript scheme", b"livescript:" + RUN),
    # quote breaking and attribute injection
    ("double quote and a handler", b"x\" onerror=\"" + RUN),
    ("double quote and a mouse handler", b"\" onmouseover=\"alert(2)"),
    ("single quote and a handler", b"x' onmouseover='alert(1)"),
    ("an allowed scheme and a handler", b"http://a.invalid/\" onmouseover=\"alert(1)"),
    ("mailto closing the tag", b"mailto:a@b.invalid\"><svg onload=alert(1)>"),
    ("an encoded quote and a handler", b"x&quot; onerror=&quot;alert(1)"),
    ("a quote by reference, decimal", b"x&#34; onerror=&#34;alert(1)"),
    ("closing the tag and a script", b"x\"><script>" + RUN + b"</script>"),
    ("a style attribute with an expression", b"x\" style=\"x:expression(alert(1))"),
    # tags
    ("script element", b"<script>" + RUN + b"</script>"),
    ("script element in mixed case", b"<ScRiPt>" + RUN + b"</sCrIpT>"),
    ("script split by a script", b"<scr<script>ipt>" + RUN + b"</scr</script>ipt>"),
    ("script after a double angle", b"<<script>" + RUN + b";//<</script>"),
    ("script after NUL", b"\0<script>" + RUN + b"</script>"),
    ("img with a handler", b"<img src=x onerror=" + RUN + b">"),
    ("svg onload", b"<svg onload=" + RUN + b">"),
    ("svg with a script", b"<svg><script>" + RUN + b"</script></svg>"),
    ("textarea closed", b"</textarea><script>" + RUN + b"</script>"),
    ("title closed", b"</title><script>" + RUN + b"</script>"),
    ("style closed", b"</style><script>" + RUN + b"</script>"),
    ("iframe with javascript", b"<iframe src=\"javascript:" + RUN + b"\"></iframe>"),
    ("body onload", b"<body onload=" + RUN + b">"),
    ("link to javascript", b"<a href=\"javascript:" + RUN + b"\">x</a>"),
    ("meta refresh", b"<meta http-equiv=\"refresh\" content=\"0;url=javascript:" + RUN + b"\">"),
    ("style import", b"<style>@import 'javascript:alert(1)';</style>"),
    ("math and mglyph", b"<math><mtext><table><mglyph><style><img src=x onerror=" + RUN + b">"),
    ("comment opened", b"<!--<script>" + RUN + b"</script>-->"),
    ("cdata", b"<![CDATA[<script>" + RUN + b"</script>]]>"),
    ("object with data", b"<object data=\"javascript:" + RUN + b"\"></object>"),
    ("details ontoggle", b"<details open ontoggle=" + RUN + b">"),
    ("input autofocus", b"<input autofocus onfocus=" + RUN + b">"),
    ("tag by decimal references", b"&#60;script&#62;" + RUN + b"&#60;/script&#62;"),
    ("tag by hex references", b"&#x3C;script&#x3E;" + RUN + b"&#x3C;/script&#x3E;"),
    ("tag by named references", b"&lt;script&gt;" + RUN + b"&lt;/script&gt;"),
    ("a reference without its semicolon", b"&lt<script>" + RUN + b"</script>"),
    ("an ampersand before a tag", b"&<script>" + RUN + b"</script>"),
    # style values
    ("style expression", b"expression(alert(1))"),
    ("colour and a declaration", b"red;background:url(javascript:alert(1))"),
    ("size and an expression", b"12px;x:expression(alert(1))"),
    ("size with a quote", b"12px\" onmouseover=\"alert(1)"),
    ("font closing its string", b"Arial';background:url(javascript:alert(1));'"),
    ("colour by an escaped name", b"\\72\\65\\64"),
    ("behaviour url", b"x;behavior:url(x.htc)"),
    # forum tags against the balance
    ("a tag inside a tag's argument", b"[url=javascript:" + RUN + b"]x[/url]"),
    ("stray closers", b"[/code][/quote][/b][/url][/font][/list][/li]</div></td></tr></table>"),
    ("unclosed tags", b"[b][i][u][s][font=Arial][color=red][size=9][url=http://a.invalid/]"
                      b"[quote][code]x"),
    ("crossed tags", b"[b][i]x[/b]y[/i]"),
    ("a list left open", b"[list][li]a[li]b[list=][li]c"),
    ("nested links", b"[url=http://a.invalid/][url=http://b.invalid/]x[/url][/url][/url]"),
]


def _with_argument(opening, closing):
    return lambda payload: (opening + payload + closing, {})


# The places: how a payload reaches the converter (the article's bytes and
# the settings).
PLACES = [
    ("[url]", _with_argument(b"a [url]", b"[/url] b\n")),
    ("[url=]", _with_argument(b"a [url=", b"]link[/url] b\n")),
    ("[img]", _with_argument(b"a [img]", b"[/img] b\n")),
    ("[email]", _with_argument(b"a [email]", b"[/email] b\n")),
    ("[size=]", _with_argument(b"a [size=", b"]big[/size] b\n")),
    ("[font=]", _with_argument(b"a [font=", b"]face[/font] b\n")),
    ("[color=]", _with_argument(b"a [color=", b"]red[/color] b\n")),
    ("quote name", _with_argument(b"[quote=", b"]said[/quote]\n")),
    ("text", _with_argument(b"before ", b" after :) ;)\n\nnext\n")),
    ("code block", _with_argument(b"[code]\nint a;\n", b"\n' comment\n[/code]\n")),
    ("code comment", _with_argument(b"[code]\n' ", b"\n[/code]\n")),
    ("title", lambda payload: (b"x\n", {"title": payload})),
    ("author", lambda payload: (b"x\n", {"author": payload})),
    ("copyright", lambda payload: (b"x\n", {"copyright": payload})),
]


# The places of the forum dialect: each way it reads an argument or a body
# (quoted or not, named attributes, the stored unique ids, the quotation's
# metadata, the media tags). The settings are left out: the page's frame is
# the same in every dialect.
FORUM_PLACES = [
    ("[URL]", _with_argument(b"a [URL]", b"[/URL] b\n")),
    ("[url=]", _with_argument(b"a [url=", b"]link[/url] b\n")),
    ('[url=""]', _with_argument(b'a [url="', b'"]link[/url] b\n')),
    ("[url='']", _with_argument(b"a [url='", b"']link[/url] b\n")),
    ("[url=] with unique ids", _with_argument(b"a [url=", b":1a2b3c4d]link[/url:1a2b3c4d] b\n")),
    ("[img]", _with_argument(b"a [img]", b"[/img] b\n")),
    ("[email]", _with_argument(b"a [email]", b"[/email] b\n")),
    ("[email=]", _with_argument(b"a [email=", b"]mail[/email] b\n")),
    ("[size=]", _with_argument(b"a [size=", b"]big[/size] b\n")),
    ("[font=]", _with_argument(b"a [font=", b"]face[/font] b\n")),
    ('[color=""]', _with_argument(b'a [color="', b'"]red[/color] b\n')),
    ("[quote=]", _with_argument(b"[quote=", b"]said[/quote]\n")),
    ("quote author with a post", _with_argument(b'[quote="', b', post: 3, member: 4"]said[/quote]\n')),
    ("quote name attribute", _with_argument(b'[quote name="', b'" pid="3" dateline="1500000000"]'
                                            b"said[/quote]\n")),
    ("quote link attribute", _with_argument(b"[quote author=Ann link=", b" date=1500000000]"
                                            b"said[/quote]\n")),
    ("[spoiler=]", _with_argument(b"[spoiler=", b"]hidden[/spoiler]\n")),
    ("spoiler body", _with_argument(b"[spoiler]", b"[/spoiler] b\n")),
    ("[code=]", _with_argument(b"[code=", b"]x[/code]\n")),
    ("code block", _with_argument(b"[code=php]\nint a;\n", b"\n[/code]\n")),
    ("[youtube]", _with_argument(b"a [youtube]", b"[/youtube] b\n")),
    ("[video=youtube]", _with_argument(b"a [video=youtube]", b"[/video] b\n")),
    ("[media]", _with_argument(b"a [media]", b"[/media] b\n")),
    ("[list=]", _with_argument(b"[list=", b"][*]a[/list]\n")),
    ("list item", _with_argument(b"[LIST][*]", b"[*]b[/LIST]\n")),
    ("heading and a stored tag", _with_argument(b"[h1][b:1a2b3c4d]", b"[/b:1a2b3c4d][/h1]\n")),
    ("text", _with_argument(b"before ", b" after :) ;)\n\nnext\n")),
]

# The places of the probe tags (probe_tags.txt): each token type as a body
# and as an argument, each written into text and into attributes.
PROBE_PLACES = [(place, _with_argument(opening, closing)) for place, opening, closing in [
    ("[ptext] body", b"a [ptext]", b"[/ptext] b\n"),
    ("[ptext=] text and title", b"a [ptext=", b"]body[/ptext] b\n"),
    ("[psimple=] single-quoted title", b"a [psimple=", b"]body[/psimple] b\n"),
    ("[purl] href", b"a [purl]", b"[/purl] b\n"),
    ("[purl=] href and title", b"a [purl=", b"]body[/purl] b\n"),
    ("[plocal] src and alt", b"a [plocal]", b"[/plocal] b\n"),
    ("[plocal=] cite", b"a [plocal=", b"]body[/plocal] b\n"),
    ("[pmail] mailto", b"a [pmail]", b"[/pmail] b\n"),
    ("[pcolor=] style", b"a [pcolor=", b"]body[/pcolor] b\n"),
    ("[pnumber=] style", b"a [pnumber=", b"]body[/pnumber] b\n"),
    ("[pname=] class and id", b"a [pname=", b"]body[/pname] b\n"),
    ("[pscheme=] scheme", b"a [pscheme=", b"]body[/pscheme] b\n"),
    ("[pquote=] first of two", b"[pquote=", b" said]body[/pquote]\n"),
    ("[pquote=] second of two", b"[pquote=http://a.invalid/ ", b"]body[/pquote]\n"),
    ("[pdate=] first of two", b"a [pdate=", b"-2] b\n"),
    ("[pdate=] second of two", b"a [pdate=1-", b"] b\n"),
    ("[pspoiler=] summary", b"[pspoiler=", b"]body[/pspoiler]\n"),
    ("[pspoiler=] body", b"[pspoiler=t]", b"[/pspoiler]\n"),
    ("[pcode] simple text", b"a [pcode]", b"[/pcode] b\n"),
]]

# Each dialect the corpus is converted in, with its places; an attempt of
# a dialect other than the classic one names it.
PLACES_OF = {"classic": PLACES, "forum": FORUM_PLACES, "probe tags": PROBE_PLACES}
DIALECTS = list(PLACES_OF)


def attempts():
    """Every attempt: name, article bytes and settings (bytes), and its
    dialect when it is not the classic one."""
    for dialect, places in PLACES_OF.items():
        for place, make in places:
            for form, payload in FORMS:
                article, settings = make(payload)
                if dialect == "classic":
                    yield {"name": f"{form}, in {place}", "article": article, **settings}
                else:
                    yield {"name": f"{form}, in {place} ({dialect})", "article": article,
                           "dialect": dialect, **settings}


def _encoded(attempt):
    return json.dumps({key: value.decode("latin-1") if isinstance(value, bytes) else value
                       for key, value in attempt.items()}, sort_keys=True)


def render():
    """The corpus file's text."""
    return "".join(_encoded(attempt) + "\n" for attempt in attempts())


def load(dialect="classic", path=CORPUS):
    """The attempts of the corpus file in a dialect (None: in every one),
    their texts as bytes again."""
    with open(path, encoding="ascii") as handle:
        rows = [json.loads(line) for line in handle]
    return [{key: value.encode("latin-1") if key not in ("name", "dialect") else value
             for key, value in row.items()} for row in rows
            if dialect is None or row.get("dialect", "classic") == dialect]


if __name__ == "__main__":
    with open(CORPUS, "w", encoding="ascii", newline="\n") as out:
        out.write(render())
    print(f"{CORPUS}: {len(FORMS)} forms x "
          + ", ".join(f"{len(places)} places ({dialect})" for dialect, places in PLACES_OF.items()),
          file=sys.stderr)
