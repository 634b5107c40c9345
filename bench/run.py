#!/usr/bin/env python3
"""Throughput of zem against `cat IN > OUT` on the same files, in one run.

Builds the release preset when needed, generates the corpora (realistic,
plain prose, tag-dense; 16, 64 and 256 MiB by default) into a scratch folder,
converts each through a job file with emoticons on and off, and copies it with
cat, interleaved: every round runs cat and both conversions once, after one
round that warms the page cache and is not counted. It prints medians: zem's
and cat's MiB/s, the ratio of their times, and zem's peak resident memory
(from the child's rusage, taken by the small launcher zem_measure). The
corpora are deleted at the end unless --keep.

    python3 bench/run.py                  # the full run, about a minute and a half
    python3 bench/run.py --sizes 16 --runs 3 --kinds realistic
    python3 bench/run.py --baseline OTHER/zem   # also the ratio to another build, same rounds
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

# The bars the program is held to (ratios of medians against cat).
BARS = {("realistic", "on"): 2.0, ("plain", "on"): 1.5, ("plain", "off"): 1.5,
        ("dense", "on"): 4.0, ("dense", "off"): 4.0}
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


def measure(tools, corpus, workdir, runs):
    """Medians of the rounds for one corpus: cat and zem with emoticons on, off."""
    size = os.path.getsize(corpus)
    cat_out = os.path.join(workdir, "cat.out")
    jobs = {}
    for answer in ("on", "off"):
        job = os.path.join(workdir, f"job-{answer}.txt")
        page = os.path.join(workdir, f"page-{answer}.html")
        with open(job, "wb") as handle:
            lines = [corpus, page, "Benchmark", "", "y" if answer == "on" else "n", ""]
            handle.write(("\r\n".join(lines) + "\r\n").encode())
        jobs[answer] = (job, page)

    samples = {"cat": [], "on": [], "off": [], "base-on": [], "base-off": []}
    rss = {"on": [], "off": []}
    for round_index in range(runs + 1):
        # Removing the last round's outputs outside the timing spares each
        # command the cost of freeing the old file's pages.
        remove(cat_out)
        cat_time, _ = timed(tools["measure"], cat_out, ["cat", corpus])
        for answer, (job, page) in jobs.items():
            remove(page)
            zem_time, peak = timed(tools["measure"], "-", [tools["zem"], job])
            if round_index > 0:
                samples[answer].append(zem_time)
                rss[answer].append(peak)
            if tools.get("baseline"):
                remove(page)
                base_time, _ = timed(tools["measure"], "-", [tools["baseline"], job])
                if round_index > 0:
                    samples["base-" + answer].append(base_time)
        if round_index > 0:
            samples["cat"].append(cat_time)
    for path in [cat_out] + [page for _, page in jobs.values()]:
        remove(path)
    cat = statistics.median(samples["cat"])
    result = {}
    for answer in ("on", "off"):
        zem_time = statistics.median(samples[answer])
        result[answer] = {
            "zem_mibs": size / MIB / zem_time, "cat_mibs": size / MIB / cat,
            "ratio": zem_time / cat, "seconds": zem_time, "rss_kib": max(rss[answer]),
        }
        if samples["base-" + answer]:
            result[answer]["baseline"] = zem_time / statistics.median(samples["base-" + answer])
    return result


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
    parser.add_argument("--tools", help="the folder holding zem_corpus and zem_measure "
                        "(default: the release build's bench folder)")
    parser.add_argument("--baseline", help="another zem program, run in the same rounds: "
                        "the table gains the ratio of zem's median time to its")
    parser.add_argument("--smoke", action="store_true",
                        help="1 MiB, one round, no bars: proves that the harness works")
    args = parser.parse_args()
    if args.smoke:
        args.sizes, args.runs = [1], 1

    if not (args.zem and args.tools):
        build_release()
    zem = os.path.abspath(args.zem or os.path.join(RELEASE, "site", "zem"))
    bench_dir = os.path.abspath(args.tools or os.path.join(RELEASE, "bench"))
    tools = {"zem": zem, "corpus": os.path.join(bench_dir, "zem_corpus"),
             "measure": os.path.join(bench_dir, "zem_measure"),
             "baseline": os.path.abspath(args.baseline) if args.baseline else None}

    if args.dir:
        os.makedirs(args.dir, exist_ok=True)
    parent = os.path.dirname(zem) if args.smoke else RELEASE
    workdir = os.path.abspath(args.dir or tempfile.mkdtemp(prefix="bench-", dir=parent))
    # Room for the largest corpus, its copy and two pages of about twice its size.
    needed = (max(args.sizes) * 6 + sum(args.sizes) * len(args.kinds)) * MIB
    if shutil.disk_usage(workdir).free < needed:
        sys.exit(f"not enough free space in {workdir}: {needed / MIB:.0f} MiB needed")

    print(f"zem {zem}")
    print(f"{os.cpu_count()} processors; medians of {args.runs} rounds after one warm-up round")
    print(f"{'corpus':<10} {'MiB':>6} {'emoticons':>9} {'zem MiB/s':>10} {'cat MiB/s':>10} "
          f"{'zem/cat':>8} {'peak RSS':>9}" + (f" {'zem/base':>9}" if args.baseline else ""))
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
                          f"{row['cat_mibs']:>10.0f} {row['ratio']:>8.2f} "
                          f"{row['rss_kib'] / 1024:>7.2f} M" +
                          (f" {row['baseline']:>9.3f}" if "baseline" in row else ""), flush=True)
    finally:
        if not args.keep and not args.dir:
            shutil.rmtree(workdir, ignore_errors=True)

    if args.smoke:
        return 0
    return report_bars(results, args.sizes)


def report_bars(results, sizes):
    """Prints each bar that this run can judge, and whether it holds."""
    largest, failures = max(sizes), 0

    def verdict(ok, text):
        nonlocal failures
        failures += 0 if ok else 1
        print(f"{'ok  ' if ok else 'FAIL'} {text}")

    print()
    for (kind, answer), bar in BARS.items():
        if (kind, largest) in results:
            ratio = results[(kind, largest)][answer]["ratio"]
            verdict(ratio <= bar, f"{kind} {largest:g} MiB emoticons {answer}: "
                    f"{ratio:.2f} x cat (bar {bar:g})")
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
                verdict(3.6 <= growth <= 4.4, f"{kind} emoticons {answer}: 256 MiB takes "
                        f"{growth:.2f} x the 64 MiB time (3.6 to 4.4)")
    if all(results[(kind, size)][a]["rss_kib"] <= RSS_LIMIT_KIB
           for kind, size in results for a in ("on", "off")):
        print(f"ok   peak RSS at most {RSS_LIMIT_KIB // 1024} MiB on every corpus")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
