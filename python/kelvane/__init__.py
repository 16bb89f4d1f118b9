"""Symbolic two-port parameters of linear networks, in-process.

kelvane reads a netlist (its native language or a SPICE deck) and computes,
for the two-port its ports define, two-port parameters (g, h, y, z, chain,
scattering) as ratios of polynomials in s whose coefficients are numbers
times products of element names. This package runs the program's engine in
the Python process and gives its results as data, SymPy expressions and
NumPy arrays::

    import kelvane
    a = kelvane.analyse("filter.cir")            # a path, or netlist text
    h = a.results["g21"]                         # in catalogue order
    h.sympy()                                    # a SymPy ratio
    num, den = h.coefficients()                  # for scipy.signal.freqs
    h.at(1e3)                                    # complex value at 1 kHz

The results equal those of ``kelvane --format json`` term for term. See
``help(kelvane.analyse)`` for the options and ``help(kelvane.Result)`` for
what a result offers.
"""
from __future__ import annotations

import math
import os
import re
from collections.abc import Iterable, Mapping
from dataclasses import dataclass
from typing import Any, NamedTuple, Optional, Union

import numpy as np

from . import _core

__all__ = ["analyse", "analyse_all", "Analysis", "Result", "Term", "Diagnostic", "AnalysisError"]

#: The program's version, as ``kelvane --version`` and the json format give it.
__version__: str = _core.version

#: Results with more terms than this show no LaTeX in Jupyter (a browser
#: would take minutes to typeset them; the latex format writes a sentence
#: in their place); their text form shows instead.
LATEX_TERM_LIMIT: int = _core.latex_most_terms

Source = Union[str, bytes, "os.PathLike[str]"]
Values = Mapping[str, float]


class Term(NamedTuple):
    """One term of a polynomial: ``coef * s**s * prod(name**exponent)``.

    Read as ``t.s``, ``t.coef``, ``t.symbols`` or, as a json term is,
    ``t["s"]``, ``t["coef"]``, ``t["symbols"]``; ``t._asdict()`` equals the
    json term.
    """

    s: int
    """The power of s."""
    coef: Union[int, float]
    """The signed coefficient: an int when it is a whole number, as in json."""
    symbols: dict[str, int]
    """Element names with their exponents, in the program's column order."""

    def __getitem__(self, key: Any) -> Any:  # type: ignore[override]
        if isinstance(key, str):
            return getattr(self, key)
        return tuple.__getitem__(self, key)


@dataclass(frozen=True)
class Diagnostic:
    """A message about the input or the analysis, as the command line prints it."""

    severity: str
    """``"error"``, ``"warning"`` or ``"note"``."""
    file: str
    """The file name, or ``"<text>"`` for netlist text."""
    line: Optional[int]
    """From 1; None when the message concerns the whole netlist."""
    column: Optional[int]
    """From 1; None when not known."""
    message: str
    hint: Optional[str]
    """What to do about it, when the program knows."""
    text: str
    """The printed form: ``FILE:LINE:COL: severity: message`` and the hint."""

    def __str__(self) -> str:
        return self.text


class AnalysisError(ValueError):
    """The input has errors: the netlist was not analysed.

    ``diagnostics`` holds every diagnostic of the source (errors, and the
    warnings and notes beside them); the message lists the errors.
    """

    def __init__(self, diagnostics: list[Diagnostic], message: Optional[str] = None):
        self.diagnostics = diagnostics
        if message is None:
            message = "\n".join(d.text for d in diagnostics if d.severity == "error")
        super().__init__(message)


_MODES = {0: "Y0", 1: "Z0", 2: "unity"}


