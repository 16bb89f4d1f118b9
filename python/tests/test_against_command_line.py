"""Every result of the bundled examples and of SPICE decks equals the command
line's json term for term, and so do values, ports, titles and diagnostics;
many analyses in one process (and from several threads) give what separate
runs give."""
import concurrent.futures
import threading
import time

import pytest

import kelvane
from conftest import DECKS, EXAMPLES, ladder, term_tuples

SOURCES = EXAMPLES + DECKS


def same_as_json(analyses, data):
    assert len(analyses) == len(data["netlists"])
    for a, net in zip(analyses, data["netlists"]):
        assert a.title == net["title"]
        assert a.ports == net["ports"]
        assert list(a.values.items()) == list(net["values"].items())
        assert [(d.severity, d.line, d.message, d.hint) for d in a.diagnostics] == [
            (d["severity"], d["line"], d["message"], d.get("hint")) for d in net["diagnostics"]]
        assert list(a.results) == [r["name"] for r in net["results"]]
        for r, j in zip(a.results.values(), net["results"]):
            assert (r.name, r.definition) == (j["name"], j["definition"])
            assert r.complete == j.get("complete", True)
            assert term_tuples(r.numerator) == term_tuples(j["numerator"]), r.name
            assert term_tuples(r.denominator) == term_tuples(j["denominator"]), r.name
            if r.complete:
                assert [t._asdict() for t in r.numerator] == j["numerator"]
                assert [t["coef"] for t in r.denominator] == [t["coef"] for t in j["denominator"]]
            assert r.reference_mode == j.get("reference_mode")
            assert r.references == j.get("references")


@pytest.mark.parametrize("path", SOURCES, ids=lambda p: p.name)
def test_symbolic_results_equal_json(path, cli_json):
    same_as_json(kelvane.analyse_all(path), cli_json(path))


NUMERIC = DECKS + [p for p in EXAMPLES if p.name.startswith("numeric_")]


@pytest.mark.parametrize("path", NUMERIC, ids=lambda p: p.name)
def test_substituted_values_equal_json(path, cli_json):
    data = cli_json(path, "--values")
    same_as_json(kelvane.analyse_all(path, values=True), data)
    # The netlist's own values given as a mapping substitute the same.
    given = kelvane.analyse(path).values
    same_as_json(kelvane.analyse_all(path, values=given), data)


def test_options_reach_the_command_line_run(cli_json):
    deck = DECKS[0]
    ladder_file = next(p for p in EXAMPLES if p.name == "one_port_ladder.in")
    cases = [
        (deck, dict(params=["z21", "s11"], reference="Z0"), ["-p", "z21,s11", "-n", "1"]),
        (deck, dict(params="y11", port2=("c", "0")), ["-p", "y11", "--port2", "c,0"]),
        (ladder_file, dict(spice=False, params="g21,h21"), ["--native", "-p", "g21,h21"]),
    ]
    for path, keywords, options in cases:
        same_as_json([kelvane.analyse(path, **keywords)], cli_json(path, *options))


def test_text_reads_as_its_file(tmp_path, cli_json):
    # A SPICE deck and a native netlist as text, told apart by their content.
    for path in (DECKS[0], EXAMPLES[0]):
        text = path.read_text()
        a = kelvane.analyse(text)
        assert a.file == "<text>"
        same_as_json([a], cli_json(path))
    # UTF-16 bytes with their byte-order mark, as some schematic tools write.
    raw = DECKS[0].read_text().replace("\n", "\r\n").encode("utf-16")
    same_as_json([kelvane.analyse(raw)], cli_json(DECKS[0]))


ERRORS = [
    ("native.in", "r1 1 2\nq1 2 0\nc1 2 0\nf 1 0 2 0\nend\n"),
    ("number.in", "r1 1 2 v 10meg\nc1 2 0\nf 1 0 2 0\nend\n"),
    ("deck.cir", "diode\nV1 in 0 ac 1\nR1 in out 1k\nD1 out 0 dmod\n.end\n"),
    ("ports.cir", "no ports\nR1 a b 1k\n.end\n"),
]


