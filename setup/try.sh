#!/bin/sh
# Builds the program and runs it on a bundled example netlist. Run as root on
# a fresh Debian machine, it first installs what the build needs.
set -eu
cd "$(dirname "$0")/.."

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends cmake g++ make libeigen3-dev >/dev/null
fi
cmake -S . -B build -DKELVANE_TESTS=OFF >/dev/null
cmake --build build -j2 --target kelvane
./build/kelvane examples/t_network.in
