#!/usr/bin/env python3
"""Throughput of zem against copying its own page, in one run.

No converter can avoid reading the article and writing the page, so the
floor is `dd if=PAGE of=COPY bs=256K`: a copy in user space of the very page
zem writes (`cat` copies inside the kernel here, with copy_file_range, and is
no fair floor). Builds the release preset when needed, generates the corpora
(realistic, plain prose, tag-dense; 16, 64 and 256 MiB by default) into a
scratch folder and, for each corpus and emoticons on and off, runs rounds of
dd and zem in turn, after one round that warms the page cache and is not
counted: once into new files (removed before each command, outside the
timing) and once over the files the last round left (the file system then
flushes the replaced file, for zem and dd alike). It prints medians: zem's
MiB/s, the ratios of zem's time to the copy's, and zem's peak resident
memory (from the child's rusage, taken by the small launcher zem_measure).
Then one zem run on a 4 KiB article against a static program that does
nothing, started the same way. The corpora are deleted at the end unless
--keep.

    python3 bench/run.py                  # the full run, about two minutes
    python3 bench/run.py --sizes 16 --runs 3 --kinds realistic
    python3 bench/run.py --baseline OTHER/zem   # also the ratio to another build, same rounds
    python3 bench/run.py --text           # also the text output against the page, both modes
    python3 bench/run.py --smoke --zem PROGRAM --tools DIR   # CI: 1 MiB, proves it works
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RELEASE = os.path.join(ROOT, "build", "release")
MIB = 1 << 20

# The bars the program is held to. The copy of its own page moves with the
# machine's load (3.6 times on a quiet machine, 5.2 to 5.7 on busy pinned
# processors), so a large article is held to the build it was measured
# against in the same rounds (--baseline): medians of zem's time over the
# baseline's, each corpus with emoticons on and off. The copy's ratio is
# printed, and judged by no bar.
BASELINE_BARS = {"realistic": 0.77, "dense": 0.82, "plain": 0.87}
GROWTH_BAR = 4.2  # 256 MiB against 64 MiB, in time
ARTICLE_BAR = 1.5  # one zem run on a 4 KiB article against a static no-op
RSS_LIMIT_KIB = 4 * 1024


def build_release():
    for step in (["cmake", "--preset", "release"],
                 ["cmake", "--build", "--preset", "release", "-j8"]):
        subprocess.run(step, cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


def timed(measure, out, argv):
    """Runs argv through zem_measure, its output into `out`; gives (seconds, peak KiB)."""
    result = subprocess.run([measure, out, *argv], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{argv[0]} failed with status {result.returncode}: {result.stderr.strip()}")
    seconds, peak = result.stdout.split()
    return float(seconds), int(peak)


def remove(path):
    if os.path.exists(path):
        os.remove(path)


def write_job(path, article, page, emoticons):
    with open(path, "wb") as handle:
        lines = [article, page, "Benchmark", "", "y" if emoticons else "n", ""]
        handle.write(("\r\n".join(lines) + "\r\n").encode())


def option_argv(program, corpus, page, emoticons, extra):
    """The option mode's command for the corpus (the safe mode, its default)."""
    return [program, *extra, "--title=Benchmark", *(["--emoticons"] if emoticons else []),
            "-o", page, corpus]