class Result:
    """One two-port parameter: a ratio of two polynomials in s.

    Attributes:
        name: the parameter (``"g21"``, ``"z11"``, ``"A"``, ``"s21"``).
        definition: what it is, e.g. ``"v(2,0)/v(1,0) for i(2,0)=0"``.
        numerator, denominator: the finished ratio (as ``--format json``
            writes it) as lists of :class:`Term` in ascending powers of s;
            an empty list is 0. None when the result was not computed
            (memory ran out: ``complete`` is False).
        complete: False when memory ran out for this parameter.
        reference_mode, references: for scattering parameters, the
            normalization (``"Y0"``, ``"Z0"``, ``"unity"``) and each port's
            reference; None for the others.

    ``sympy()`` gives the ratio as a SymPy expression, ``coefficients()``
    the numeric coefficients for SciPy, ``at(f)`` the complex value at f Hz.
    In Jupyter a result shows as LaTeX (up to ``LATEX_TERM_LIMIT`` terms).
    """

    def __init__(self, handle: Any, defaults: dict[str, float]):
        self._handle = handle
        self._defaults = defaults
        self.name: str = handle.name
        self.definition: str = handle.definition
        self.complete: bool = handle.complete
        self.reference_mode: Optional[str] = None
        self.references: Optional[list[str]] = None
        if handle.scattering:
            mode = _MODES.get(handle.reference_mode)
            self.reference_mode = mode
            refs = list(handle.references)
            if not refs and mode is not None:
                refs = ["1" if mode == "unity" else mode] * 2
            self.references = refs
        self._terms: dict[bool, Optional[list[Term]]] = {}
        self._sympy: Any = None

    def _term_list(self, denominator: bool) -> Optional[list[Term]]:
        if not self.complete:
            return None
        if denominator not in self._terms:
            self._terms[denominator] = self._handle.terms(denominator, Term)
        return self._terms[denominator]

    @property
    def numerator(self) -> Optional[list[Term]]:
        """The numerator's terms, ascending powers of s (None if not computed)."""
        return self._term_list(False)

    @property
    def denominator(self) -> Optional[list[Term]]:
        """The denominator's terms, ascending powers of s (None if not computed)."""
        return self._term_list(True)

    @property
    def exists(self) -> bool:
        """False when the denominator is identically zero (the parameter does not exist)."""
        return self.complete and self._handle.sizes[1] > 0

    def _check(self) -> None:
        if not self.complete:
            raise ValueError(f"{self.name} was not computed (memory ran out)")

    def _exists(self) -> None:
        self._check()
        if not self.exists:
            raise ValueError(f"{self.name} does not exist for this network: its denominator is identically zero")

    def _numbers(self, values: Optional[Values]) -> tuple[list[float], list[float]]:
        """Ascending coefficients; a zero numerator is [0.0]."""
        self._exists()
        num, den = self._handle.coefficients(self._values(values))
        return num or [0.0], den

    def sympy(self) -> Any:
        """The ratio as a SymPy expression, numerator / denominator.

        Built directly from the terms (no text is parsed), unevaluated, so
        that results of 10^5 terms take seconds: an Add of Mul terms, each a
        coefficient (an Integer, or a Float where values made it one), the
        powers of the element symbols and of ``Symbol("s")``. Every element
        name is a plain ``sympy.Symbol`` of that name. SymPy's own operations
        (``expand``, ``subs``, ``simplify``) evaluate it as they go;
        ``sympy.fraction`` gives numerator and denominator back. A
        denominator of 1 gives the numerator alone. Raises ValueError when
        the parameter does not exist for this network.
        """
        self._exists()
        if self._sympy is None:
            import sympy
            from sympy.core.mul import Mul
            from sympy.core.power import Pow

            s = sympy.Symbol("s")
            num = _polynomial(self._handle.term_arrays(False), s)
            den = _polynomial(self._handle.term_arrays(True), s)
            if den == sympy.S.One:
                self._sympy = num
            else:
                self._sympy = Mul(num, Pow(den, sympy.S.NegativeOne, evaluate=False), evaluate=False)
        return self._sympy

    def coefficients(self, values: Optional[Values] = None) -> tuple[np.ndarray, np.ndarray]:
        """The numeric coefficients ``(num, den)`` in descending powers of s.

        Ready for ``scipy.signal.freqs(num, den, worN=...)`` and
        ``scipy.signal.TransferFunction(num, den)``. Every symbol needs a
        value: by default those of the analysis (the netlist's values, and
        those given to ``analyse(values=...)``); ``values`` adds to or
        replaces them, by symbol name. The numbers are those ``--at`` uses:
        exact decimal substitution into the engine's result, then the
        ratio's common factors divided out. (TransferFunction drops leading
        numerator coefficients below 1e-14 of the denominator's first one,
        with a BadCoefficients warning, as small element values can give;
        freqs takes them as they are.)

        Raises:
            KeyError: a symbol has no value (the message names them).
            ValueError: the parameter does not exist for this network (its
                denominator is identically zero).
        """
        num, den = self._numbers(values)
        return np.array(num[::-1], dtype=float), np.array(den[::-1], dtype=float)

    def at(self, f: Union[float, Iterable[float]], values: Optional[Values] = None) -> Union[complex, np.ndarray]:
        """The value at s = j 2 pi f, for f in Hz (a number or a sequence).

        Computed as ``--at`` computes it, from the coefficients that
        :meth:`coefficients` gives with the same ``values``. A number gives a
        complex, a sequence a NumPy array of complex.
        """
        num, den = self._numbers(values)
        if np.ndim(f) == 0:
            return complex(_core.response(num, den, [float(f)])[0])  # type: ignore[arg-type]
        return _core.response(num, den, [float(x) for x in np.asarray(f, dtype=float).ravel()])

    def _values(self, values: Optional[Values]) -> dict[str, float]:
        merged = dict(self._defaults)
        if values is not None:
            merged.update({str(k): float(v) for k, v in _mapping(values, "values").items()})
        return merged

    def _repr_latex_(self) -> Optional[str]:
        """The result as LaTeX for Jupyter: the latex format's row.

        Renders in KaTeX with its default settings. None (the text form
        shows instead) above ``LATEX_TERM_LIMIT`` terms.
        """
        if sum(self._handle.sizes) > LATEX_TERM_LIMIT:
            return None
        text = self._handle.latex()
        body = text[text.index("\\begin{aligned}") : text.index("\\end{aligned}") + len("\\end{aligned}")]
        return "$$\n" + body + "\n$$"

    def __repr__(self) -> str:
        if not self.complete:
            return f"<kelvane.Result {self.name}: not computed>"
        num, den = self._handle.sizes
        return f"<kelvane.Result {self.name} = {self.definition}: {num} / {den} terms>"


