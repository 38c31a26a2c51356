#!/usr/bin/env bash
# Cross-builds the third-party libraries for x86_64-w64-mingw32 from the
# root's Debian source packages into a prefix keyed by their versions.
# Runs inside the build root (scripts/enter.sh). Prints the prefix.
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

packages="luajit protobuf tinyxml pugixml libogg libvorbis curl"
jobs=${TICKWELL_JOBS:-$(nproc)}
[ -n "$jobs" ] || jobs=$(nproc)

versions=$(for p in $packages; do
    apt-cache showsrc "$p" 2>/dev/null | awk -v p="$p" '$1=="Package:" {ok=($2==p)} ok && $1=="Version:" {print p"="$2; exit}'
done)
[ "$(echo "$versions" | wc -l)" = 7 ] || { apt-get update -qq >/dev/null; exec "$0" "$@"; }
key=$( (echo "$versions"; cat "$0" "$TW_REPO/cmake/mingw-w64.cmake") | sha256sum | cut -c1-16)
prefix="$TW_CACHE/thirdparty-$key"
if [ -f "$prefix/.ready" ]; then echo "$prefix"; exit 0; fi

exec 8>"$TW_CACHE/thirdparty.lock"
flock 8
if [ -f "$prefix/.ready" ]; then echo "$prefix"; exit 0; fi

tw_log "cross-building the third-party libraries into $prefix"
work="$TW_CACHE/thirdparty-work"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
cd "$work"
logf="$TW_CACHE/thirdparty.log"
: >"$logf"
# Each library builds in the background with a log of its own: their
# configure steps (curl's checks take a minute on one core) and single-file
# compiles (LuaJIT's amalgamation) fill the cores while another compiles.
run() { "$@" >>"$log" 2>&1 || { echo "failed: $*" >>"$log"; return 1; }; }

log="$logf"
run apt-get source -qq $packages || { tail -n 40 "$logf" >&2; tw_die "failed: apt-get source"; }
src() { find "$work" -maxdepth 1 -type d -name "$1-*" | head -n 1; }

toolchain="$TW_REPO/cmake/mingw-w64.cmake"
cmake_lib() { # source dir, build dir, extra options...
    local s="$1" b="$2"; shift 2
    run cmake -S "$s" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" -DTICKWELL_THIRDPARTY="$prefix" -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" &&
    run cmake --build "$b" -j "$jobs" &&
    run cmake --install "$b"
}

build_luajit() {
    local s
    s=$(src luajit)
    run make -C "$s" -j "$jobs" HOST_CC=gcc CROSS=x86_64-w64-mingw32- TARGET_SYS=Windows BUILDMODE=static \
        CC=gcc-posix amalg || return 1
    mkdir -p "$prefix/include/luajit" "$prefix/lib"
    cp "$s"/src/lua.h "$s"/src/lualib.h "$s"/src/lauxlib.h "$s"/src/luaconf.h "$s"/src/lua.hpp "$s"/src/luajit.h "$prefix/include/luajit/"
    cp "$s/src/libluajit.a" "$prefix/lib/libluajit.a"
}

build_protobuf() {
    cmake_lib "$(src protobuf)/cmake" "$work/b-protobuf" -Dprotobuf_BUILD_TESTS=OFF \
        -Dprotobuf_BUILD_PROTOC_BINARIES=OFF -Dprotobuf_WITH_ZLIB=OFF -Dprotobuf_BUILD_EXAMPLES=OFF
}

# TinyXML, pugixml, libogg and libvorbis: small, one after the other.
build_small() {
    local s f
    s=$(src tinyxml)
    mkdir -p "$work/b-tinyxml" "$prefix/lib" "$prefix/include"
    for f in tinyxml tinystr tinyxmlerror tinyxmlparser; do
        run x86_64-w64-mingw32-g++-posix -O2 -DTIXML_USE_STL -c "$s/$f.cpp" -o "$work/b-tinyxml/$f.o" || return 1
    done
    run x86_64-w64-mingw32-gcc-ar-posix rcs "$prefix/lib/libtinyxml.a" "$work"/b-tinyxml/*.o || return 1
    cp "$s/tinyxml.h" "$s/tinystr.h" "$prefix/include/"
    cmake_lib "$(src pugixml)" "$work/b-pugixml" -DPUGIXML_BUILD_TESTS=OFF &&
    cmake_lib "$(src libogg)" "$work/b-ogg" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF &&
    cmake_lib "$(src libvorbis)" "$work/b-vorbis" -DBUILD_TESTING=OFF
}

build_curl() {
    cmake_lib "$(src curl)" "$work/b-curl" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
        -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
        -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
        -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_STATICLIB=ON \
        -DHAVE_IOCTLSOCKET_FIONBIO=1 -DCURL_DISABLE_SMTP=OFF
}

pids=()
for lib in protobuf curl luajit small; do
    log="$work/$lib.log"
    : >"$log"
    "build_$lib" &
    pids+=($!)
done
failed=
i=0
for lib in protobuf curl luajit small; do
    if wait "${pids[$i]}"; then tw_log "$lib built"; else failed="$failed $lib"; fi
    cat "$work/$lib.log" >>"$logf"
    i=$((i + 1))
done
if [ -n "$failed" ]; then
    for lib in $failed; do
        tail -n 40 "$work/$lib.log" >&2
    done
    tw_die "building failed:$failed (the logs are in $logf)"
fi

echo "$versions" >"$prefix/versions.txt"
touch "$prefix/.ready"
cd /
rm -rf "$work"
tw_log "third-party libraries ready"
echo "$prefix"
