"""Hostile articles made to break the safe mode's structure, drawn with a
seed: the parser check, the browser's structure test and the safe model's
test convert the same ones."""

import random

_TAGS = ["[b]", "[/b]", "[i]", "[/i]", "[u]", "[/u]", "[s]", "[/s]", "[tt]", "[/tt]", "[hr]",
         "[sup]", "[/sup]", "[sub]", "[/sub]", "[pre]", "[/pre]", "[left]", "[right]",
         "[center]", "[/left]", "[/right]", "[/center]", "[code]", "[/code]", "[quote]",
         "[/quote]", "[/url]", "[/font]", "[/size]", "[/color]", "[list]", "[list=]",
         "[/list]", "[li]", "[/li]", "[move]", "[/move]", "[table]", "[/table]", "[tr]",
         "[/tr]", "[td]", "[/td]"]
_STRUCTURE = ["[table]", "[tr]", "[td]", "[/td]", "[/tr]", "[/table]", "[list]", "[list=]",
              "[li]", "[/li]", "[/list]"]
_ADDRESSES = ["http://e.invalid/x", "https://e.invalid/?a=1&b=2", "/local", "page.html",
              "//evil.invalid/x", "\\\\evil\\share", "/\\evil.invalid", "javascript:x()",
              " \x01http://e.invalid/", "java\tscript:x", "mailto:a@e.invalid", "#top",
              "x\" onerror=\"alert(1)", "\x7f\x7fhttp:x", "\\/evil.invalid"]
_ARGUMENTS = ["[url={a}]", "[url]{a}[/url]", "[img]{a}[/img]", "[email]{a}[/email]",
              "[size=12px]", "[size=100000px]", "[size=8em]", "[size=3]", "[color=red]",
              "[color=transparent]", "[font=Arial]", "[quote=Ann]", "[quote=\"<b>\"]",
              "[size=0]", "[color=#abc]"]
_TEXTS = ["Hello.", "a", " ", "  ", "x < y", "&amp;", "&", "&#60;", "<script>", "\"q\"",
          ":)", ";)", ">:(", "text", "FAKE POST", "\t", "\u00e9", "\u2028", "'"]
_BYTES = [b"\x00", b"\x1b$B", b"\x1b(B", b"\x0c", b"\x7f", b"\x80", b"\xc3", b"\xed\xa0\x80",
          b"\xf4\x90\x80\x80", b"\xe2\x82", b"\xff", b"\r", b"\x18"]


def hostile_article(rng):
    """A random article made to break the structure: tags of every kind in
    every order, structures opened where they do not belong, blocks inside
    inline elements, nesting, odd bytes, line ends and empty lines."""
    parts = []
    for _ in range(rng.randint(1, 40)):
        pick = rng.random()
        if pick < 0.35:
            tag = rng.choice(_TAGS)
            parts.append((tag.upper() if rng.random() < 0.1 else tag).encode())
        elif pick < 0.5:
            parts.append(rng.choice(_STRUCTURE).encode())
        elif pick < 0.62:
            form = rng.choice(_ARGUMENTS)
            parts.append(form.replace("{a}", rng.choice(_ADDRESSES)).encode())
        elif pick < 0.8:
            parts.append(rng.choice(_TEXTS).encode())
        elif pick < 0.87:
            parts.append(rng.choice(_BYTES))
        elif pick < 0.95:
            parts.append(rng.choice([b"\n", b"\r\n", b"\n\n", b"\r\n\r\n", b"\n\n\n"]))
        else:
            # A run of one tag, for the bounds.
            parts.append(rng.choice(["[move]", "[b]", "[quote]", "[list][li]", "[table][tr][td]",
                                     "[size=4em]"]).encode() * rng.randint(2, 12))
    return b"".join(parts)


def hostile_articles(count, seed):
    rng = random.Random(seed)
    return [hostile_article(rng) for _ in range(count)]
