"""What the pages zem writes expect beside them."""

# The pictures the emoticon rules refer to, as emoticons/NAME.gif.
EMOTICONS = {
    "smiley", "wink", "cheesy", "grin", "angry", "sad", "shocked", "cool",
    "huh", "rolleyes", "tongue", "embarassed", "lipsrsealed", "undecided", "kiss", "cry",
}
