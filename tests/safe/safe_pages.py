"""Converting the injection corpus with zem_safe_convert: shared by the
tokenizer test and the browser test."""

import concurrent.futures
import os
import struct
import subprocess

import injections

TOOL = os.environ.get("ZEM_SAFE_CONVERT", "")

# The four outputs of each attempt: page and fragment, emoticons on and off.
VARIANTS = [(fragment, emoticons) for fragment in (False, True) for emoticons in (True, False)]


def convert(attempt, fragment, emoticons, safe=True):
    """The page (or fragment) for one attempt, as bytes."""
    command = [TOOL]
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


def converted_corpus():
    """(attempt, fragment, emoticons, output) for every attempt of the
    corpus in every variant, in the corpus's order."""
    attempts = injections.load()
    jobs = [(attempt, fragment, emoticons)
            for attempt in attempts for fragment, emoticons in VARIANTS]
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        outputs = list(pool.map(lambda job: convert(*job), jobs))
    return [(*job, output) for job, output in zip(jobs, outputs)]


def convert_many(articles, *, fragment=True, emoticons=False, safe=True, tool=None):
    """The outputs of many articles (bytes each) through one converter process."""
    command = [tool or os.environ["ZEM_SAFE_CONVERT"], "--batch"]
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
