#!/usr/bin/env python3
"""Paired timing: whole processes of one or more kelvane binaries on one or
more netlists, all taken in turn in every round, so that a change of a shared
machine's load hits them alike. Prints the median CPU (user + system) and wall
time of each pair; for ratios between netlists or binaries on a noisy machine,
which the benchmark runner (run.py), measuring one netlist at a time, does
not give as steadily.

    python3 bench/paired.py --runs 21 --binary bench/build/kelvane \\
        bench/rf_stage_transformers.in bench/rc_ladder_14_z21.in /dev/null
    python3 bench/paired.py --binary OLD --binary NEW bench/transformers_3.in

Each run is spawned directly (no shell, no helper process) with the netlist
on standard input and standard output to /dev/null; /dev/null as the netlist
gives the time of process start and exit.
"""
import argparse
import os
import statistics
import time


def spawn(argv, stdin_path):
    """CPU and wall seconds of one whole process of argv, with stdin_path on
    its standard input and its standard output to /dev/null."""
    fd_in = os.open(stdin_path, os.O_RDONLY)
    fd_out = os.open(os.devnull, os.O_WRONLY)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, fd_in, 0), (os.POSIX_SPAWN_DUP2, fd_out, 1)])
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
    finally:
        os.close(fd_in)
        os.close(fd_out)
    if not os.WIFEXITED(status):
        raise SystemExit("%s < %s: did not exit normally" % (" ".join(argv), stdin_path))
    return usage.ru_utime + usage.ru_stime, wall


def run_once(binary, netlist):
    """CPU and wall seconds of one whole process."""
    return spawn([binary], netlist)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("netlists", nargs="+")
    ap.add_argument("--binary", action="append", required=True, help="a kelvane binary (may be given again)")
    ap.add_argument("--runs", type=int, default=21, help="rounds (default 21)")
    args = ap.parse_args()
    pairs = [(os.path.abspath(b), n) for b in args.binary for n in args.netlists]
    cpu = {p: [] for p in pairs}
    wall = {p: [] for p in pairs}
    for _ in range(args.runs):
        for p in pairs:
            c, w = run_once(*p)
            cpu[p].append(c)
            wall[p].append(w)
    for b, n in pairs:
        label = n if len(args.binary) == 1 else "%s  %s" % (b, n)
        print("%-60s cpu %9.3f ms  wall %9.3f ms" % (label, statistics.median(cpu[(b, n)]) * 1e3,
                                                     statistics.median(wall[(b, n)]) * 1e3))


if __name__ == "__main__":
    main()
