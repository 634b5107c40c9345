"""Converting the injection corpus with zem_safe_convert: shared by the
tokenizer test and the browser test."""

import concurrent.futures
import os
import struct
import subprocess

import injections

TOOL = os.environ.get("ZEM_SAFE_CONVERT", "")

PROBE_TAGS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "probe_tags.txt")
# The converter tool's options for each dialect of the corpus (injections.DIALECTS).
DIALECT_OPTIONS = {
    "classic": [],
    "forum": ["--dialect=forum"],
    "probe tags": ["--dialect=forum", f"--tags={PROBE_TAGS}"],
}

# The four outputs of each attempt: page and fragment, emoticons on and off.
VARIANTS = [(fragment, emoticons) for fragment in (False, True) for emoticons in (True, False)]


def convert(attempt, fragment, emoticons, safe=True):
    """The page (or fragment) for one attempt, as bytes."""
    command = [TOOL] + DIALECT_OPTIONS[attempt.get("dialect", "classic")]
    for setting in ("title", "author", "copyright"):
        if setting in attempt:
            command.append(f"--{setting}-hex={attempt[setting].hex()}")
    if emoticons:
        command.append("--emoticons")
    if fragment:
        command.append("--fragment")
    if not safe:
        command.append("--unsafe")
    result = subprocess.run(command, input=attempt["article"], capture_output=True, check=False)
    if result.returncode != 0:
        raise RuntimeError(f"{attempt['name']}: exit status {result.returncode}: "
                           f"{result.stderr.decode(errors='replace')}")
    return result.stdout


def converted_corpus(dialect=None):
    """(attempt, fragment, emoticons, output) for every attempt of the
    corpus in a dialect (None: every dialect) in every variant, in the
    corpus's order. Attempts without settings go through the converter in
    batches, one process per dialect and variant."""
    attempts = injections.load(dialect)
    jobs = [(attempt, fragment, emoticons)
            for attempt in attempts for fragment, emoticons in VARIANTS]
    outputs = {}
    batches = {}
    for index, (attempt, fragment, emoticons) in enumerate(jobs):
        if {"title", "author", "copyright"} & set(attempt):
            continue
        batches.setdefault((attempt.get("dialect", "classic"), fragment, emoticons),
                           []).append(index)

    def convert_batch(key):
        name, fragment, emoticons = key
        articles = [jobs[index][0]["article"] for index in batches[key]]
        return key, convert_many(articles, fragment=fragment, emoticons=emoticons, dialect=name)

    batched = {member for members in batches.values() for member in members}
    single = [index for index in range(len(jobs)) if index not in batched]
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        for key, results in pool.map(convert_batch, list(batches)):
            outputs.update(zip(batches[key], results))
        outputs.update(zip(single, pool.map(lambda index: convert(*jobs[index]), single)))
    return [(*job, outputs[index]) for index, job in enumerate(jobs)]


def convert_many(articles, *, fragment=True, emoticons=False, safe=True, tool=None,
                 dialect="classic"):
    """The outputs of many articles (bytes each) through one converter process."""
    command = [tool or os.environ["ZEM_SAFE_CONVERT"], "--batch"] + DIALECT_OPTIONS[dialect]
    if fragment:
        command.append("--fragment")
    if emoticons:
        command.append("--emoticons")
    if not safe:
        command.append("--unsafe")
    data = b"".join(struct.pack("<I", len(article)) + article for article in articles)
    result = subprocess.run(command, input=data, capture_output=True, check=True)
    outputs = []
    at = 0
    while at < len(result.stdout):
        (length,) = struct.unpack_from("<I", result.stdout, at)
        outputs.append(result.stdout[at + 4:at + 4 + length])
        at += 4 + length
    if len(outputs) != len(articles):
        raise RuntimeError(f"{len(outputs)} outputs for {len(articles)} articles")
    return outputs
