"""Shared fixtures: the sources the tests analyse and the command line they
are compared with (KELVANE_BINARY, else build/kelvane of the repository)."""
import json
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
DECKS = sorted((pathlib.Path(__file__).parent / "decks").iterdir())
EXAMPLES = sorted((ROOT / "examples").glob("*.in"))


def ladder(sections: int, parameter: str = "z21") -> str:
    """A native RC ladder: rk from node k to k+1, ck from k+1 to ground."""
    lines = [f"r{k} {k} {k + 1}\nc{k} {k + 1} 0" for k in range(1, sections + 1)]
    return "\n".join(lines) + f"\nf 1 0 {sections + 1} 0\np {parameter}\nend\n"


@pytest.fixture(scope="session")
def binary() -> str:
    path = os.environ.get("KELVANE_BINARY") or str(ROOT / "build" / "kelvane")
    if not os.access(path, os.X_OK):
        pytest.skip(f"the command line is needed for the comparison: build it ({path}) or set KELVANE_BINARY")
    return path


@pytest.fixture(scope="session")
def cli_json(binary):
    """The command line's json for a file and options (exit status 0 or 1)."""
    def run(path, *options):
        done = subprocess.run([binary, "--format", "json", *options, str(path)], capture_output=True, text=True)
        assert done.returncode in (0, 1), done.stderr
        return json.loads(done.stdout)
    return run


def term_tuples(terms):
    """Terms (json dicts or kelvane.Term) as comparable tuples, symbol order included."""
    if terms is None:
        return None
    return [(t["s"], t["coef"], list(t["symbols"].items())) if isinstance(t, dict)
            else (t.s, t.coef, list(t.symbols.items())) for t in terms]
