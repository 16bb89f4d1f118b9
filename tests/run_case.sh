#!/bin/sh
# Runs one golden case: feeds NAME.in to the program and compares its output
# byte for byte with NAME.out, the elapsed-time figure and diagnostic
# addresses masked on both sides (they vary from run to run).
# With KELVANE_BLESS=1 the expected output is written instead of compared.
set -u
prog=$1
input=$2
expected=${input%.in}.out
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$prog" < "$input" > "$tmp/raw"
status=$?
if [ "$status" -ne 0 ]; then
  echo "exit status $status"; exit 1
fi
if [ "${KELVANE_BLESS:-0}" = 1 ]; then
  cp "$tmp/raw" "$expected"; exit 0
fi
mask() { LC_ALL=C sed -e 's/{elapsed time: [0-9-]*\//{elapsed time: N\//' -e 's/0x[0-9a-fA-F][0-9a-fA-F]*/0xADDR/g' "$1"; }
mask "$tmp/raw" > "$tmp/actual"
mask "$expected" > "$tmp/expected"
if cmp -s "$tmp/expected" "$tmp/actual"; then exit 0; fi
diff "$tmp/expected" "$tmp/actual" | head -n 60
exit 1
