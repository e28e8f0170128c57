#!/usr/bin/env bash
# plantbridge's real COM path under Wine. Builds with mingw-w64 through CMake
# (cmake/mingw-w64-x86_64.cmake) the COM OPC DA test server (plantbridge/src/com_test_server) and
# plantbridge's C++ tests for Windows, registers the server in a Wine prefix and runs, against
# Wine's real ole32/oleaut32:
#   core      the tests of the core's conversions, event queue and data-change sink
#   inproc    the client-core tests against the server in the test process (CoRegisterClassObject)
#   local     the same tests against the LOCAL_SERVER executable, through the proxy/stub DLL
#
# Usage:
#   scripts/windows-com.sh                    build, prepare the prefix, run the three stages
#   scripts/windows-com.sh --prepare [PREFIX] build the server and register it in PREFIX only
#
# For other scripts (--prepare): PREFIX (default $WIN_COM_BUILD_DIR/wineprefix) is made a Wine
# prefix when it is not one yet (wineboot --init, then wineserver -w), the proxy/stub DLL is
# registered with regsvr32 and the local server with its /RegServer. Then PREFIX/plantbridge-com.env
# is written; source it to get WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES, PLANTBRIDGE_WINE (the
# wine command) and PLANTBRIDGE_COM_SERVER (the server executable's Windows path). A Windows
# client run in that prefix then reaches the server cross-process by ProgID
# "Plantbridge.Simulation.1" or CLSID {5C0E7A21-3B9D-4E61-8F2A-71D40B96C315}, exactly as it
# reaches the simulated server on the stand-in layer. The server process starts on the first
# activation and ends two seconds after its last object is gone. A test imposes failures on the
# server's calls and reads the journal of what the server received through IPlantbridgeTestControl
# (plantbridge/src/com_test_server/interfaces/test_control.idl; ProgID
# "Plantbridge.Simulation.TestControl.1"), served by the same process. Give Windows console
# programs a file, not a pipe, for their output, and a timeout.
#
# Env: WIN_COM_BUILD_DIR (default build-wine-com), WINE_TIMEOUT (seconds a single wine run may
# take, default 300).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build_dir=${WIN_COM_BUILD_DIR:-build-wine-com}
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
wine_timeout=${WINE_TIMEOUT:-300}

mode=run
prefix="$build_dir/wineprefix"
if [ "${1:-}" = "--prepare" ]; then
  mode=prepare
  [ -n "${2:-}" ] && prefix=$2
fi
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)

wine=$(command -v wine64 || command -v wine || true)
[ -n "$wine" ] || { echo "windows-com.sh: wine is missing" >&2; exit 1; }
command -v x86_64-w64-mingw32-widl >/dev/null || {
  echo "windows-com.sh: x86_64-w64-mingw32-widl (mingw-w64-tools) is missing" >&2
  exit 1
}

export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko set-up dialogs for console programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
logs="$build_dir/logs"
mkdir -p "$logs"

# run_wine LOG PROGRAM ARGS...: one Windows program, its console output in LOG.
run_wine() {
  local log=$1
  shift
  timeout "$wine_timeout" "$wine" "$@" </dev/null >"$log" 2>&1
}

windows_path() {
  timeout "$wine_timeout" "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'
}

echo "-- building the COM test server$([ "$mode" = run ] && echo ' and the C++ tests') for Windows"
targets=(plantbridge_com_server plantbridge_com_server_inproc plantbridge_opcda_ps)
wine_tests=OFF
if [ "$mode" = run ]; then
  targets+=(plantbridge_wine_core_tests plantbridge_wine_client_tests)
  wine_tests=ON
fi
cmake -S . -B "$build_dir/cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
  -DADDONS_TESTS=OFF -DPLANTBRIDGE_WINE_TESTS=$wine_tests >"$logs/cmake.log" 2>&1 || {
  cat "$logs/cmake.log" >&2
  exit 1
}
cmake --build "$build_dir/cmake" --target "${targets[@]}" -j6 >"$logs/build.log" 2>&1 || {
  grep -E 'error|Error' "$logs/build.log" | head -n 40 >&2
  exit 1
}
bin="$build_dir/cmake/plantbridge/src/com_test_server"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "-- creating the Wine prefix $WINEPREFIX"
  run_wine "$logs/wineboot.log" wineboot --init || true
  # A fresh prefix is still being written when wineboot returns; the next run can hang without.
  timeout "$wine_timeout" wineserver -w || true
fi

echo "-- registering the proxy/stub DLL and the local server"
run_wine "$logs/regsvr32.log" regsvr32 /s "$(windows_path "$bin/plantbridge_opcda_ps.dll")" || {
  echo "windows-com.sh: regsvr32 of the proxy/stub DLL failed" >&2
  exit 1
}
server_exe=$(windows_path "$bin/plantbridge_com_server.exe")
run_wine "$logs/regserver.log" "$bin/plantbridge_com_server.exe" /RegServer || {
  tr -d '\r' <"$logs/regserver.log" >&2
  exit 1
}

cat >"$WINEPREFIX/plantbridge-com.env" <<EOF
export WINEPREFIX='$WINEPREFIX'
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml='
export PLANTBRIDGE_WINE='$wine'
export PLANTBRIDGE_COM_SERVER='$server_exe'
EOF
echo "   registered $server_exe ($WINEPREFIX/plantbridge-com.env)"
[ "$mode" = prepare ] && exit 0

# run_tests NAME EXE ARGS...: one GoogleTest binary; prints its summary, or its failures.
status=0
run_tests() {
  local name=$1 exe=$2
  shift 2
  local log="$logs/$name.log"
  if run_wine "$log" "$exe" --gtest_brief=1 "$@"; then
    local passed skipped
    passed=$(tr -d '\r' <"$log" | sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p')
    skipped=$(tr -d '\r' <"$log" | sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p')
    echo "   ok   $name: ${passed:-0} passed, ${skipped:-0} skipped"
    # What was left out, and why: cases of a table, then whole tests.
    tr -d '\r' <"$log" | awk '/^\[  SKIPPED \] case/ {print "        " $0}
                              skip {print "        [  SKIPPED ] test: " $0; skip = 0}
                              /: Skipped$/ {skip = 1}' || true
  else
    echo "   FAIL $name"
    tr -d '\r' <"$log" | tail -n 80 | sed 's/^/      /'
    status=1
  fi
}

tests="$bin"
echo "-- C++ tests under Wine"
run_tests core "$tests/plantbridge_wine_core_tests.exe"
run_tests inproc "$tests/plantbridge_wine_client_tests.exe" --com-server=in-process
run_tests local "$tests/plantbridge_wine_client_tests.exe" --com-server=local
timeout "$wine_timeout" wineserver -w || true
exit "$status"
