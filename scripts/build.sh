#!/usr/bin/env bash
# Installs NAN when missing, then configures and builds everything into ${BUILD_DIR:-build}.
# Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
# plantbridge's NAN comes from npm, which a fresh clone has not run yet.
if [ ! -f node_modules/nan/nan.h ]; then
  echo "build: node_modules/nan missing, installing it (npm install)"
  npm install --no-audit --no-fund --no-package-lock
fi
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