class Analysis:
    """What one netlist gave: its results, values, ports and diagnostics.

    Attributes:
        results: a dict from parameter name (``"g21"``) to :class:`Result`,
            in the catalogue order the program prints them.
        values: symbol -> number, the values the netlist gives (``v`` entries,
            SPICE values, the scattering references of ports), each name
            with its first value, as json lists them.
        diagnostics: every :class:`Diagnostic` (warnings, notes).
        ports: ``[[P1, N1], [P2, N2]]``, node names as written (native
            netlists: labels), as json gives them.
        title: a SPICE deck's title line; None for native netlists.
        file: the file name, or ``"<text>"``.

    ``analysis["g21"]`` is ``analysis.results["g21"]``.
    """

    def __init__(self, netlist: Any, given: Optional[dict[str, float]]):
        self.file: str = netlist.file
        self.title: Optional[str] = netlist.title
        self.ports: list[list[str]] = [list(p) for p in netlist.ports]
        self.values: dict[str, float] = dict(netlist.values)
        self.diagnostics: list[Diagnostic] = [Diagnostic(*d) for d in netlist.diagnostics]
        defaults = {k: v for k, v in self.values.items() if math.isfinite(v)}
        defaults.update(given or {})
        self.results: dict[str, Result] = {}
        for handle in netlist.results:
            self.results[handle.name] = Result(handle, defaults)

    def __getitem__(self, name: str) -> Result:
        return self.results[name]

    def __repr__(self) -> str:
        return f"<kelvane.Analysis of {self.file}: {', '.join(self.results) or 'no results'}>"


