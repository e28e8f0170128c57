#!/usr/bin/env bash
# Builds, then runs every C++ test (ctest) and every JavaScript test (node:test).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
bash scripts/build.sh
(cd "$build_dir" && ctest --output-on-failure -j"$(nproc)")
export METERPROTO_ADDON="$PWD/$build_dir/meterproto.node"
export PLANTBRIDGE_ADDON="$PWD/$build_dir/plantbridge.node"
js_tests=$(find meterproto/test/js plantbridge/test/js -name '*.test.js' 2>/dev/null | sort)
if [ -n "$js_tests" ]; then
  # shellcheck disable=SC2086
  node --test $js_tests
fi