@pytest.mark.parametrize("name,text", ERRORS, ids=[e[0] for e in ERRORS])
def test_input_errors_raise_with_their_diagnostics(name, text, tmp_path, cli_json):
    path = tmp_path / name
    path.write_text(text)
    expected = cli_json(path)["netlists"][0]["diagnostics"]
    assert any(d["severity"] == "error" for d in expected)
    for source in (path, text):
        with pytest.raises(kelvane.AnalysisError) as caught:
            kelvane.analyse(source)
        error = caught.value
        assert isinstance(error, ValueError)
        assert [(d.severity, d.line, d.message, d.hint) for d in error.diagnostics] == [
            (d["severity"], d["line"], d["message"], d.get("hint")) for d in expected]
        assert all(d.file == (str(path) if source is path else "<text>") for d in error.diagnostics)
        first = next(d for d in error.diagnostics if d.severity == "error")
        assert first.text in str(error)


def test_caller_mistakes_raise(tmp_path):
    deck = DECKS[0]
    cases = [
        (dict(params="g99"), ValueError, "unknown parameter 'g99'"),
        (dict(reference=5), ValueError, "-n needs a scattering reference mode"),
        (dict(port1="in"), ValueError, "--port1 needs two node names"),
        (dict(values=[1, 2]), TypeError, "mapping"),
        (dict(keep=["R1"]), NotImplementedError, "keep="),
        (dict(short=["R1"]), NotImplementedError, "short="),
        (dict(open=["C1"]), NotImplementedError, "open="),
    ]
    for keywords, kind, words in cases:
        with pytest.raises(kind, match=words):
            kelvane.analyse(deck, **keywords)
    with pytest.raises(FileNotFoundError):
        kelvane.analyse(tmp_path / "absent.cir")
    several = next(p for p in EXAMPLES if p.name == "negation.in")
    with pytest.raises(ValueError, match="analyse_all"):
        kelvane.analyse(several)
    # An op amp without feedback: results that do not exist, with a warning each.
    nullor = kelvane.analyse("r1 1 0\nr2 2 0\no1 2 0 1 0\nf 1 0 2 0\np g21\nend\n")
    g21 = nullor.results["g21"]
    assert not g21.exists and g21.denominator == []
    assert [(d.severity, d.message.split(":")[0]) for d in nullor.diagnostics] == [
        ("warning", "g21 does not exist for this network")]
    for call in (g21.sympy, g21.coefficients, lambda: g21.at(1.0)):
        with pytest.raises(ValueError, match="g21 does not exist for this network"):
            call()
    with pytest.raises(KeyError, match="z21: numbers need a value for every symbol; no value for c1, c2, r2"):
        kelvane.analyse(ladder(2)).results["z21"].coefficients()


def snapshot(analyses):
    return [(a.title, a.ports, a.values, [(d.severity, d.message) for d in a.diagnostics],
             [(r.name, term_tuples(r.numerator), term_tuples(r.denominator)) for r in a.results.values()])
            for a in analyses]


def test_many_analyses_in_one_process_are_independent():
    first = {p: snapshot(kelvane.analyse_all(p)) for p in SOURCES}
    # Again, in the reverse order and with other options between them.
    for p in reversed(SOURCES):
        kelvane.analyse_all(p, values=True)
        assert snapshot(kelvane.analyse_all(p)) == first[p], p.name
    # From several threads at once: the engine serves one at a time.
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for p, got in zip(SOURCES, pool.map(lambda p: snapshot(kelvane.analyse_all(p)), SOURCES)):
            assert got == first[p], p.name


def test_engine_runs_without_the_gil():
    # Some 0.5 s of analysis (z21 of a 15-section ladder, 8e5 terms).
    text, took = ladder(15), []

    def work():
        start = time.perf_counter()
        kelvane.analyse(text)
        took.append(time.perf_counter() - start)

    worker = threading.Thread(target=work)
    longest, last = 0.0, time.perf_counter()
    worker.start()
    while worker.is_alive():
        now = time.perf_counter()
        longest, last = max(longest, now - last), now
    worker.join()
    # With the GIL held, this loop would stand still for the whole analysis.
    assert longest < took[0] / 2, (took, longest)
