#!/usr/bin/env python3
"""Runs the program once for every C++ allocation of a few whole runs, that
allocation failing (kelvane_inject, KELVANE_FAIL_NEW=N): no run may end on a
signal, with an uncaught exception, or with a sanitizer's report, and each
ends with the exit status the README gives (the filter 0; the front end 0,
or 1 when memory ran out).

    every_allocation.py KELVANE_INJECT SOURCE_DIR [--most N]

--most samples at most N allocations of each run, evenly (default: all). The filter
makes no C++ allocation at all: its heap is the term buffers', whose
failures the budget reports (the unit tests fail those in turn).
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile

DECK = """RC divider with a coupling capacitor
V1 in 0 AC 1
R1 in mid 1k
C1 mid out 100n
R2 out 0 10k
.ac dec 10 10 100k
.print ac v(out)
.end
"""


def run(binary, args, stdin, env_extra):
    env = dict(os.environ, **env_extra)
    data = pathlib.Path(stdin).read_bytes() if stdin else b""
    return subprocess.run([binary] + args, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                          timeout=60)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("source")
    ap.add_argument("--most", type=int, default=0)
    a = ap.parse_args()
    src = pathlib.Path(a.source)
    tmp = tempfile.mkdtemp()
    deck = os.path.join(tmp, "divider.cir")
    pathlib.Path(deck).write_text(DECK)
    out = os.path.join(tmp, "out.svg")
    runs = [
        ("filter", [], str(src / "examples/sallen_key_01_lowpass.in"), {0}),
        ("filter, scattering", [], str(src / "examples/scattering_networks.in"), {0}),
        ("native", [str(src / "examples/t_network.in")], None, {0, 1}),
        ("native json", ["--format", "json", str(src / "examples/numeric_c2_symbolic.in")], None, {0, 1}),
        ("spice numbers", ["--values", "--at", "1e3", "--poles-zeros", "--plot", out, deck], None, {0, 1}),
        ("spice latex", ["--format", "latex", "-p", "z21,s21", deck], None, {0, 1}),
    ]
    failures = 0
    for name, args, stdin, allowed in runs:
        counted = run(a.binary, args, stdin, {"KELVANE_COUNT_NEW": "1"})
        last = counted.stderr.decode(errors="replace").strip().splitlines()[-1]
        calls = int(last.rsplit(":", 1)[1])
        if name.startswith("filter") and calls != 0:
            # The filter's heap is the term buffers', through the budget and its messages.
            print(f"{name}: {calls} C++ allocations, where the filter makes none")
            failures += 1
        picks = range(1, calls + 1)
        if a.most and calls > a.most:
            picks = sorted({1 + (k * calls) // a.most for k in range(a.most)})
        bad = []
        for n in picks:
            r = run(a.binary, args, stdin, {"KELVANE_FAIL_NEW": str(n)})
            err = r.stderr.decode(errors="replace")
            if (r.returncode not in allowed or "terminate called" in err or "Sanitizer" in err
                    or "runtime error" in err):
                bad.append((n, r.returncode, err[-400:]))
        print(f"{name}: {calls} allocations, {len(picks)} failed in turn, {len(bad)} wrong")
        for n, code, err in bad[:3]:
            print(f"  allocation {n}: exit {code}\n    " + err.replace("\n", "\n    "))
        failures += len(bad)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
