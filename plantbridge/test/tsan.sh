#!/usr/bin/env bash
# Builds the plantbridge C++ tests with ThreadSanitizer (clang) into ${TSAN_BUILD_DIR:-build-tsan}
# and runs them; any data race or lock-order inversion fails the run.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${TSAN_BUILD_DIR:-build-tsan}
flags="-fsanitize=thread -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target plantbridge_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  "$build_dir/plantbridge/plantbridge_tests" --gtest_brief=1
