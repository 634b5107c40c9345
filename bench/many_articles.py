#!/usr/bin/env python3
"""A forum archive of many small posts: zem run once per article against one
zem over all of them, in one run.

Builds the release preset when needed, writes COUNT articles of about KIB KiB
(realistic forum posts from zem_corpus, each from a seed of its own) into a
scratch folder, and converts them all in three ways, each into a fresh
folder, interleaved over the rounds after one untimed warm-up round:

    sequential   one zem process per article, one after another
                 (xargs -P 1 -I{} zem -o OUT/{}.html {}.txt)
    xargs -P N   the same with N processes at a time, N = the processors
    zem -j N     one process: zem -j N -o OUT post*.txt

It prints the medians' wall seconds, articles a second and the ratios, checks
that the three forms wrote the same pages, and holds the one-process form to
its bars: at least 20 times faster than the sequential processes and at
least 4 times faster than xargs -P N.

    python3 bench/many_articles.py                 # 10,000 articles of 4 KiB, 3 rounds
    python3 bench/many_articles.py --count 2000 --runs 1
    python3 bench/many_articles.py --smoke --zem PROGRAM --tools DIR   # CI: proves it works
"""

import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RELEASE = os.path.join(ROOT, "build", "release")
BARS = {"sequential": 20.0, "xargs": 4.0}


def build_release():
    for step in (["cmake", "--preset", "release"],
                 ["cmake", "--build", "--preset", "release", "-j8"]):
        subprocess.run(step, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


def processors():
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()


def timed(argv, cwd, stdin=None):
    start = time.monotonic()
    result = subprocess.run(argv, cwd=cwd, input=stdin, capture_output=True)
    seconds = time.monotonic() - start
    if result.returncode != 0:
        sys.exit(f"{argv[0]} failed with status {result.returncode}: "
                 f"{result.stderr.decode(errors='replace').strip()[:500]}")
    return seconds


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--kib", type=float, default=4)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=processors())
    parser.add_argument("--zem", help="the zem program (default: the release build's)")
    parser.add_argument("--tools", help="the folder of zem_corpus (default: the release build's)")
    parser.add_argument("--keep", action="store_true", help="keep the articles and pages")
    parser.add_argument("--smoke", action="store_true",
                        help="200 articles, one round, no bars: proves that the harness runs")
    options = parser.parse_args()
    if options.smoke:
        options.count, options.runs = 200, 1
    if not options.zem or not options.tools:
        build_release()
    zem = os.path.abspath(options.zem or os.path.join(RELEASE, "site", "zem"))
    corpus_tool = os.path.join(os.path.abspath(options.tools or os.path.join(RELEASE, "bench")),
                               "zem_corpus")

    scratch = tempfile.mkdtemp(prefix="zem-many-", dir=RELEASE if os.path.isdir(RELEASE) else None)
    try:
        articles = os.path.join(scratch, "articles")
        os.mkdir(articles)
        subprocess.run([corpus_tool, "realistic", "--articles", str(options.count),
                        str(options.kib), articles], check=True)
        stems = sorted(name[:-4] for name in os.listdir(articles))
        names = [stem + ".txt" for stem in stems]
        total = sum(os.path.getsize(os.path.join(articles, name)) for name in names)
        stem_list = ("\n".join(stems) + "\n").encode()
        outputs = {form: os.path.join(scratch, "pages-" + form)
                   for form in ("sequential", "xargs", "one")}
        commands = {
            "sequential": ([*"xargs -P 1 -I{}".split(), zem, "-o", outputs["sequential"] + "/{}.html",
                            "{}.txt"], stem_list),
            "xargs": ([*f"xargs -P {options.jobs} -I{{}}".split(), zem, "-o",
                       outputs["xargs"] + "/{}.html", "{}.txt"], stem_list),
            "one": ([zem, "-j", str(options.jobs), "-o", outputs["one"], *names], None),
        }
        samples = {form: [] for form in commands}
        for round_index in range(options.runs + 1):
            for form, (argv, stdin) in commands.items():
                fresh(outputs[form])
                seconds = timed(argv, articles, stdin)
                if round_index > 0:
                    samples[form].append(seconds)

        for stem in stems:
            page = stem + ".html"
            for form in ("sequential", "xargs"):
                if not filecmp.cmp(os.path.join(outputs["one"], page),
                                   os.path.join(outputs[form], page), shallow=False):
                    sys.exit(f"{page}: the {form} form wrote another page than zem -j")

        medians = {form: statistics.median(values) for form, values in samples.items()}
        labels = {"sequential": "one zem per article, sequential",
                  "xargs": f"one zem per article, xargs -P {options.jobs}",
                  "one": f"one zem -j {options.jobs} -o DIR"}
        print(f"\n{options.count} articles, {total / options.count / 1024:.2f} KiB on average "
              f"({total / (1 << 20):.1f} MiB), {options.jobs} processors, "
              f"medians of {options.runs} round(s)\n")
        print("| form | seconds | articles/s | times the one-process form |")
        print("|---|---|---|---|")
        for form in ("sequential", "xargs", "one"):
            print(f"| {labels[form]} | {medians[form]:.3f} | {options.count / medians[form]:,.0f} "
                  f"| {medians[form] / medians['one']:.1f} |")
        print()
        if options.smoke:
            print("smoke run: the harness works (figures of such a small run mean nothing)")
            return 0
        failed = False
        for form, bar in BARS.items():
            ratio = medians[form] / medians["one"]
            met = ratio >= bar
            failed = failed or not met
            print(f"{'met' if met else 'NOT MET'}: the one-process form is {ratio:.1f} times "
                  f"faster than {labels[form]} (bar: {bar:g})")
        return 1 if failed else 0
    finally:
        if options.keep:
            print(f"kept in {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
