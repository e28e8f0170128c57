#!/usr/bin/env bash
# Compiles plantbridge's client core (everything but the NAN face) for 64-bit Windows with
# mingw-w64 against the real Windows headers, and links it into a DLL with the COM and OLE
# Automation libraries, so that every symbol the core uses must exist on Windows. The V8 ABI of
# the Windows Node.js binary is out of mingw's reach, so the face itself is not built here.
# Output in ${WIN_BUILD_DIR:-build-win-plantbridge}.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${WIN_BUILD_DIR:-build-win-plantbridge}
cxx=${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}

if ! command -v "$cxx" >/dev/null 2>&1; then
  if command -v x86_64-w64-mingw32-g++ >/dev/null 2>&1; then
    cxx=x86_64-w64-mingw32-g++
  else
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq g++-mingw-w64-x86-64 >/dev/null
    cxx=x86_64-w64-mingw32-g++-posix
    command -v "$cxx" >/dev/null 2>&1 || cxx=x86_64-w64-mingw32-g++
  fi
fi

# The core is its own folder: nothing there includes a Node, V8, libuv or NAN header.
sources=(plantbridge/src/node_module/core/*.cpp)
if [ ! -e "${sources[0]}" ]; then
  echo "windows-plantbridge: no core sources found" >&2
  exit 1
fi

mkdir -p "$build_dir"
objects=()
for src in "${sources[@]}"; do
  obj="$build_dir/$(basename "${src%.cpp}").o"
  "$cxx" -std=c++20 -O2 -Wall -Wextra -Werror -Iplantbridge/src -c "$src" -o "$obj"
  objects+=("$obj")
done
"$cxx" -shared -o "$build_dir/plantbridge_core.dll" "${objects[@]}" \
  -static-libgcc -static-libstdc++ -lole32 -loleaut32 -luuid
echo "windows-plantbridge: ${#sources[@]} core sources built into $build_dir/plantbridge_core.dll"