def analyse(source: Source, *, spice: Optional[bool] = None, params: Union[str, Iterable[str], None] = None,
            port1: Union[str, tuple[Any, Any], None] = None, port2: Union[str, tuple[Any, Any], None] = None,
            reference: Union[int, str, None] = None, values: Union[bool, Values, None] = None,
            keep: Any = None, short: Any = None, open: Any = None) -> Analysis:
    """Analyses one netlist in-process and returns its :class:`Analysis`.

    The same as ``kelvane --format json`` on the netlist, as data.

    Args:
        source: the netlist, one of
            - a path (``os.PathLike``, or a ``str`` without a line end): the
              file is read; its name decides its language as on the command
              line (``.cir .sp .spi .spice .ckt``: SPICE, else native);
            - netlist text (a ``str`` containing a line end, or ``bytes``;
              UTF-16 with its byte-order mark reads as well): with ``spice``
              None it is read as a SPICE deck when a line begins with a dot
              card (``.end``, ``.ac``, ...), else in the native language.
              Write a one-line native netlist with a final newline.
        spice: True reads the source as a SPICE deck (``--spice``), False in
            the native language (``--native``), None decides as above.
        params: parameters to compute as well as the netlist's ``p``
            entries (``-p``): ``"g21"``, ``"g21,z11"`` or a list of names;
            none given and no ``p`` entries: all 32.
        port1, port2: a port by node names (native: labels), ``"P,N"`` or
            ``(P, N)``; it replaces the netlist's (``--port1``, ``--port2``).
        reference: the scattering reference (``-n``): 0 or ``"Y0"``, 1 or
            ``"Z0"``, 2 or ``"unity"``.
        values: False or None: results stay symbolic. True: every symbol
            with a value in the netlist is replaced by it (``--values``,
            exact decimal arithmetic). A mapping ``{symbol: number}``:
            exactly these symbols are replaced, by these numbers (the
            netlist's values are not used); they also become defaults of
            :meth:`Result.coefficients` and :meth:`Result.at`.
        keep, short, open: not available yet (per-symbol value choice and
            shorting or opening elements); any value but None raises
            NotImplementedError.

    Returns:
        The :class:`Analysis`: ``results`` (name -> :class:`Result`),
        ``values``, ``diagnostics``, ``ports``, ``title``.

    Raises:
        AnalysisError: the netlist has errors (``.diagnostics`` says which,
            with line, column and hint); a ValueError.
        ValueError: an option is not valid (with the command line's words),
            or the source holds several netlists (use :func:`analyse_all`).
        OSError: the file cannot be read.
        NotImplementedError: ``keep``, ``short`` or ``open`` was given.

    The engine runs in this process with the GIL released; analyses from
    several threads run one at a time, and each gives what a separate run
    of the command line gives.

    Example::

        a = kelvane.analyse("examples/sallen_key_01_lowpass.in")
        h = a.results["g21"]          # or a["g21"]
        h.sympy()                     # U/(c1*c2*r1*r2*s**2 + ... + 1)
        h.coefficients({"U": 2, "r1": 1e4, "r2": 1e4, "c1": 1e-8, "c2": 1e-8})
        kelvane.analyse("RC low-pass\\nV1 in 0 ac 1\\nR1 in out 1k\\nC1 out 0 1n\\n.end\\n",
                        params="g21", values=True)["g21"].at(1e3)  # a deck begins with its title
    """
    analyses = analyse_all(source, spice=spice, params=params, port1=port1, port2=port2, reference=reference,
                           values=values, keep=keep, short=short, open=open)
    if len(analyses) != 1:
        raise ValueError(f"the source holds {len(analyses)} netlists; kelvane.analyse_all gives one Analysis each")
    return analyses[0]


def analyse_all(source: Source, *, spice: Optional[bool] = None, params: Union[str, Iterable[str], None] = None,
                port1: Union[str, tuple[Any, Any], None] = None, port2: Union[str, tuple[Any, Any], None] = None,
                reference: Union[int, str, None] = None, values: Union[bool, Values, None] = None,
                keep: Any = None, short: Any = None, open: Any = None) -> list[Analysis]:
    """Analyses every netlist of a source (a native file may hold several).

    Takes what :func:`analyse` takes and returns one :class:`Analysis` per
    netlist, in order (the json format's ``netlists``). Raises
    :class:`AnalysisError` when any netlist has errors, with the
    diagnostics of all of them.
    """
    for keyword, given in (("keep", keep), ("short", short), ("open", open)):
        if given is not None:
            raise NotImplementedError(
                f"{keyword}= is not available yet: the command line does not offer it in this version")
    name, raw, is_text = _read(source)
    arguments: list[str] = []
    if spice is None and is_text:
        spice = _looks_like_spice(raw)
    if spice is not None:
        arguments.append("--spice" if spice else "--native")
    if params is not None:
        arguments.append("--param=" + _names(params))
    for option, port in (("--port1=", port1), ("--port2=", port2)):
        if port is not None:
            arguments.append(option + _port(port))
    if reference is not None:
        arguments.append("-n" + _reference(reference))
    given: Optional[dict[str, float]] = None
    if values is True:
        arguments.append("--values")
    elif values is not None and values is not False:
        given = {str(k): float(v) for k, v in _mapping(values, "values").items()}
    netlists = _core.analyse(name, raw, arguments, list(given.items()) if given is not None else None)
    diagnostics = [Diagnostic(*d) for n in netlists for d in n.diagnostics]
    if any(d.severity == "error" for d in diagnostics):
        raise AnalysisError(diagnostics)
    if not netlists:
        raise AnalysisError(diagnostics, f"{name}: no netlist in the source")
    return [Analysis(n, given) for n in netlists]


