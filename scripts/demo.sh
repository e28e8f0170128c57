#!/usr/bin/env bash
# Builds what is out of date, then runs the examples: the meter demo (against its simulator unless
# --host is given; arguments go to it) and, when present, the OPC demo.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
BUILD_DIR="$build_dir" bash scripts/build.sh
export METERPROTO_ADDON="$PWD/$build_dir/meterproto.node"
export PLANTBRIDGE_ADDON="$PWD/$build_dir/plantbridge.node"
node examples/meter-demo.js "$@"
if [ -f examples/opc-demo.js ]; then
  node examples/opc-demo.js
fi
