#!/usr/bin/env bash
# Builds plantbridge.node with AddressSanitizer and UndefinedBehaviorSanitizer (g++) into
# ${LIFETIME_BUILD_DIR:-build-lifetime} and runs the garbage-collector lifetime test of Client
# under them: use after free, leaks and undefined behaviour fail the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${LIFETIME_BUILD_DIR:-build-lifetime}
CC=gcc CXX=g++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DADDONS_SANITIZE=ON \
  -DADDONS_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target plantbridge

# The host executable is not instrumented, so the runtime has to be loaded before it. The test
# keeps the thread pool busy with the host's key derivations, whose per-thread OpenSSL state the
# host never frees: not ours to report.
suppressions=$(mktemp)
trap 'rm -f "$suppressions"' EXIT
printf 'leak:CRYPTO_zalloc\nleak:CRYPTO_malloc\n' >"$suppressions"

LD_PRELOAD="$(g++ -print-file-name=libasan.so)" \
  ASAN_OPTIONS="detect_leaks=1 ${ASAN_OPTIONS:-}" \
  LSAN_OPTIONS="suppressions=$suppressions ${LSAN_OPTIONS:-}" \
  UBSAN_OPTIONS="print_stacktrace=1 ${UBSAN_OPTIONS:-}" \
  PLANTBRIDGE_ADDON="$PWD/$build_dir/plantbridge.node" \
  node --expose-gc plantbridge/test/js/client_lifetime.test.js
