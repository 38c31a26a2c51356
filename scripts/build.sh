#!/usr/bin/env bash
# Configures (when needed) and builds the project. Runs inside the root.
#   scripts/build.sh [ninja targets...]
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

tp=$("$TW_REPO/scripts/thirdparty.sh")
mkdir -p "$TW_BUILD"
jobs=${TICKWELL_JOBS:-$(nproc)}
[ -n "$jobs" ] || jobs=$(nproc)
export CCACHE_DIR="$TW_CACHE/ccache" CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
export CCACHE_BASEDIR="$TW_REPO" CCACHE_NOHASHDIR=1 CCACHE_COMPILERCHECK=content

cmake -S "$TW_REPO" -B "$TW_BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TW_REPO/cmake/mingw-w64.cmake" \
    -DTICKWELL_THIRDPARTY="$tp" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$TW_REPO/scripts/wine-run.sh" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DTICKWELL_OUTPUT_CACHE="$TW_CACHE/outputs" \
    ${TICKWELL_CMAKE_ARGS:-} >"$TW_BUILD/configure.log" 2>&1 \
    || { cat "$TW_BUILD/configure.log" >&2; tw_die "configuring failed"; }
cmake --build "$TW_BUILD" -j "$jobs" ${1:+--target "$@"}