_DOT_CARD = re.compile(rb"^[ \t]*\.[A-Za-z]", re.M)


def _read(source: Source) -> tuple[str, bytes, bool]:
    """The display name, the bytes and whether the source was text."""
    if isinstance(source, (bytes, bytearray)):
        return "<text>", bytes(source), True
    if isinstance(source, str) and ("\n" in source or "\r" in source):
        return "<text>", source.encode("utf-8"), True
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        if not isinstance(path, str):
            path = os.fsdecode(path)
        with open(path, "rb") as f:
            return path, f.read(), False
    raise TypeError(f"source must be a path or netlist text, not {type(source).__name__}")


def _looks_like_spice(raw: bytes) -> bool:
    if raw[:2] in (b"\xff\xfe", b"\xfe\xff"):
        raw = raw.decode("utf-16", errors="replace").encode("utf-8")
    return _DOT_CARD.search(raw) is not None


def _names(params: Union[str, Iterable[str]]) -> str:
    if isinstance(params, str):
        return params
    names = list(params)
    if not all(isinstance(n, str) for n in names):
        raise TypeError("params must be a name or names (strings)")
    return ",".join(names)


def _port(port: Union[str, tuple[Any, Any]]) -> str:
    if isinstance(port, str):
        return port
    pair = tuple(port)
    if len(pair) != 2:
        raise ValueError(f"a port is two nodes (P, N), not {port!r}")
    return f"{pair[0]},{pair[1]}"


def _reference(reference: Union[int, str]) -> str:
    if isinstance(reference, bool):
        raise TypeError("reference must be 0, 1, 2 or 'Y0', 'Z0', 'unity'")
    if isinstance(reference, str):
        named = {"y0": "0", "z0": "1", "unity": "2"}.get(reference.lower())
        return named if named is not None else reference
    return str(int(reference))


def _mapping(values: Any, what: str) -> Mapping[str, Any]:
    if not isinstance(values, Mapping):
        raise TypeError(f"{what} must be a mapping from symbol names to numbers")
    return values


def _polynomial(arrays: tuple, s: Any) -> Any:
    """A polynomial's terms as an unevaluated SymPy Add of Mul terms.

    The Add and Mul objects are made from their arguments directly (what
    evaluate=False makes, without its per-argument checks, which cost more
    than the rest for 10^5 terms); powers and coefficients are made once.
    """
    import sympy
    from sympy.core.add import Add
    from sympy.core.mul import Mul
    from sympy.core.power import Pow

    names, power, coef, offset, symbol, exponent = arrays
    symbols = [sympy.Symbol(n) for n in names]
    powers: dict[tuple[int, int], Any] = {}
    s_powers: dict[int, Any] = {}
    numbers: dict[Union[int, float], Any] = {}

    def factor(index: int, e: int) -> Any:
        key = (index, e)
        p = powers.get(key)
        if p is None:
            p = powers[key] = symbols[index] if e == 1 else Pow(symbols[index], sympy.Integer(e), evaluate=False)
        return p

    offset = offset.tolist()
    symbol = symbol.tolist()
    exponent = exponent.tolist()
    terms = []
    for k, (p, c) in enumerate(zip(power.tolist(), coef.tolist())):
        args = []
        if c != 1:
            key = int(c) if math.isfinite(c) and c == int(c) and abs(c) < 2**53 else c
            n = numbers.get(key)
            if n is None:
                n = numbers[key] = sympy.Integer(key) if isinstance(key, int) else sympy.Float(key)
            args.append(n)
        first, last = offset[k], offset[k + 1]
        args.extend(factor(i, e) for i, e in zip(symbol[first:last], exponent[first:last]))
        if p:
            s_power = s_powers.get(p)
            if s_power is None:
                s_power = s_powers[p] = s if p == 1 else Pow(s, sympy.Integer(p), evaluate=False)
            args.append(s_power)
        terms.append(args[0] if len(args) == 1 else Mul._from_args(args, True) if args else sympy.S.One)
    if not terms:
        return sympy.S.Zero
    return terms[0] if len(terms) == 1 else Add._from_args(terms, True)
