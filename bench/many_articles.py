#!/usr/bin/env python3
"""A forum archive of many small posts: zem run once per article against one
zem over all of them, and one zem against copying the files, in one run.

Builds the release preset when needed, writes COUNT articles of about KIB KiB
(realistic forum posts from zem_corpus, each from a seed of its own) into a
scratch folder, and converts them all in these ways, each into a fresh
folder (made outside the timing, after which the machine's dirty pages
are written back, also outside it), interleaved over the rounds after one
untimed warm-up round:

    sequential   one zem process per article, one after another
                 (xargs -P 1 -I{} zem -o OUT/{}.html {}.txt)
    xargs -P N   the same with N processes at a time, N = the processors
    zem -j N     one process: zem -j N -o OUT post*.txt
    zem -j T     the same on T threads, for each T of --threads (1, 2, 4)
    copy -j T    zem_copy_files: the same files copied into a fresh folder on
                 T threads (open, read, create, write, close): the floor

It prints the medians' wall seconds, articles a second and the ratios, checks
that every form wrote the same pages, and holds the one-process form to its
bars: at least 20 times faster than the sequential processes, at least 4
times faster than xargs -P N, and on T threads at most 1.3 times the copy on
T threads (stretch: 1.1).

    python3 bench/many_articles.py                 # 10,000 articles of 4 KiB, 3 rounds
    python3 bench/many_articles.py --batch --runs 7          # only zem -j T against the copy
    python3 bench/many_articles.py --batch --processors 2    # the same pinned to 2 processors
    python3 bench/many_articles.py --batch --baseline OLD    # and another zem build alike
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
# zem -j T over the copy on T threads: the bar and the stretch.
COPY_BAR, COPY_STRETCH = 1.3, 1.1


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
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 2, 4],
                        help="the thread counts at which zem -j T is held to the copy")
    parser.add_argument("--batch", action="store_true",
                        help="only zem -j T against the copy (no process per article)")
    parser.add_argument("--processors", type=int,
                        help="pin the run to the first PROCESSORS processors it may use")
    parser.add_argument("--baseline", help="another zem build, timed as zem -j T alike")
    parser.add_argument("--keep", action="store_true", help="keep the articles and pages")
    parser.add_argument("--smoke", action="store_true",
                        help="200 articles, one round, no bars: proves that the harness runs")
    options = parser.parse_args()
    if options.smoke:
        options.count, options.runs = 200, 1
    if options.processors:
        allowed = sorted(os.sched_getaffinity(0))[:options.processors]
        os.sched_setaffinity(0, allowed)  # inherited by every command below
        options.jobs = min(options.jobs, len(allowed))
    if not options.zem or not options.tools:
        build_release()
    zem = os.path.abspath(options.zem or os.path.join(RELEASE, "site", "zem"))
    tools = os.path.abspath(options.tools or os.path.join(RELEASE, "bench"))
    corpus_tool = os.path.join(tools, "zem_corpus")
    copy_tool = os.path.join(tools, "zem_copy_files")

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
        commands = {}
        labels = {}
        if not options.batch:
            commands["sequential"] = ([*"xargs -P 1 -I{}".split(), zem, "-o", "{OUT}/{}.html",
                                       "{}.txt"], stem_list)
            commands["xargs"] = ([*f"xargs -P {options.jobs} -I{{}}".split(), zem, "-o",
                                  "{OUT}/{}.html", "{}.txt"], stem_list)
            commands["one"] = ([zem, "-j", str(options.jobs), "-o", "{OUT}", *names], None)
            labels.update({"sequential": "one zem per article, sequential",
                           "xargs": f"one zem per article, xargs -P {options.jobs}",
                           "one": f"one zem -j {options.jobs} -o DIR"})
        for threads in options.threads:
            commands[f"copy-{threads}"] = ([copy_tool, "-j", str(threads), "{OUT}", *names], None)
            commands[f"zem-{threads}"] = ([zem, "-j", str(threads), "-o", "{OUT}", *names], None)
            labels[f"copy-{threads}"] = f"copy the files, {threads} thread(s)"
            labels[f"zem-{threads}"] = f"zem -j {threads} -o DIR"
            if options.baseline:
                commands[f"base-{threads}"] = ([os.path.abspath(options.baseline), "-j",
                                                str(threads), "-o", "{OUT}", *names], None)
                labels[f"base-{threads}"] = f"baseline zem -j {threads} -o DIR"
        outputs = {form: os.path.join(scratch, "pages-" + form) for form in commands}
        samples = {form: [] for form in commands}
        for round_index in range(options.runs + 1):
            for form, (argv, stdin) in commands.items():
                fresh(outputs[form])
                # Every form starts with no page of the machine left to
                # write back: the kernel's writeback of earlier pages (the
                # forms before, and whatever else runs) would fall into
                # whichever form is being timed when a threshold is crossed.
                os.sync()
                seconds = timed([part.replace("{OUT}", outputs[form]) for part in argv],
                                articles, stdin)
                if round_index > 0:
                    samples[form].append(seconds)

        pages = [form for form in commands if not form.startswith("copy-")]
        for stem in stems:
            page = stem + ".html"
            for form in pages[1:]:
                if not filecmp.cmp(os.path.join(outputs[pages[0]], page),
                                   os.path.join(outputs[form], page), shallow=False):
                    sys.exit(f"{page}: {labels[form]} wrote another page than {labels[pages[0]]}")

        medians = {form: statistics.median(values) for form, values in samples.items()}
        print(f"\n{options.count} articles, {total / options.count / 1024:.2f} KiB on average "
              f"({total / (1 << 20):.1f} MiB), {len(os.sched_getaffinity(0))} processors, "
              f"medians of {options.runs} round(s)\n")
        failed = False
        verdicts = []
        if not options.batch:
            print("| form | seconds | articles/s | times the one-process form |")
            print("|---|---|---|---|")
            for form in ("sequential", "xargs", "one"):
                print(f"| {labels[form]} | {medians[form]:.3f} | "
                      f"{options.count / medians[form]:,.0f} "
                      f"| {medians[form] / medians['one']:.1f} |")
            print()
            for form, bar in BARS.items():
                ratio = medians[form] / medians["one"]
                failed = failed or ratio < bar
                verdicts.append(f"{'met' if ratio >= bar else 'NOT MET'}: the one-process form "
                                f"is {ratio:.1f} times faster than {labels[form]} (bar: {bar:g})")
        print("| threads | copy s | zem s | zem x copy |" +
              (" baseline s | baseline x copy | zem x baseline |" if options.baseline else ""))
        print("|---|---|---|---|" + ("---|---|---|" if options.baseline else ""))
        for threads in options.threads:
            copy, ours = medians[f"copy-{threads}"], medians[f"zem-{threads}"]
            row = f"| {threads} | {copy:.3f} | {ours:.3f} | {ours / copy:.2f} |"
            if options.baseline:
                base = medians[f"base-{threads}"]
                row += f" {base:.3f} | {base / copy:.2f} | {ours / base:.2f} |"
            print(row)
            ratio = ours / copy
            failed = failed or ratio > COPY_BAR
            verdicts.append(f"{'met' if ratio <= COPY_BAR else 'NOT MET'}: zem -j {threads} takes "
                            f"{ratio:.2f} times the copy on {threads} thread(s) (bar: "
                            f"{COPY_BAR:g}, stretch: {COPY_STRETCH:g}"
                            f"{', met' if ratio <= COPY_STRETCH else ''})")
        print()
        if options.smoke:
            print("smoke run: the harness works (figures of such a small run mean nothing)")
            return 0
        for verdict in verdicts:
            print(verdict)
        return 1 if failed else 0
    finally:
        if options.keep:
            print(f"kept in {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
