#!/usr/bin/env python3
"""Benchmark runner: builds an optimised kelvane and times it on bench/*.in.

    python3 bench/run.py                  # build bench/build, run every netlist
    python3 bench/run.py --compare        # ... and the straightforward build, side by side
    python3 bench/run.py --baseline PATH  # ... and the kelvane binary at PATH
    python3 bench/run.py rc_ladder grid   # only netlists whose name contains a word
    python3 bench/run.py --split          # also time it with trace bit 512: no term stored or printed

Per netlist and binary it prints the median wall time and CPU time of the
whole process over several runs (stdout to /dev/null), the raw i-trees and
qualified common trees (summed over formulas), trees per second (raw i-trees
/ median time), the distinct stored terms (summed toterms of the formula
records), the peak resident memory and that memory per distinct term, the
printed term lines and the CPU time per printed term; for the binary built
here also what the direct common-tree search did per tree it met
(bench/search_stats.cpp).

The counts come from one extra check run per binary, made first and not
timed into the median: the netlist with "t 68" added before its end entry
(bit 64 prints the tree counts of every formula, bit 4 the squeeze trace
with toterms). When two binaries are compared, their check-run outputs are
compared too, with the elapsed time and the 0x addresses masked as the
golden tests mask them, and so are digests of their outputs without any
trace bit (the runs that are timed), so a faster binary is also shown to
print the same bytes, trace lines included.

Every netlist in bench/ ends each of its netlists with a line that holds
only "end"; the check run inserts its t entry before those lines.

Standard library only; the times and the peak memory are taken by a small
helper, bench/measure.cpp, compiled into the build directory, so that the
runner's own memory does not count in the child's peak (a forked child
starts with its parent's figure) and the time is that of the process alone.
"""

import argparse
import hashlib
import itertools
import os
import re
import shutil
import statistics
import subprocess
import sys

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO_DIR = os.path.dirname(BENCH_DIR)

# The straightforward implementation, as committed before any optimisation:
# the reference of --compare.
STRAIGHTFORWARD_COMMIT = "076a0a3dec0cedd8f5779bb070a38414cfe280d8"

CHECK_TRACE = 68  # PRINT_STATS (64) + PRINT_TRACE (4)
ENUM_ONLY_TRACE = 512  # DEBUG_512: no term is stored, no result printed


