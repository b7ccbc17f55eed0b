#!/usr/bin/env bash
# Builds every tests/fuzz/*_fuzz.cpp with libFuzzer and ASan against the
# pure media sources (no CMake) and runs each for a bounded time.
# Usage: tests/fuzz/run.sh [seconds per target, default 20]
# Exits non-zero when a target fails to build or finds a crash.
set -euo pipefail

seconds="${1:-20}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${FUZZ_OUT:-$(mktemp -d /tmp/vtx-fuzz-XXXXXX)}"
mkdir -p "$out"
cxx="${CXX_FUZZ:-clang++}"
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I "$root")
core_sources=("$root"/media/*.cpp)

# The pure sources are compiled once and linked into every target.
mkdir -p "$out/obj"
objects=()
for source in "${core_sources[@]}"; do
  object="$out/obj/$(basename "$source" .cpp).o"
  objects+=("$object")
  if [ ! -f "$object" ] || [ "$source" -nt "$object" ]; then
    "$cxx" "${flags[@]/-fsanitize=fuzzer,address,undefined/-fsanitize=fuzzer-no-link,address,undefined}" \
      -c "$source" -o "$object" || { echo "fuzz: $source does not build" >&2; exit 1; }
  fi
done

status=0
for target in "$root"/tests/fuzz/*_fuzz.cpp; do
  name="$(basename "$target" .cpp)"
  echo "fuzz: building $name"
  if ! "$cxx" "${flags[@]}" "$target" "${objects[@]}" -lcrypto -o "$out/$name"; then
    echo "fuzz: $name does not build" >&2
    status=1
    continue
  fi
  mkdir -p "$out/$name.corpus"
  echo "fuzz: running $name for ${seconds}s"
  if ! (cd "$out" && "./$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=0 "$name.corpus" > "$out/$name.log" 2>&1); then
    echo "fuzz: $name found a problem; see $out/$name.log" >&2
    tail -n 40 "$out/$name.log" >&2 || true
    status=1
  else
    echo "fuzz: $name clean"
  fi
done
exit "$status"