def measure(tools, corpus, workdir, runs):
    """Medians of the rounds for one corpus, emoticons on and off."""
    size = os.path.getsize(corpus)
    result = {}
    for answer in ("on", "off"):
        job = os.path.join(workdir, f"job-{answer}.txt")
        page = os.path.join(workdir, f"page-{answer}.html")
        copy = os.path.join(workdir, f"copy-{answer}.html")
        write_job(job, corpus, page, answer == "on")
        programs = [("zem", [tools["zem"], job], page)] + (
            [("base", [tools["baseline"], job], page)] if tools.get("baseline") else [])
        if tools.get("option_mode"):
            programs = [(name, option_argv(argv[0], corpus, written, answer == "on",
                                           tools["zem_args"] if name == "zem" else []), written)
                        for name, argv, written in programs]
        if tools.get("text"):
            # The option mode's page and text of the same corpus, unsafe (as
            # the job file) and safe (its default): the text against the page.
            emoticons = ["--emoticons"] if answer == "on" else []
            for mode, flags in (("unsafe", ["--unsafe"]), ("safe", [])):
                for output, kind in (("page", []), ("text", ["--text"])):
                    written = os.path.join(workdir, f"{output}-{mode}-{answer}.out")
                    programs.append((f"{output}-{mode}", [tools["zem"], *flags, *kind, *emoticons,
                                                          "-o", written, corpus], written))
        samples = {f"{name}-{fresh}": [] for name in ["dd", *(p[0] for p in programs)]
                   for fresh in ("new", "old")}
        rss = []
        for round_index in range(runs + 1):
            for fresh in ("new", "old"):
                # New files: removed outside the timing, so that no command
                # pays for freeing the old file's pages.
                if fresh == "new":
                    remove(copy)
                seconds, _ = timed(tools["measure"], "-",
                                   ["dd", f"if={page}" if os.path.exists(page) else f"if={corpus}",
                                    f"of={copy}", "bs=256K", "status=none"])
                if round_index > 0:
                    samples[f"dd-{fresh}"].append(seconds)
                for name, argv, written in programs:
                    if fresh == "new":
                        remove(written)
                    seconds, peak = timed(tools["measure"], "-", argv)
                    if round_index > 0:
                        samples[f"{name}-{fresh}"].append(seconds)
                        if name == "zem":
                            rss.append(peak)
        for _, _, written in programs:
            remove(written)
        remove(copy)
        median = {key: statistics.median(values) for key, values in samples.items()}
        row = {"zem_mibs": size / MIB / median["zem-new"], "seconds": median["zem-new"],
               "ratio": median["zem-new"] / median["dd-new"],
               "ratio_old": median["zem-old"] / median["dd-old"], "rss_kib": max(rss)}
        if "base-new" in median:
            row["baseline"] = median["zem-new"] / median["base-new"]
        for mode in ("unsafe", "safe"):
            if f"text-{mode}-new" in median:
                row[f"text_{mode}"] = median[f"text-{mode}-new"] / median[f"page-{mode}-new"]
        result[answer] = row
    return result


