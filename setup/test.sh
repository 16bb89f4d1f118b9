#!/bin/sh
# Installs what the tests need (as root, on Debian), builds everything and
# runs every test. CI runs this first.
set -eu
cd "$(dirname "$0")/.."

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends cmake g++ make libgtest-dev maxima maxima-share \
    clang libclang-rt-14-dev python3 ngspice libeigen3-dev nlohmann-json3-dev python3-sympy librsvg2-bin libpng-dev \
    octave octave-symbolic python3-pybind11 pybind11-dev python3-numpy python3-scipy python3-pytest python3-venv \
    python3-setuptools >/dev/null
  # Node.js and npm for the LaTeX renderer: the machine's own, or Debian's.
  command -v npm >/dev/null || apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
# The LaTeX renderer the latex format is checked with, pinned by its lock file.
if command -v npm >/dev/null; then
  npm ci --prefix tests/katex --no-audit --no-fund >/dev/null
fi

# The folders must form a one-way stack.
python3 .ci/check_layers.py

cmake -S . -B build -DKELVANE_TESTS=ON
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2

# The Python package, installed as the README says (offline, Debian's
# packages) into a virtual environment beside the build, then its tests
# against the command line just built. Debian's own Python sees those
# packages; another python3 first on the PATH may not.
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || PYTHON=python3
if "$PYTHON" -c "import pybind11, numpy, scipy, sympy, pytest, setuptools, venv" 2>/dev/null; then
  "$PYTHON" -m venv --system-site-packages build-python/venv
  KELVANE_CMAKE_ARGS=-DKELVANE_WERROR=ON build-python/venv/bin/pip install -q --no-build-isolation .
  KELVANE_BINARY="$PWD/build/kelvane" build-python/venv/bin/python -m pytest -q python/tests
else
  echo "skipping the Python package's tests: Debian python3-pybind11 pybind11-dev python3-numpy python3-scipy" \
    "python3-sympy python3-pytest python3-venv python3-setuptools are needed"
fi