def log(msg):
    print(msg, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- building

def cmake_build(source_dir, build_dir, jobs, targets=("kelvane",)):
    """Configures and builds a Release kelvane without tests (and any other
    targets asked for); returns the path of kelvane."""
    subprocess.run(["cmake", "-S", source_dir, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DKELVANE_TESTS=OFF", "-DKELVANE_ASSERTIONS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j%d" % jobs, "--target"] + list(targets), check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "kelvane")


def build_commit(commit, work_dir, jobs):
    """Builds kelvane as of a git commit into work_dir/<hash>, once per commit.

    The sources are exported with git archive (read-only for the repository).
    """
    full = subprocess.run(["git", "-C", REPO_DIR, "rev-parse", "--verify", commit + "^{commit}"], check=True,
                          capture_output=True, text=True).stdout.strip()
    root = os.path.join(work_dir, full[:12])
    binary = os.path.join(root, "build", "kelvane")
    if os.path.exists(binary):
        return binary, full
    src = os.path.join(root, "src")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(src)
    log("exporting %s into %s" % (full[:12], src))
    archive = subprocess.Popen(["git", "-C", REPO_DIR, "archive", "--format=tar", full], stdout=subprocess.PIPE)
    subprocess.run(["tar", "-x", "-C", src], stdin=archive.stdout, check=True)
    archive.stdout.close()
    if archive.wait() != 0:
        raise SystemExit("git archive %s failed" % full)
    log("building %s" % full[:12])
    return cmake_build(src, os.path.join(root, "build"), jobs), full


# ---------------------------------------------------------------- running

class Run:
    def __init__(self, seconds, maxrss_kb, timed_out, status, cpu):
        self.seconds = seconds
        self.maxrss_kb = maxrss_kb
        self.timed_out = timed_out
        self.status = status
        self.cpu = cpu


def build_measure(build_dir):
    """Compiles the timing helper bench/measure.cpp with the build's compiler."""
    compiler = "c++"
    cache = os.path.join(build_dir, "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache) as f:
            m = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.+)$", f.read(), re.M)
            if m:
                compiler = m.group(1).strip()
    source = os.path.join(BENCH_DIR, "measure.cpp")
    helper = os.path.join(build_dir, "measure")
    if not os.path.exists(helper) or os.path.getmtime(helper) < os.path.getmtime(source):
        subprocess.run([compiler, "-O2", "-Wall", "-Wextra", "-o", helper, source], check=True)
    return helper


MEASURE = None  # path of the timing helper
SEARCH_STATS = None  # path of the search-count tool of the binary built here, if any


def run_once(binary, input_path, output_path, timeout):
    """One whole process, timed by the helper: wall time, peak RSS, status."""
    out = subprocess.run([MEASURE, "%g" % timeout, input_path, output_path, binary], check=True,
                         capture_output=True, text=True).stdout.split()
    return Run(float(out[0]), int(out[1]), out[3] == "1", int(out[2]), float(out[4]) if len(out) > 4 else None)


def with_trace(text, bits):
    """The netlist with "t BITS" before every line that holds only an end entry."""
    return re.sub(r"(?m)^([ \t]*)(end|e)[ \t]*$", lambda m: "%st %d\n%s%s" % (m.group(1), bits, m.group(1),
                                                                         m.group(2)), text)


TERM_LINE = re.compile(r"^ {9}-?[0-9]")  # a term of a printed polynomial


def parse_check_output(path):
    """Sums the raw i-trees, qualified trees and toterms of a check run, and
    counts the term lines of the printed results."""
    raw = qualified = terms = printed = 0
    before_reclaim = False
    with open(path, "r", errors="replace") as f:
        for line in f:
            if TERM_LINE.match(line):
                printed += 1
            elif line.startswith("raw i-trees  evaluated:"):
                raw += int(line.split(":")[1])
            elif line.startswith("qualified common trees:"):
                qualified += int(line.split(":")[1])
            elif line.startswith("before reclaim"):
                before_reclaim = True
            elif before_reclaim and line.startswith("*ptermlist="):
                terms += int(re.search(r"toterms=\s*(-?\d+)", line).group(1))
                before_reclaim = False
    return raw, qualified, terms, printed


MASKS = [(re.compile(rb"\{elapsed time: [0-9-]*/"), b"{elapsed time: N/"),
         (re.compile(rb"0x[0-9a-fA-F]+"), b"0xADDR")]


def masked_lines(path):
    with open(path, "rb") as f:
        for line in f:
            for pattern, repl in MASKS:
                line = pattern.sub(repl, line)
            yield line


def result_digest(binary, netlist, timeout):
    """A digest of what the binary prints for the netlist as it stands (no
    trace bit: the run the timings are made of, where a build may take other
    paths than under the check run's trace), masked as above; None on a
    timeout or failure."""
    digest = hashlib.sha256()
    with open(netlist, "rb") as f:
        proc = subprocess.Popen([binary], stdin=f, stdout=subprocess.PIPE)
        try:
            for line in proc.stdout:
                for pattern, repl in MASKS:
                    line = pattern.sub(repl, line)
                digest.update(line)
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            return None
    return digest.hexdigest() if proc.returncode == 0 else None


def same_output(a, b):
    """Whether two outputs are equal once masked, read line by line (some
    outputs are gigabytes)."""
    sentinel = object()
    for x, y in itertools.zip_longest(masked_lines(a), masked_lines(b), fillvalue=sentinel):
        if x != y:
            return False
    return True


class Result:
    """The measurements of one binary on one netlist."""

    def __init__(self):
        self.times = []
        self.cpu_times = []
        self.enum_times = []
        self.maxrss_kb = 0
        self.raw = self.qualified = self.terms = self.printed = None
        self.search = None  # the direct search's counts (search_stats), for the binary built here
        self.digest = None  # digest of the untraced output, when binaries are compared
        self.timed_out = False
        self.failed = None
        self.check_output = None
        self.checked = False  # the check run completed
        self.runs = 0  # timed runs to make

    def median(self):
        return statistics.median(self.times) if self.times else None

    def cpu_median(self):
        return statistics.median(self.cpu_times) if self.cpu_times else None

    def enum_median(self):
        return statistics.median(self.enum_times) if self.enum_times else None


def check(binary, tag, name, netlist, out_dir, args):
    """The check run of one binary: tree and term counts, and its output."""
    res = Result()
    check_in = os.path.join(out_dir, "%s.check.in" % name)
    with open(netlist) as f, open(check_in, "w") as g:
        g.write(with_trace(f.read(), CHECK_TRACE))
    res.check_output = os.path.join(out_dir, "%s.%s.out" % (name, tag))
    run = run_once(binary, check_in, res.check_output, args.timeout)
    if run.timed_out:
        # At least the tree counts: the enumeration without storing terms or
        # printing results (bits 512 and 64) is often far quicker.
        res.timed_out = True
        count_in = os.path.join(out_dir, "%s.count.in" % name)
        count_out = os.path.join(out_dir, "%s.%s.count.out" % (name, tag))
        with open(netlist) as f, open(count_in, "w") as g:
            g.write(with_trace(f.read(), ENUM_ONLY_TRACE | 64))
        r = run_once(binary, count_in, count_out, args.timeout)
        if not r.timed_out and r.status == 0:
            res.raw, res.qualified, _, _ = parse_check_output(count_out)
            if args.split:
                res.enum_times.append(r.seconds)
        return res
    if run.status != 0:
        res.failed = "exit status %d" % run.status
        return res
    res.raw, res.qualified, res.terms, res.printed = parse_check_output(res.check_output)
    res.checked = True
    if args.compared:
        res.digest = result_digest(binary, netlist, args.timeout)
    # Fewer runs for the slow ones, so that the whole bench stays short.
    res.runs = args.runs
    if run.seconds > 10:
        res.runs = 1
    elif run.seconds > 1:
        res.runs = min(args.runs, 3)
    return res


def search_counts(tool, netlist, timeout):
    """What the direct search does on a netlist: the counts search_stats
    prints (bench/search_stats.cpp), as a dict, or None."""
    try:
        out = subprocess.run([tool, "auto", netlist], capture_output=True, text=True, timeout=timeout).stdout
    except subprocess.TimeoutExpired:
        return None
    counts = {}
    for key, value in re.findall(r"(\w+)=([\d./]+)", out):
        if "/" in value:
            failed, tried = value.split("/")
            counts[key + "_failed"], counts[key] = int(failed), int(tried)
        elif key != "seconds":
            counts[key] = int(value)
    return counts or None


def measure(binaries, name, netlist, out_dir, args):
    """Check runs, then the timed runs of all binaries taken in turn, so that
    a change of the machine's load during the netlist hits them alike."""
    results = []
    for i, (tag, path) in enumerate(binaries):
        log("%-26s %s" % (name, tag))
        results.append(check(path, "b%d" % i, name, netlist, out_dir, args))
    if SEARCH_STATS and results[0].checked:
        results[0].search = search_counts(SEARCH_STATS, netlist, args.timeout)
    enum_in = os.path.join(out_dir, "%s.enum.in" % name)
    with open(netlist) as f, open(enum_in, "w") as g:
        # Bit 512: the term store keeps nothing and no result is printed, so
        # what is left is mostly the enumeration, the qualification and the sign.
        g.write(with_trace(f.read(), ENUM_ONLY_TRACE))
    for k in range(max(r.runs for r in results)):
        for (tag, path), res in zip(binaries, results):
            if not res.checked or res.timed_out or k >= res.runs:
                continue
            r = run_once(path, netlist, os.devnull, args.timeout)
            if r.timed_out:
                res.timed_out = True
                continue
            res.times.append(r.seconds)
            if r.cpu is not None:
                res.cpu_times.append(r.cpu)
            res.maxrss_kb = max(res.maxrss_kb, r.maxrss_kb)
            if args.split:
                r = run_once(path, enum_in, os.devnull, args.timeout)
                if not r.timed_out:
                    res.enum_times.append(r.seconds)
    return results


def floor_time(binary, args):
    """Median wall time of a run on empty input: start, banner, exit."""
    return statistics.median(run_once(binary, os.devnull, os.devnull, args.timeout).seconds for _ in range(11))


# ---------------------------------------------------------------- report

def fmt_time(s):
    if s is None:
        return "-"
    if s < 1:
        return "%.2f ms" % (s * 1e3)
    return "%.3f s" % s


def fmt_count(n):
    return "-" if n is None else "{:,}".format(n)


def fmt_rate(n, s):
    if n is None or s is None or s <= 0:
        return "-"
    rate = n / s
    if rate >= 1e6:
        return "%.2f M/s" % (rate / 1e6)
    if rate >= 1e3:
        return "%.1f k/s" % (rate / 1e3)
    return "%.0f /s" % rate


def fmt_mem(kb):
    return "-" if not kb else "%.1f MB" % (kb / 1024)


def fmt_time_per(seconds, count):
    if seconds is None or not count:
        return "-"
    each = seconds / count
    if each < 1e-6:
        return "%.0f ns" % (each * 1e9)
    if each < 1e-3:
        return "%.2f us" % (each * 1e6)
    return "%.2f ms" % (each * 1e3)


def fmt_search(counts):
    """steps/tree, failed/tree and pair refusals/tree of the direct search."""
    if not counts or not counts.get("trees"):
        return ["-", "-", "-"]
    trees = counts["trees"]
    steps = counts["include"] + counts["exclude"]
    failed = counts["include_failed"] + counts["exclude_failed"]
    return ["%.2f" % (steps / trees), "%.2f" % (failed / trees), "%.2f" % (counts["pairs_failed"] / trees)]


def fmt_per_term(kb, terms):
    if not kb or not terms:
        return "-"
    return "%.0f B" % (kb * 1024 / terms)


def status_of(res, timeout):
    if res.failed:
        return res.failed
    if res.timed_out:
        return "timeout >%gs" % timeout
    return ""


def print_table(header, rows):
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    line = lambda r: "  ".join(str(c).rjust(w) if i else str(c).ljust(w) for i, (c, w) in enumerate(zip(r, widths)))
    print(line(header))
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print(line(r).rstrip())


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("filters", nargs="*", help="run only netlists whose file name contains one of these words")
    ap.add_argument("--build-dir", default=os.path.join(BENCH_DIR, "build"),
                    help="build directory of the measured binary (default bench/build)")
    ap.add_argument("--binary", help="measure this kelvane instead of building one")
    ap.add_argument("--baseline", help="compare with the kelvane binary at this path")
    ap.add_argument("--baseline-commit", help="compare with kelvane built from this git commit")
    ap.add_argument("--compare", action="store_true",
                    help="compare with the straightforward implementation (commit %s)" % STRAIGHTFORWARD_COMMIT[:12])
    ap.add_argument("--baseline-dir", default=os.path.join(BENCH_DIR, "build-baseline"),
                    help="where --compare and --baseline-commit build (default bench/build-baseline)")
    ap.add_argument("--runs", type=int, default=5, help="timed runs per netlist (default 5; 3 over 1 s, 1 over 10 s)")
    ap.add_argument("--timeout", type=float, default=60.0, help="seconds before a run is abandoned (default 60)")
    ap.add_argument("--split", action="store_true",
                    help="also time every netlist with trace bit 512 added (no term stored, no result printed)")
    ap.add_argument("--jobs", type=int, default=1, help="parallel build jobs (default 1)")
    args = ap.parse_args()

    if args.binary:
        binary = os.path.abspath(args.binary)
        label = "binary"
    else:
        log("building %s" % args.build_dir)
        binary = cmake_build(REPO_DIR, args.build_dir, args.jobs, ("kelvane", "search_stats"))
        label = "current"
        global SEARCH_STATS
        SEARCH_STATS = os.path.join(args.build_dir, "search_stats")
    binaries = [(label, binary)]
    if args.compare and not args.baseline_commit:
        args.baseline_commit = STRAIGHTFORWARD_COMMIT
    if args.baseline:
        binaries.append(("baseline", os.path.abspath(args.baseline)))
    elif args.baseline_commit:
        base, full = build_commit(args.baseline_commit, args.baseline_dir, args.jobs)
        binaries.append(("base " + full[:7], base))

    args.compared = len(binaries) > 1
    netlists = sorted(f for f in os.listdir(BENCH_DIR) if f.endswith(".in"))
    if args.filters:
        netlists = [f for f in netlists if any(w in f for w in args.filters)]
    if not netlists:
        raise SystemExit("no netlist matches")

    global MEASURE
    os.makedirs(args.build_dir, exist_ok=True)
    MEASURE = build_measure(args.build_dir)
    out_dir = os.path.join(args.build_dir, "bench-out")
    os.makedirs(out_dir, exist_ok=True)

    floors = []
    for tag, path in binaries:
        floors.append(floor_time(path, args))
        print("%-14s %s" % (tag + ":", path))
        print("%-14s %s on empty input" % ("", fmt_time(floors[-1])))
    true = shutil.which("true") or "/bin/true"
    print("%-14s %s (process start and exit on this machine)" % ("/bin/true:", fmt_time(floor_time(true, args))))
    print()

    results = {}
    for f in netlists:
        name = f[:-3]
        for i, res in enumerate(measure(binaries, name, os.path.join(BENCH_DIR, f), out_dir, args)):
            results[(name, i)] = res

    header = ["netlist", "binary", "median", "cpu", "net", "runs", "raw i-trees", "qualified", "trees/s", "terms", "peak mem",
              "mem/term", "printed", "per term", "steps/tree", "failed", "pair refused"]
    if args.split:
        header += ["enum only", "enum trees/s"]
    header.append("note")
    rows = []
    for f in netlists:
        name = f[:-3]
        first = results[(name, 0)]
        for i, (tag, _) in enumerate(binaries):
            res = results[(name, i)]
            # A binary that timed out gets its rate from the other one's counts.
            raw = res.raw if res.raw is not None else first.raw
            terms = res.terms if res.terms is not None else first.terms
            note = status_of(res, args.timeout)
            if i > 0:
                if res.checked and first.checked:
                    same = same_output(res.check_output, first.check_output)
                    same = same and res.digest is not None and res.digest == first.digest
                    note = note or ("same output" if same else "OUTPUT DIFFERS")
                m0, m1 = first.median(), res.median()
                if m0 and m1:
                    note += ("; " if note else "") + "speed-up %.1fx" % (m1 / m0)
                    c0, c1 = first.cpu_median(), res.cpu_median()
                    if c0 and c1:
                        note += " (cpu %.1fx)" % (c1 / c0)
                elif m0 and res.timed_out:
                    note += "; speed-up >%.0fx" % (args.timeout / m0)
            net = res.median() - floors[i] if res.median() is not None else None
            row = [name if i == 0 else "", tag, fmt_time(res.median()), fmt_time(res.cpu_median()), fmt_time(net),
                   len(res.times), fmt_count(res.raw),
                   fmt_count(res.qualified), fmt_rate(raw, res.median()), fmt_count(res.terms),
                   fmt_mem(res.maxrss_kb), fmt_per_term(res.maxrss_kb, terms)]
            printed = res.printed if res.printed is not None else first.printed
            row += [fmt_count(printed), fmt_time_per(res.cpu_median() or res.median(), printed)] + fmt_search(res.search)
            if args.split:
                row += [fmt_time(res.enum_median()), fmt_rate(raw, res.enum_median())]
            rows.append(row + [note])
    print_table(header, rows)
    print()
    print("median: wall time of the whole process, stdout to /dev/null; cpu: median user and system time of the")
    print("process (what a shared machine disturbs least); net: median less the same binary's time")
    print("on empty input; trees/s: raw i-trees / median;")
    print("terms: distinct terms stored over all formulas (toterms); mem/term: peak resident memory / terms;")
    print("printed: term lines of the printed results; per term: cpu / printed.")
    print("steps/tree: the direct search's exchange tests (edge decisions that can fail) per common tree it")
    print("found; failed: those refused, per tree; pair refused: edges that close no loop but begin no pair")
    print("completing a tree, two edges before the end, per tree (settled by a table, not a test of their own).")
    print("Raw i-trees / qualified is the same figure for Minty's search (the check run's trace shows Minty's).")
    if args.split:
        print("enum only: median wall time with trace bit %d added (no term stored, no result printed)."
              % ENUM_ONLY_TRACE)
    print("check-run outputs (t %d added) are in %s" % (CHECK_TRACE, out_dir))


if __name__ == "__main__":
    main()