def measure_article(tools, workdir, runs):
    """One zem run on a 4 KiB article against the static no-op, interleaved."""
    article = os.path.join(workdir, "article-4k.txt")
    subprocess.run([tools["corpus"], "realistic", f"{4 / 1024:g}", article], check=True)
    page = os.path.join(workdir, "article-4k.html")
    job = os.path.join(workdir, "job-4k.txt")
    write_job(job, article, page, True)
    samples = {"zem": [], "noop": []}
    for round_index in range(runs + 1):
        for name, argv in (("zem", [tools["zem"], job]), ("noop", [tools["noop"]])):
            remove(page)
            seconds, _ = timed(tools["measure"], "-", argv)
            if round_index > 0:
                samples[name].append(seconds)
    remove(page)
    return statistics.median(samples["zem"]), statistics.median(samples["noop"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", type=float, nargs="+", default=[16, 64, 256],
                        help="corpus sizes in MiB")
    parser.add_argument("--kinds", nargs="+", default=["realistic", "plain", "dense"])
    parser.add_argument("--runs", type=int, default=7, help="counted rounds per corpus")
    parser.add_argument("--dir", help="scratch folder for the corpora (default: a new one "
                        "under build/release)")
    parser.add_argument("--keep", action="store_true", help="keep the corpora")
    parser.add_argument("--zem", help="the zem program (default: the release build)")
    parser.add_argument("--tools", help="the folder holding zem_corpus, zem_measure and "
                        "zem_noop (default: the release build's bench folder)")
    parser.add_argument("--baseline", help="another zem program, run in the same rounds: "
                        "the table gains the ratio of zem's median time to its")
    parser.add_argument("--text", action="store_true",
                        help="also time the option mode's text output and its page, unsafe and "
                        "safe: the table gains the ratio of the text's median time to the page's")
    parser.add_argument("--option-mode", action="store_true",
                        help="time the option mode (the safe mode) instead of the job file")
    parser.add_argument("--zem-args", default="",
                        help="with --option-mode, options for zem only (not the baseline), "
                             "split at blanks: --zem-args=-W")
    parser.add_argument("--processor", type=int, default=-1,
                        help="the processor every timed command runs on (default: the last one "
                             "this run may use; -2 for none): on a shared virtual machine the "
                             "processors differ in speed from one moment to the next, and a "
                             "command that lands on a faster one than its baseline moves the "
                             "ratio by a quarter")
    parser.add_argument("--smoke", action="store_true",
                        help="1 MiB, one round, no bars: proves that the harness works")
    args = parser.parse_args()
    if args.smoke:
        args.sizes, args.runs = [1], 1

    if not (args.zem and args.tools):
        build_release()
    allowed = sorted(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else []
    if args.processor != -2 and allowed:
        chosen = allowed[-1] if args.processor == -1 else args.processor
        if chosen not in allowed:
            sys.exit(f"processor {chosen} is not one this run may use: {allowed}")
        os.sched_setaffinity(0, [chosen])  # inherited by every command below
    zem = os.path.abspath(args.zem or os.path.join(RELEASE, "site", "zem"))
    bench_dir = os.path.abspath(args.tools or os.path.join(RELEASE, "bench"))
    tools = {"zem": zem, "corpus": os.path.join(bench_dir, "zem_corpus"),
             "measure": os.path.join(bench_dir, "zem_measure"),
             "noop": os.path.join(bench_dir, "zem_noop"),
             "baseline": os.path.abspath(args.baseline) if args.baseline else None,
             "text": args.text,
             "option_mode": args.option_mode, "zem_args": args.zem_args.split()}

    if args.dir:
        os.makedirs(args.dir, exist_ok=True)
    parent = os.path.dirname(zem) if args.smoke else RELEASE
    workdir = os.path.abspath(args.dir or tempfile.mkdtemp(prefix="bench-", dir=parent))
    # Room for the largest corpus, its page, a copy of the page (each about
    # twice the corpus at most) and the corpora kept between sizes.
    needed = (max(args.sizes) * 5 + sum(args.sizes) * len(args.kinds)) * MIB
    if shutil.disk_usage(workdir).free < needed:
        sys.exit(f"not enough free space in {workdir}: {needed / MIB:.0f} MiB needed")

    print(f"zem {zem}")
    pinned = os.sched_getaffinity(0) if hasattr(os, "sched_getaffinity") else set()
    print(f"{os.cpu_count()} processors" +
          (f", every command on processor {min(pinned)}" if len(pinned) == 1 else "") +
          f"; medians of {args.runs} rounds after one warm-up round")
    print(f"{'corpus':<10} {'MiB':>6} {'emoticons':>9} {'zem MiB/s':>10} {'x copy':>7} "
          f"{'x copy, over':>12} {'peak RSS':>9}" + (f" {'x base':>7}" if args.baseline else "") +
          (f" {'text x page, unsafe':>19} {'safe':>5}" if args.text else ""))
    results = {}
    try:
        for kind in args.kinds:
            for size in args.sizes:
                corpus = os.path.join(workdir, f"{kind}-{size:g}.txt")
                if not os.path.exists(corpus):
                    subprocess.run([tools["corpus"], kind, f"{size:g}", corpus], check=True)
                result = measure(tools, corpus, workdir, args.runs)
                results[(kind, size)] = result
                if not args.keep:
                    remove(corpus)
                for answer in ("on", "off"):
                    row = result[answer]
                    print(f"{kind:<10} {size:>6g} {answer:>9} {row['zem_mibs']:>10.0f} "
                          f"{row['ratio']:>7.2f} {row['ratio_old']:>12.2f} "
                          f"{row['rss_kib'] / 1024:>7.2f} M" +
                          (f" {row['baseline']:>7.3f}" if "baseline" in row else "") +
                          (f" {row['text_unsafe']:>19.3f} {row['text_safe']:>5.3f}"
                           if "text_unsafe" in row else ""), flush=True)
        # The 4 KiB article's bar was set on the whole machine: its time is
        # mostly the start of a process, and pinned to one processor it came
        # out at 1.67 to 1.79 times the no-op against 1.46 unpinned in the same
        # quiet minutes (the kernel's share of a start, spread over the
        # processors otherwise, then waits on the one).
        if allowed:
            os.sched_setaffinity(0, allowed)
        article = measure_article(tools, workdir, 9 if args.smoke else 31)
        print(f"4 KiB article: zem {article[0] * 1000:.2f} ms, a static no-op "
              f"{article[1] * 1000:.2f} ms: {article[0] / article[1]:.2f} x")
    finally:
        if not args.keep and not args.dir:
            shutil.rmtree(workdir, ignore_errors=True)

    if args.smoke:
        return 0
    # The baseline's bars are the job file's, zem and the baseline run alike.
    same_work = not args.option_mode and not args.zem_args.split()
    return report_bars(results, args.sizes, article, same_work)


def report_bars(results, sizes, article, same_work=True):
    """Prints each bar that this run can judge, and whether it holds."""
    largest, failures = max(sizes), 0

    def verdict(ok, text):
        nonlocal failures
        failures += 0 if ok else 1
        print(f"{'ok  ' if ok else 'FAIL'} {text}")

    print()
    for kind, bar in BASELINE_BARS.items():
        if (kind, largest) not in results:
            continue
        for answer in ("on", "off"):
            row = results[(kind, largest)][answer]
            if "baseline" in row and same_work:
                verdict(row["baseline"] <= bar, f"{kind} {largest:g} MiB emoticons {answer}: "
                        f"{row['baseline']:.3f} x the baseline's time (bar {bar:g})")
    if not same_work:
        print("(the large-article bars are the job file's against a baseline build: this run "
              "times other work)")
    elif not any("baseline" in row for result in results.values() for row in result.values()):
        print("(the large-article bars are against a baseline build: give --baseline)")
    verdict(article[0] / article[1] <= ARTICLE_BAR, f"4 KiB article: "
            f"{article[0] / article[1]:.2f} x a static no-op (bar {ARTICLE_BAR:g})")
    for (kind, size), result in results.items():
        for answer in ("on", "off"):
            peak = result[answer]["rss_kib"]
            if peak > RSS_LIMIT_KIB:
                verdict(False, f"{kind} {size:g} MiB emoticons {answer}: peak RSS {peak} KiB")
    kinds = sorted({kind for kind, _ in results})
    for kind in kinds:
        small, big = results.get((kind, min(sizes))), results.get((kind, largest))
        if small and big and largest > min(sizes):
            grows = max(big[a]["rss_kib"] - small[a]["rss_kib"] for a in ("on", "off"))
            verdict(grows <= 128, f"{kind}: peak RSS at {largest:g} MiB is {grows:+d} KiB "
                    f"against {min(sizes):g} MiB")
        if (kind, 64) in results and (kind, 256) in results:
            for answer in ("on", "off"):
                growth = results[(kind, 256)][answer]["seconds"] / results[(kind, 64)][answer]["seconds"]
                verdict(growth <= GROWTH_BAR, f"{kind} emoticons {answer}: 256 MiB takes "
                        f"{growth:.2f} x the 64 MiB time (bar {GROWTH_BAR:g})")
    if all(results[(kind, size)][a]["rss_kib"] <= RSS_LIMIT_KIB
           for kind, size in results for a in ("on", "off")):
        print(f"ok   peak RSS at most {RSS_LIMIT_KIB // 1024} MiB on every corpus")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
