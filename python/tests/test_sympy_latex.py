"""SymPy expressions built from the terms (10^5 terms in seconds) and the
LaTeX that Jupyter shows, rendered and read back by KaTeX."""
import json
import math
import shutil
import subprocess
import time

import pytest
import sympy as sp

import kelvane
from conftest import DECKS, EXAMPLES, ROOT, ladder

S = sp.Symbol("s")


def json_poly(terms):
    """The README's reading of json terms into SymPy."""
    return sp.Add(*[t["coef"] * S ** t["s"] * sp.Mul(*[sp.Symbol(n) ** e for n, e in t["symbols"].items()])
                    for t in terms])


PICKED = [p for p in EXAMPLES if p.name in ("sallen_key_01_lowpass.in", "transformer.in", "scattering_networks.in",
                                            "numeric_c2_symbolic.in", "gyrator_native.in")] + DECKS[:2]


@pytest.mark.parametrize("path", PICKED, ids=lambda p: p.name)
def test_sympy_equals_the_json_ratio(path, cli_json):
    data = cli_json(path)["netlists"][0]
    a = kelvane.analyse(path)
    for r, j in zip(a.results.values(), data["results"]):
        if not j["denominator"]:
            continue
        num, den = sp.fraction(r.sympy())
        assert sp.expand(num - json_poly(j["numerator"])) == 0, r.name
        assert sp.expand(den - json_poly(j["denominator"])) == 0, r.name


@pytest.fixture(scope="module")
def large():
    """z21 of a 13-section RC ladder: a denominator of some 1.2e5 terms."""
    return kelvane.analyse(ladder(13)).results["z21"]


def test_sympy_of_a_hundred_thousand_terms_takes_seconds(large):
    terms = large.denominator
    assert len(terms) > 100_000
    start = time.perf_counter()
    expression = large.sympy()
    elapsed = time.perf_counter() - start
    print(f"sympy() of {len(terms) + len(large.numerator)} terms: {elapsed:.2f} s")
    assert elapsed < 30
    num, den = sp.fraction(expression)
    assert len(den.args) == len(terms)
    for k in (0, 1, len(terms) // 2, len(terms) - 1):
        t = terms[k]
        expected = t.coef * S ** t.s * sp.Mul(*[sp.Symbol(n) ** e for n, e in t.symbols.items()])
        assert sp.expand(den.args[k] - expected) == 0
    assert large._repr_latex_() is None  # too large to typeset


def katex_values(latex, point, tmp_path):
    """Renders display blocks with KaTeX (strict) and evaluates each one's row."""
    katex = ROOT / "tests" / "katex"
    if shutil.which("node") is None or not (katex / "node_modules" / "katex").is_dir():
        pytest.skip("node and KaTeX are needed: Debian nodejs, then npm ci in tests/katex")
    assert all(text.startswith("$$\n") and text.endswith("\n$$") for text in latex)
    path = tmp_path / "results.tex"
    path.write_text("".join("\\[\n" + text[3:-3] + "\n\\]\n" for text in latex))
    done = subprocess.run(["node", str(katex / "evaluate.js"), str(path), json.dumps(point)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    rows = [line.split() for line in done.stdout.splitlines()]
    assert [int(r[0]) for r in rows] == list(range(len(latex))) and all(r[1] == "0" for r in rows)
    return [complex(float(r[2]), float(r[3])) for r in rows]


LATEX = [(EXAMPLES[0], None), (next(p for p in EXAMPLES if p.name == "numeric_c2_symbolic.in"), None),
         (DECKS[0], None), ("ladder", ladder(7, "z11"))]


@pytest.mark.parametrize("path,text", LATEX, ids=[p if isinstance(p, str) else p.name for p, _ in LATEX])
def test_repr_latex_renders_in_katex(path, text, tmp_path):
    a = kelvane.analyse(text if text else path)
    results = [r for r in a.results.values() if r.exists]
    symbols = sorted({n for r in results for t in r.numerator + r.denominator for n in t.symbols})
    values = {n: 1.0 + (k + 1) * 0.37 for k, n in enumerate(symbols)}
    f = 1234.5
    got = katex_values([r._repr_latex_() for r in results], {"values": values, "s": [0.0, 2 * math.pi * f]},
                       tmp_path)
    for r, value in zip(results, got):
        assert value == pytest.approx(r.at(f, {**a.values, **values}), rel=1e-9), r.name
    # The ladder's result is mid-size: past what KaTeX's default expansion limit allows for \, spacing.
    assert max(len(r.denominator) for r in results) > (300 if text else 0)
