#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for ${FUZZ_SECONDS:-60}s
# from its seed corpus in meterproto/fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DADDONS_FUZZ=ON -DADDONS_TESTS=OFF -DADDONS_PLANTBRIDGE=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
for src in meterproto/fuzz/*.cpp; do
  [ -e "$src" ] || continue
  name=$(basename "$src" .cpp)
  seeds="meterproto/fuzz/corpus/$name"
  work="$build_dir/corpus-$name"
  mkdir -p "$work"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$work"/ 2>/dev/null || true
  echo "fuzz: $name for ${seconds}s"
  "$build_dir/meterproto/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work" 2>&1 | tail -n 15
done
