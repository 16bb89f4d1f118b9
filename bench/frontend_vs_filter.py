#!/usr/bin/env python3
"""The front end against the filter: for each netlist, whole processes of
`kelvane <FILE` (the filter), `kelvane FILE` (the front end, text) and
`kelvane --format json FILE`, taken in turn in every round so that a change
of a shared machine's load hits them alike. Prints the median wall and CPU
(user + system) time of each, the front end's ratios to the filter, and the
peak resident memory of each (the largest over the runs).

    python3 bench/frontend_vs_filter.py build-report/kelvane
    python3 bench/frontend_vs_filter.py --runs 9 build-report/kelvane bench/rc_ladder_16_z21.in

Without netlists: the RC ladders with z21 of 10, 14 and 16 sections. Each
run is spawned without a shell, standard output to /dev/null; the memory
is the process's own maximum resident set, as /usr/bin/time -f %M gives it.
"""
import argparse
import os
import statistics
import tempfile

from paired import spawn

HERE = os.path.dirname(os.path.abspath(__file__))
LADDERS = ["rc_ladder_10_z21.in", "rc_ladder_14_z21.in", "rc_ladder_16_z21.in"]
TIME = "/usr/bin/time"


def run_once(argv, stdin_path, report):
    """Wall and CPU seconds and peak resident KiB of one whole process. The
    process runs under /usr/bin/time, which writes its peak memory to
    `report`: a process spawned by this script would start with the
    script's own peak figure."""
    cpu, wall = spawn([TIME, "-o", report, "-f", "%M"] + argv, stdin_path)
    with open(report) as f:
        peak = int(f.read().split()[-1])
    return wall, cpu, peak


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary", help="the kelvane binary (a Release build)")
    parser.add_argument("netlists", nargs="*", help="netlists (default: the RC ladders with z21)")
    parser.add_argument("--runs", type=int, default=5, help="timed rounds (default 5)")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    netlists = args.netlists or [os.path.join(HERE, name) for name in LADDERS]
    report = os.path.join(tempfile.mkdtemp(prefix="kelvane-bench-"), "time.txt")

    print("%-22s %-7s %9s %9s %9s %9s %10s" % ("netlist", "mode", "wall s", "cpu s", "wall/f", "cpu/f", "peak MiB"))
    for netlist in netlists:
        modes = [("filter", [binary], netlist),
                 ("text", [binary, netlist], os.devnull),
                 ("json", [binary, "--format", "json", netlist], os.devnull)]
        walls = {m[0]: [] for m in modes}
        cpus = {m[0]: [] for m in modes}
        peaks = {m[0]: 0 for m in modes}
        for _ in range(args.runs):
            for name, argv, stdin_path in modes:
                wall, cpu, peak = run_once(argv, stdin_path, report)
                walls[name].append(wall)
                cpus[name].append(cpu)
                peaks[name] = max(peaks[name], peak)
        base_wall = statistics.median(walls["filter"])
        base_cpu = statistics.median(cpus["filter"])
        for name, _, _ in modes:
            wall = statistics.median(walls[name])
            cpu = statistics.median(cpus[name])
            print("%-22s %-7s %9.3f %9.3f %9.2f %9.2f %10.1f" %
                  (os.path.basename(netlist), name, wall, cpu, wall / base_wall if base_wall > 0 else 0.0,
                   cpu / base_cpu if base_cpu > 0 else 0.0, peaks[name] / 1024.0))
        limit = 2 * peaks["filter"] / 1024.0 + 16
        print("%-22s %-7s peak memory limit (2x filter + 16 MiB): %.1f MiB" % ("", "", limit))


if __name__ == "__main__":
    main()
