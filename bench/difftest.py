#!/usr/bin/env python3
"""Differential test: two kelvane binaries must print the same bytes.

Runs every tests/cases/*.in, examples/*.in and bench/*.in (the slow ones
skipped unless --all), then randomly generated inputs of several netlists
each, through both binaries, and compares their standard output after
masking the elapsed time and the 0x addresses. The random netlists use
every element kind (r l c g y z gm gy o u b rm m), shared names, numeric
values, negation, every parameter name including the s and f parameters,
the normalization modes and normalizing networks, and random trace bits
(about a third of them with none).

    python3 bench/difftest.py --reference /path/to/kelvane [--binary build/kelvane]
        [--inputs 1500] [--seed 1] [--jobs 2] [--keep DIR]

Exits 1 when any input differs; the first differing inputs are kept in
--keep (default /tmp/kelvane-difftest) with both outputs.
"""
import argparse
import concurrent.futures
import pathlib
import random
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SLOW = ("grid_4x5", "rc_ladder_16", "transistor_ce_4")  # transistor_ce_4 alone prints 5 GB
PARAMS = ["g11", "g12", "g21", "g22", "h11", "h12", "h21", "h22", "y11", "y12", "y21", "y22",
          "z11", "z12", "z21", "z22", "A", "B", "C", "D", "a", "b", "c", "d",
          "s11", "s12", "s21", "s22", "f11", "f12", "f21", "f22", "G21", "Y11", "S22", "F12", "A21", "d12"]
ONE_PORTS = ["r", "l", "c", "g", "y", "z", "R", "L", "C", "G"]
TWO_PORTS = ["gm", "gy", "o", "u", "b", "rm", "m", "GM", "RM", "M"]
TRACE_BITS = [1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096]


def mask(data: bytes) -> bytes:
    data = re.sub(rb"\{elapsed time: [0-9-]*/", b"{elapsed time: N/", data)
    return re.sub(rb"0x[0-9a-fA-F]+", b"0xADDR", data)


def random_netlist(rng: random.Random) -> str:
    big = rng.random() < 0.06   # enough terms to grow the records
    nodes = rng.randint(5, 7) if big else rng.randint(2, 6)
    labels = list(range(nodes))
    lines = []
    names = {}

    def name(kind):
        # Sometimes the name of an earlier element of the same kind: one symbol.
        if names.get(kind) and rng.random() < 0.15:
            return rng.choice(names[kind])
        n = f"{kind}{rng.randint(1, 9)}{rng.choice(['', '', 'a', 'x'])}"
        names.setdefault(kind, []).append(n)
        return n

    def node():
        return rng.choice(labels)

    for _ in range(rng.randint(10, 14) if big else rng.randint(2, 8 if nodes < 5 else 7)):
        prefix = "x " if rng.random() < 0.08 else ""
        if rng.random() < 0.7:
            a, b = node(), node()
            while b == a:
                b = node()
            line = f"{prefix}{name(rng.choice(ONE_PORTS))} {a} {b}"
        else:
            kind = rng.choice(TWO_PORTS)
            n = name(kind)
            if kind in ("o",) and rng.random() < 0.5:
                n = "o"
            pins = [node() for _ in range(4)]
            if pins[0] == pins[1]:
                pins[1] = (pins[0] + 1) % nodes
            if pins[2] == pins[3]:
                pins[3] = (pins[2] + 1) % nodes
            line = f"{prefix}{n} {' '.join(map(str, pins))}"
        if rng.random() < 0.15:
            line += f" v {rng.choice(['2', '0.5', '1e-06', '3', '10', '-1', '4.7e3'])}"
        lines.append(line)
    i, j, k, l = node(), node(), node(), node()
    if i == j:
        j = (i + 1) % nodes
    if k == l:
        l = (k + 1) % nodes
    lines.append(f"f {i} {j} {k} {l}")
    if rng.random() < 0.75:
        for p in rng.sample(PARAMS, rng.randint(1, 5)):
            lines.append(f"p {p}")
    if rng.random() < 0.3:
        lines.append(f"n {rng.choice([0, 1, 2, 3])}")
    if rng.random() < 0.06:
        # A normalizing network on new nodes of its own.
        a, b = nodes + 10, nodes + 11
        lines += [f"n1 {a} {b}", f"rn1 {a} {b}", f"cn1 {b} {i}"]
    if rng.random() < 0.65:
        # Big networks leave out the bits that print a line per tree.
        choices = [b for b in TRACE_BITS if not big or b not in (2, 8, 256)]
        bits = 0
        for _ in range(rng.randint(1, 3)):
            bits |= rng.choice(choices)
        lines.append(f"t {bits}")
    lines.append("end")
    return "\n".join(lines) + "\n"


def run(binary, data, timeout):
    try:
        r = subprocess.run([binary], input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
        return mask(r.stdout) + f"\n[exit {r.returncode}]".encode()
    except subprocess.TimeoutExpired:
        return b"[timeout]"


def compare(item, binary, reference, timeout):
    label, data = item
    a = run(binary, data, timeout)
    b = run(reference, data, timeout)
    return label, data, a, b


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--reference", required=True)
    ap.add_argument("--binary", default=str(ROOT / "build" / "kelvane"))
    ap.add_argument("--inputs", type=int, default=1500, help="random inputs (each of 1 to 6 netlists)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--all", action="store_true", help="also the slowest bench netlists")
    ap.add_argument("--keep", default="/tmp/kelvane-difftest")
    args = ap.parse_args()

    items = []
    files = sorted((ROOT / "tests" / "cases").glob("*.in")) + sorted((ROOT / "examples").glob("*.in"))
    files += [f for f in sorted((ROOT / "bench").glob("*.in")) if args.all or not any(s in f.name for s in SLOW)]
    for f in files:
        items.append((str(f.relative_to(ROOT)), f.read_bytes()))
    rng = random.Random(args.seed)
    netlists = 0
    traced = 0
    for n in range(args.inputs):
        count = rng.randint(1, 6)
        parts = [random_netlist(rng) for _ in range(count)]
        netlists += count
        traced += sum(1 for p in parts if "\nt " in p)
        items.append((f"random-{args.seed}-{n}", "".join(parts).encode()))

    keep = pathlib.Path(args.keep)
    differ = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for label, data, a, b in pool.map(lambda it: compare(it, args.binary, args.reference, args.timeout), items):
            if a != b:
                differ += 1
                if differ <= 20:
                    keep.mkdir(parents=True, exist_ok=True)
                    safe = label.replace("/", "_")
                    (keep / f"{safe}.in").write_bytes(data)
                    (keep / f"{safe}.out").write_bytes(a)
                    (keep / f"{safe}.ref").write_bytes(b)
                print(f"DIFFERS: {label}", flush=True)
    print(f"{len(files)} files, {args.inputs} random inputs with {netlists} netlists "
          f"({traced} with trace bits): {differ} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
