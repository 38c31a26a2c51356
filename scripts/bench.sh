#!/usr/bin/env bash
# Runs the benchmark programs (scripts/benchmarks.sh), then builds the
# renderer program and runs its benchmark mode in the harness's display: the
# full frame, the baseline frame (the scene drawn once) and the wallpaper
# read-back, each timed on the fixed-step clock. Runs inside the root.
#   scripts/bench.sh [--size WxH] [--frames N]
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

size=1024x768
frames=60
while [ $# -gt 0 ]; do
    case "$1" in
        --size) size=${2:-}; shift 2 ;;
        --size=*) size=${1#--size=}; shift ;;
        --frames) frames=${2:-}; shift 2 ;;
        --frames=*) frames=${1#--frames=}; shift ;;
        "") shift ;;  # ./tickwell passes no arguments as one empty one
        *) tw_die "usage: ./tickwell bench [--size WxH] [--frames N]" ;;
    esac
done
[[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || tw_die "--size wants WxH, for example 1280x720"
# The program lists no display mode below 640x480, so a smaller screen
# would leave it without a device and waiting on its error message.
[ "${size%x*}" -ge 640 ] && [ "${size#*x}" -ge 480 ] ||
    tw_die "--size wants at least 640x480: the program uses no smaller display mode"
[[ "$frames" =~ ^[0-9]+$ && "$frames" -gt 0 ]] || tw_die "--frames wants a number above 0"

"$TW_REPO/scripts/benchmarks.sh" || tw_die "a benchmark program failed"
echo "== frame at $size"
"$TW_REPO/scripts/build.sh" renderer ProgramEnd
exe="$TW_BUILD/bin/Tickwell 3D Screensaver.exe"
[ -f "$exe" ] || tw_die "the renderer program was not built"
mkdir -p "$TW_BUILD/bench"
cd "$TW_BUILD/bench"
rm -f benchmark.txt
# Full quality (off-screen target and bloom) for the run, in the build
# tree's own Wine prefix, with antialiasing off: the full frame draws its
# scene into a target without samples anyway, so the baseline then draws the
# same scene the same way once, and the back buffer can be read back as the
# wallpaper's own target is. The values the prefix held before are put back.
key='HKLM\Software\Quorvane\Tickwell 3D Screensaver'
# The program goes full screen on the display, which has the asked size.
TW_SCREEN="${size}x24" "$TW_REPO/scripts/harness.sh" bash -c '
    key=$1; shift
    export WINEDEBUG=-all  # the harness clears it; its messages would cost time
    wine=/usr/lib/wine/wine64
    declare -A old
    for name in GraphicsQuality AntialisingLevel; do
        old[$name]=$($wine reg query "$key" /v $name /reg:64 2>/dev/null | tr -d "\r" |
            sed -n "s/.*$name[[:space:]]*REG_SZ[[:space:]]*//p")
    done
    $wine reg add "$key" /v GraphicsQuality /t REG_SZ /d "2: 4" /f /reg:64 >/dev/null 2>&1
    $wine reg add "$key" /v AntialisingLevel /t REG_SZ /d "2: 0" /f /reg:64 >/dev/null 2>&1
    # The exit code Windows has for the program (scripts/run-program.sh says
    # why it is read from the tool started before it, from a pipe of its own,
    # and why the tool is a process substitution).
    exec {ends}< <(:) {output}>&1
    : <(exec $wine "$TW_BUILD/tools/ProgramEnd.exe" "Z:\\proc\\$$\\fd\\$ends" "$@" >&"$output" {output}>&- {ends}<&-)
    wait $! && rc=0 || rc=$?
    exec {output}>&-
    rc=$(bash -c ". \"\$TW_REPO/scripts/common.sh\" && tw_program_end_status \"\$@\"" status $ends $rc)
    for name in GraphicsQuality AntialisingLevel; do
        if [ -n "${old[$name]}" ]; then
            $wine reg add "$key" /v $name /t REG_SZ /d "${old[$name]}" /f /reg:64 >/dev/null 2>&1
        else
            $wine reg delete "$key" /v $name /f /reg:64 >/dev/null 2>&1
        fi
    done
    exit $rc' bench "$key" "$exe" "/BENCHMARK=$frames" && rc=0 || rc=$?
[ -s benchmark.txt ] || tw_die "the benchmark wrote no figures (exit code $rc)"
cat benchmark.txt
[ "$rc" -eq 0 ] || tw_die "the benchmark run failed (exit code $rc)"
