"""Numbers for SciPy: coefficients() in descending powers fed to
scipy.signal.freqs give what --at prints, and at() gives it exactly."""
import math
import warnings

import numpy as np
import pytest
import scipy.signal

import kelvane
from conftest import DECKS, EXAMPLES, ladder

FREQS = [10.0, 1e3, 123456.0, 1e7]
NUMERIC = DECKS + [p for p in EXAMPLES if p.name == "numeric_all_values.in"]


@pytest.mark.parametrize("path", NUMERIC, ids=lambda p: p.name)
def test_freqs_on_coefficients_equals_at(path, cli_json):
    data = cli_json(path, "--at", ",".join(map(str, FREQS)))["netlists"][0]
    a = kelvane.analyse(path)
    checked = systems = 0
    for r, j in zip(a.results.values(), data["results"]):
        if "at" not in j:
            continue
        expected = np.array([complex(p["re"], p["im"]) for p in j["at"]])
        num, den = r.coefficients()
        _, h = scipy.signal.freqs(num, den, worN=2 * math.pi * np.array(FREQS))
        np.testing.assert_allclose(h, expected, rtol=1e-9, atol=1e-12 * np.abs(expected).max(), err_msg=r.name)
        assert list(r.at(FREQS)) == list(expected), r.name  # the same computation as --at
        assert r.at(FREQS[1]) == expected[1]
        # TransferFunction drops leading numerator coefficients below 1e-14
        # of the denominator's (and says so): compare where it keeps them all.
        with warnings.catch_warnings():
            warnings.simplefilter("error", scipy.signal.BadCoefficients)
            try:
                system = scipy.signal.TransferFunction(num, den)
            except scipy.signal.BadCoefficients:
                system = None
        if system is not None:
            _, hs = system.freqresp(w=[2 * math.pi * FREQS[2]])
            np.testing.assert_allclose(hs, expected[2:3], rtol=1e-9, err_msg=r.name)
            systems += 1
        checked += 1
    assert checked > 0 and systems > 0


def test_values_complete_and_override_the_netlist():
    # Symbolic: every value from the caller. z21 of a two-section ladder is
    # 1 / (c1 c2 r1 r2 s^2 + (c1 r1 + c2 r1 + c2 r2) s + ... ) scaled; check it
    # against the formula at one frequency.
    r = kelvane.analyse(ladder(2)).results["z21"]
    v = {"r1": 1e3, "r2": 2e3, "c1": 1e-6, "c2": 4.7e-7}
    num, den = r.coefficients(v)
    assert num[0] != 0 and den[0] != 0
    s = 2j * math.pi * 300.0
    # Nodal: the input impedance chain, z21 = v3 / i1 with port 2 open.
    y2 = s * v["c2"]
    z_out = 1 / y2 + v["r2"]  # r2 in series with c2, seen from node 2
    z_node2 = 1 / (s * v["c1"] + 1 / z_out)
    expected = z_node2 * (1 / y2) / z_out
    assert r.at(300.0, v) == pytest.approx(expected, rel=1e-12)
    assert np.polyval(num, s) / np.polyval(den, s) == pytest.approx(expected, rel=1e-12)
    # Values given to analyse() are defaults of coefficients(); others add to them.
    partly = kelvane.analyse(ladder(2), values={"r1": 1e3, "r2": 2e3}).results["z21"]
    assert all(set(t.symbols) <= {"c1", "c2"} for t in partly.numerator + partly.denominator)
    assert partly.at(300.0, {"c1": 1e-6, "c2": 4.7e-7}) == pytest.approx(expected, rel=1e-12)
    # A deck's own values are overridden by name.
    deck = next(p for p in DECKS if p.name == "common_emitter.cir")
    g = kelvane.analyse(deck).results["g21"]
    assert g.at(1e3, {"Rl": 1e12}) != g.at(1e3)
