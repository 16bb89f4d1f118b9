#!/bin/sh
# Builds the fuzz target with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer from the program's sources, then fuzzes it for
# the given number of seconds, starting from the seed corpus.
#
#   fuzz/run_fuzz.sh SECONDS [extra libFuzzer options...]
#
# Exits non-zero when the build fails or the fuzzer finds a crash, a leak, a
# sanitizer report or an input that runs too long; the input that did it is
# left in the work folder (build-fuzz/ unless KELVANE_FUZZ_DIR says otherwise)
# and the report names it. The checked-in corpus is only read.
set -eu
if [ $# -lt 1 ]; then
  echo "usage: $0 SECONDS [libFuzzer options...]" >&2
  exit 2
fi
seconds=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
work=${KELVANE_FUZZ_DIR:-$root/build-fuzz}
cxx=${CXX_FUZZ:-clang++}
mkdir -p "$work/obj" "$work/corpus" "$work/artifacts"

# Every source of the program but its main(), then the target.
flags="-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I$root -I/usr/include/eigen3"
objects=""
layers="core input terms topology output analysis engine readers report cli driver"
sources=""
for layer in $layers; do sources="$sources $root/$layer/*.cpp"; done
# shellcheck disable=SC2086
for src in $sources "$root"/fuzz/fuzz_kelvane.cpp; do
  case $src in */driver/main.cpp) continue ;; esac
  obj="$work/obj/$(echo "${src#"$root"/}" | tr / _).o"
  # Compiled again when the source or any header is newer than the object.
  # shellcheck disable=SC2046
  if [ ! -f "$obj" ] || [ -n "$(find "$src" $(for l in $layers; do echo "$root/$l"; done) \
       \( -name '*.h' -o -path "$src" \) -newer "$obj")" ]; then
    # shellcheck disable=SC2086
    $cxx $flags -c "$src" -o "$obj"
  fi
  objects="$objects $obj"
done
# shellcheck disable=SC2086
$cxx $flags $objects -o "$work/fuzz_kelvane"

# The seeds go into a work corpus that the run may add to.
cp "$root"/fuzz/corpus/* "$work/corpus/"

# Each input is one whole run of a small network: ten seconds are far beyond
# what any should take, so a slower one is reported as a fault.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  "$work/fuzz_kelvane" -max_total_time="$seconds" -max_len=1024 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$@" "$work/corpus"
